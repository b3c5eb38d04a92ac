// Building a child's extra environment from the env and secretEnv parameters of a node.
#include "nodes/common/EnvironmentOverlay.h"

#include "core/common/Error.h"
#include "core/common/UnicodeText.h"

#include <set>
#include <utility>

namespace quorb {
namespace {

// Parses the env and secretEnv texts into one map and resolves the credentials that secretEnv
// names. TryBuild cuts both texts with SplitNonBlankLines, fills the map from env, then queues the
// secretEnv entries and resolves them only after the whole text has passed. An error found on the
// way returns through Fail, whose result carries just the message, so no partly built map or
// resolved secret leaves with it.
EnvironmentOverlay::BuildResult Fail(std::string error) {
  EnvironmentOverlay::BuildResult result;
  result.Error = std::move(error);
  return result;
}

}  // namespace

std::vector<std::string> EnvironmentOverlay::SplitNonBlankLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  // The index runs one past the last character so that a final line without a line break is still
  // stored: "a\r\nb" gives "a" at the LF and "b" at the end.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const bool end = i == text.size();
    if (!end && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      continue;  // the CR of a CR LF
    }
    if (end || text[i] == '\n') {
      if (!IsBlank(line)) {
        lines.push_back(std::move(line));
      }
      // Needed for blank lines, which were not moved out, and to put a moved-from string back into
      // a known state.
      line.clear();
      continue;
    }
    line.push_back(text[i]);
  }
  return lines;
}

EnvironmentOverlay::BuildResult EnvironmentOverlay::TryBuild(const std::optional<std::string>& env,
                                                             const std::optional<std::string>& secretEnv,
                                                             ICredentialStore& credentials) {
  const bool noEnv = !env || env->empty();
  const bool noSecretEnv = !secretEnv || secretEnv->empty();
  if (noEnv && noSecretEnv) {
    // Success without a map. Text made only of blank lines is not caught here and ends in a
    // present but empty map.
    return BuildResult{true, std::nullopt, std::nullopt, {}};
  }
  std::map<std::string, std::string> overlay;
  if (!noEnv) {
    for (const std::string& line : SplitNonBlankLines(*env)) {
      const std::size_t equals = line.find('=');
      if (equals == std::string::npos || equals == 0) {
        return Fail("invalid env entry (expected KEY=VALUE): '" + line + "'");
      }
      // "A=b=c" stores "b=c" under A, and "A=" stores an empty value. A name repeated within env
      // is no error: the last line wins.
      overlay[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  std::vector<std::string> secrets;
  if (!noSecretEnv) {
    std::vector<std::pair<std::string, std::string>> pending;  // variable name, credential name
    std::set<std::string, std::less<>> seen;
    for (const std::string& line : SplitNonBlankLines(*secretEnv)) {
      const std::size_t equals = line.find('=');
      if (equals == std::string::npos || equals == 0) {
        return Fail("invalid secretEnv entry (expected ENV_NAME=credential-name): '" + line + "'");
      }
      std::string name = line.substr(0, equals);
      // Names are compared exactly, so "Path" and "PATH" count as two variables.
      if (overlay.contains(name)) {
        return Fail("duplicate environment variable '" + name + "' set by both env and secretEnv");
      }
      if (!seen.insert(name).second) {
        return Fail("duplicate environment variable '" + name + "' set more than once in secretEnv");
      }
      pending.emplace_back(std::move(name), line.substr(equals + 1));
    }
    // Only now, with every line valid, are credentials looked up.
    for (auto& [name, credential] : pending) {
      try {
        std::string secret = credentials.Resolve(credential);
        // Copied before the next line moves the string into the map. Two variables naming the same
        // credential add its secret twice.
        secrets.push_back(secret);
        overlay[name] = std::move(secret);
      } catch (const CredentialNotFoundException& e) {
        return Fail(e.what());
      } catch (const InvalidArgumentError&) {
        return Fail("invalid secretEnv entry: credential name is empty for '" + name + "'");
      }
    }
  }
  return BuildResult{true, std::move(overlay), std::nullopt, std::move(secrets)};
}

}  // namespace quorb
