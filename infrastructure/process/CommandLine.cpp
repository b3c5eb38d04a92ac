// Splitting one command-line text into arguments.
#include "infrastructure/process/CommandLine.h"

namespace quorb {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Starts at a non-blank and leaves `i` on the blank that ended the argument or at the end of the
// line, where an unclosed quote also ends.
std::string NextArgument(std::string_view line, std::size_t& i) {
  std::string argument;
  bool quoted = false;
  while (i < line.size()) {
    std::size_t backslashes = 0;
    while (i < line.size() && line[i] == '\\') {
      ++i;
      ++backslashes;
    }
    if (backslashes > 0) {
      if (i >= line.size() || line[i] != '"') {
        argument.append(backslashes, '\\');
      } else {
        // Three backslashes before a quote give one backslash and a literal quote; after two, the
        // quote stays unread and toggles quoting on the next pass.
        argument.append(backslashes / 2, '\\');
        if (backslashes % 2 != 0) {
          argument.push_back('"');
          ++i;
        }
      }
      continue;
    }
    const char c = line[i];
    if (c == '"') {
      // So `"a""b"` gives `a"b`, still quoted until the last quote.
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        argument.push_back('"');
        ++i;
      } else {
        quoted = !quoted;
      }
      ++i;
      continue;
    }
    if (IsBlank(c) && !quoted) {
      break;
    }
    argument.push_back(c);
    ++i;
  }
  return argument;
}

}  // namespace

std::vector<std::string> SplitArgumentLine(std::string_view line) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && IsBlank(line[i])) {
      ++i;
    }
    if (i >= line.size()) {
      break;
    }
    // The blanks are skipped, so each call consumes something and the loop ends; a lone `""` still
    // adds an empty argument.
    arguments.push_back(NextArgument(line, i));
  }
  return arguments;
}

}  // namespace quorb
