// Resolving a node's credential reference and redacting known secrets.
#include "nodes/common/CredentialSupport.h"

#include "core/common/Error.h"
#include "core/common/UnicodeText.h"
#include "core/serialization/json/JsonDocument.h"
#include "core/serialization/json/JsonEscape.h"
#include "core/serialization/json/JsonException.h"

#include <algorithm>

namespace quorb {

CredentialSupport::KeyResult CredentialSupport::TryResolveKey(ICredentialStore& credentials,
                                                              std::string_view reference) {
  // Both failures become a result that the node can report. An unknown name keeps the store's own
  // message, while an unusable one gets a fixed text that does not repeat the reference.
  try {
    return KeyResult{true, credentials.Resolve(reference), std::string()};
  } catch (const CredentialNotFoundException& e) {
    return KeyResult{false, std::nullopt, e.what()};
  } catch (const InvalidArgumentError&) {
    return KeyResult{false, std::nullopt, "credentialRef is not a usable credential name"};
  }
}

namespace {

// Every occurrence of `secret` (not empty) replaced by "***".
std::string ReplaceOccurrences(std::string_view text, std::string_view secret) {
  // `from` marks the first byte not yet copied. It moves past each match, so matches do not
  // overlap and the inserted stars are not searched again: "aaa" with the secret "aa" gives
  // "***a". An empty secret would never move it forward, hence the precondition.
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(secret); at != std::string_view::npos; at = text.find(secret, from)) {
    out.append(text.substr(from, at - from));
    out.append("***");
    from = at + secret.size();
  }
  out.append(text.substr(from));
  return out;
}

bool IsBlankLine(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// The end of the JSON string that opens at `open` (its closing quotation mark), or npos.
std::size_t StringEnd(std::string_view text, std::size_t open) {
  for (std::size_t at = open + 1; at < text.size(); ++at) {
    if (text[at] == '\\') {
      // Skips the escaped character, so an escaped quote does not end the string and the second of
      // two backslashes does not escape what follows.
      ++at;
    } else if (text[at] == '"') {
      return at;
    }
  }
  return std::string_view::npos;
}

}  // namespace

// A secret may be shown without its final line break or one line at a time, as in live output,
// where the whole text would never match. For "ab\r\ncd\n" the forms are the full text,
// "ab\r\ncd", "ab" and "cd".
std::vector<std::string> CredentialSupport::RedactionForms(std::string_view secret) {
  std::vector<std::string> forms;
  if (secret.empty()) return forms;
  const auto add = [&forms](std::string_view form) {
    if (!form.empty() && std::find(forms.begin(), forms.end(), form) == forms.end()) forms.emplace_back(form);
  };
  add(secret);
  std::string_view trimmed = secret;
  if (trimmed.ends_with('\n')) trimmed.remove_suffix(1);
  // A carriage return is dropped only as part of a final CR LF pair. One that ends the secret by
  // itself counts as content.
  if (trimmed.ends_with('\r') && secret.ends_with('\n')) trimmed.remove_suffix(1);
  add(trimmed);
  if (trimmed.find('\n') != std::string_view::npos) {
    std::size_t from = 0;
    // Without a further line feed `end` is the text's size, so `from` becomes size + 1 and the
    // loop stops after the last line.
    while (from <= trimmed.size()) {
      const std::size_t end = std::min(trimmed.find('\n', from), trimmed.size());
      std::string_view line = trimmed.substr(from, end - from);
      if (line.ends_with('\r')) line.remove_suffix(1);
      // A blank line as a form would replace ordinary spaces all over the output.
      if (!IsBlankLine(line)) add(line);
      from = end + 1;
    }
  }
  return forms;
}

std::string CredentialSupport::Redact(std::string_view text, std::optional<std::string_view> secret) {
  if (!secret || secret->empty()) {
    return std::string(text);
  }
  return Redact(text, std::vector<std::string>{std::string(*secret)});
}

std::string CredentialSupport::Redact(std::string_view text, const std::vector<std::string>& secrets) {
  std::vector<std::string> forms;
  for (const std::string& secret : secrets) {
    for (std::string& form : RedactionForms(secret)) forms.push_back(std::move(form));
  }
  // Longer forms go first, across all secrets. With "abc" and "abcdef", replacing the shorter one
  // first would turn "abcdef" into "***def" and reveal the rest.
  std::stable_sort(forms.begin(), forms.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::string out(text);
  for (const std::string& form : forms) {
    out = ReplaceOccurrences(out, form);
  }
  return out;
}

std::string CredentialSupport::RedactJson(std::string_view text, const std::vector<std::string>& secrets) {
  // The plain pass catches secrets spelled as they are. The loop below then decodes strings with
  // escapes: the secret a"b stands in JSON as a\"b and is matched only once decoded.
  std::string redacted = Redact(text, secrets);
  if (secrets.empty()) return redacted;
  std::string out;
  std::size_t copied = 0;
  for (std::size_t open = redacted.find('"'); open != std::string::npos;) {
    const std::size_t close = StringEnd(redacted, open);
    // An unclosed string ends the search. What follows is kept as the plain pass left it.
    if (close == std::string::npos) break;
    // The token includes both quotation marks, so it can be parsed as a complete JSON document by
    // itself.
    const std::string_view token = std::string_view(redacted).substr(open, close - open + 1);
    // Only an escape can hide a secret from the plain redaction above.
    if (token.find('\\') != std::string_view::npos) {
      try {
        const auto document = json::JsonDocument::Parse(token);
        const std::string_view value = document->Root().StringView();
        std::string hidden = Redact(value, secrets);
        // Only a string that really held a secret is written anew. The others keep their original
        // escapes byte for byte.
        if (hidden != value) {
          out.append(redacted, copied, open - copied);
          out += json::QuoteJsonString(ToValidUtf8(hidden));
          // Everything before `copied` is already in `out` or replaced, so the next append starts
          // right after this string.
          copied = close + 1;
        }
      } catch (const json::JsonException&) {
        // Not a JSON string after all (the text is no JSON): left as it is.
      }
    }
    // Searching from behind the closing mark keeps opening and closing marks paired.
    open = redacted.find('"', close + 1);
  }
  // Zero means that no string was rewritten, since a rewrite sets `copied` to at least 1.
  if (copied == 0) return redacted;
  out.append(redacted, copied, std::string::npos);
  return out;
}

}  // namespace quorb
