// JSON pointer validation and resolution.
#include "nodes/common/JsonPointer.h"

#include "core/common/NumberText.h"
#include "core/serialization/json/JsonValueKind.h"

#include <algorithm>
#include <optional>

namespace quorb {
namespace {

// Checks the text of a JSON pointer and walks it through a document one token at a time.
// TryResolve relies on the caller having passed the pointer through IsValid and ruled out an empty
// one, since it drops the first character without looking at it. Each token is unescaped, then
// used as a member name in an object or, if IsArrayIndex accepts it, as a position in an array.
std::string Unescape(std::string_view token) {
  std::string slashes;
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (token[i] == '~' && i + 1 < token.size() && token[i + 1] == '1') {
      slashes += '/';
      ++i;
    } else {
      slashes += token[i];
    }
  }
  // "~0" must be replaced after "~1": "~01" stays as it is in the first pass and becomes "~1"
  // here. The opposite order would turn it into "/".
  std::string unescaped;
  for (std::size_t i = 0; i < slashes.size(); ++i) {
    if (slashes[i] == '~' && i + 1 < slashes.size() && slashes[i + 1] == '0') {
      unescaped += '~';
      ++i;
    } else {
      unescaped += slashes[i];
    }
  }
  return unescaped;
}

}  // namespace

bool JsonPointer::IsValid(std::string_view pointer, std::string& error) {
  error.clear();
  if (pointer.empty()) return true;
  if (pointer.front() != '/') {
    error = "extractPointer '" + std::string(pointer) + "' is not a valid RFC 6901 pointer (must start with '/')";
    return false;
  }
  for (std::size_t i = 0; i < pointer.size(); ++i) {
    // The end is tested first, so a trailing "~" is refused without reading past the text.
    if (pointer[i] == '~' && (i + 1 == pointer.size() || (pointer[i + 1] != '0' && pointer[i + 1] != '1'))) {
      error = "extractPointer '" + std::string(pointer) +
              "' is not a valid RFC 6901 pointer ('~' is legal only as '~0' or '~1')";
      return false;
    }
  }
  return true;
}

bool JsonPointer::TryResolve(const json::JsonElement& root, std::string_view pointer, json::JsonElement& result,
                             std::string& failedAt) {
  failedAt.clear();
  json::JsonElement current = root;
  std::string consumed;
  std::string_view rest = pointer.substr(pointer.empty() ? 0 : 1);
  for (;;) {
    // Splitting comes before unescaping, so a "/" written as "~1" stays inside its token. The
    // pointer "/" gives one empty token, which looks for a member named "".
    const auto slash = rest.find('/');
    const std::string_view raw = rest.substr(0, slash);
    consumed += '/';
    consumed += raw;
    const std::string token = Unescape(raw);
    std::optional<json::JsonElement> next;
    if (current.Kind() == json::JsonValueKind::Object) next = current.FindMember(token);  // a later duplicate wins
    if (!next && current.Kind() == json::JsonValueKind::Array && IsArrayIndex(token)) {
      const std::optional<std::int32_t> index = TryParseInt32(token, false);
      // A run of digits too large for 32 bits, such as 99999999999, has no parsed value and counts
      // as no match, like an index past the end.
      if (index && static_cast<std::size_t>(*index) < current.Count()) next = current.At(static_cast<std::size_t>(*index));
    }
    if (!next) {
      failedAt = consumed;
      return false;
    }
    current = *next;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  // Written only after the last token matched; on failure the caller's element is left as it was.
  result = current;
  return true;
}

bool JsonPointer::IsArrayIndex(std::string_view token) {
  return !token.empty() && std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         (token.size() == 1 || token.front() != '0');
}

}  // namespace quorb
