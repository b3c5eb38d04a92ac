// Scalar style rules: plain-safe pattern, block eligibility and double-quoted escaping.
#include "core/serialization/yaml/YamlScalar.h"

#include <array>

#include "core/common/UnicodeText.h"

namespace quorb {
namespace {

// Chooses a style for each scalar and produces the text for it. Classify looks for a line feed
// first: a text with one becomes a block or is quoted, a text without one is plain or quoted, so
// quoting is the fallback on both paths. IsBlockEligible tests the same lines that BlockLines
// later hands to the writer, which keeps the check and the output in step. The functions share no
// state besides constant tables.
constexpr std::array<std::string_view, 12> kReservedPlainWords = {
    "y", "yes", "n", "no", "true", "false", "on", "off", "null", "none", "nan", "inf"};

// Bytes of multi-byte UTF-8 sequences fail this test and the digit test, so non-ASCII text is
// never plain.
bool IsAsciiLetter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) noexcept { return c >= '0' && c <= '9'; }

char AsciiLower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// Digits, hyphens and full stops are refused in first place only, so "12" and "-5" end up quoted
// while "v1.2-b" passes.
bool MatchesPlainSafePattern(std::string_view text) noexcept {
  if (text.empty() || !(IsAsciiLetter(text[0]) || text[0] == '_')) return false;
  for (const char c : text.substr(1)) {
    if (!(IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_' || c == '.' || c == '-')) return false;
  }
  return true;
}

// Writes exactly four digits from the low 16 bits, so c must not exceed 0xFFFF; the callers pass
// nothing larger. For 0x2028 the shifts 12, 8, 4 and 0 yield 2, 0, 2 and 8.
void AppendUnicodeEscape(std::string& out, char32_t c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 0xF]);
}

}  // namespace

YamlScalarKind YamlScalar::Classify(std::string_view text) {
  if (text.find('\n') != std::string_view::npos) {
    return IsBlockEligible(text) ? YamlScalarKind::Block : YamlScalarKind::Quoted;
  }
  return IsPlainSafe(text) ? YamlScalarKind::Plain : YamlScalarKind::Quoted;
}

bool YamlScalar::IsPlainSafe(std::string_view text) {
  if (!MatchesPlainSafePattern(text)) return false;
  for (const std::string_view word : kReservedPlainWords) {
    // Only whole words count: "Null" is refused, "nullable" is not.
    if (EqualsIgnoringAsciiCase(text, word)) return false;
  }
  return true;
}

bool YamlScalar::IsBlockEligible(std::string_view text) {
  // The search also finds nothing in an empty text, so that is refused here too.
  if (text.find_first_not_of('\n') == std::string_view::npos) return false;
  // The header "|" gives back a single final line feed, so "a\n\n" would lose one.
  if (text.size() >= 2 && text[text.size() - 1] == '\n' && text[text.size() - 2] == '\n') return false;

  for (std::size_t offset = 0; offset < text.size();) {
    const Utf8Sequence sequence = DecodeUtf8(text, offset);
    if (!sequence.valid) return false;
    const char32_t c = sequence.codePoint;
    // Tab and line feed are exempt because a block can hold them raw, although RequiresEscape is
    // true for both.
    if (c != '\t' && c != '\n' && RequiresEscape(c)) return false;
    offset += sequence.length;
  }

  bool seenContent = false;
  for (const std::string& line : BlockLines(text)) {
    if (line.empty()) continue;
    // Later lines may start with spaces, since the first non-empty line has already fixed the
    // block's indentation.
    if (!seenContent && (line.front() == ' ' || line.front() == '\t')) return false;
    seenContent = true;
    if (line.back() == ' ' || line.back() == '\t') return false;
  }
  return true;
}

bool YamlScalar::RequiresEscape(char32_t c) noexcept {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFEFF || c == 0xFFFE ||
         c == 0xFFFF;
}

std::string YamlScalar::Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (std::size_t offset = 0; offset < text.size();) {
    const Utf8Sequence sequence = DecodeUtf8(text, offset);
    const char32_t c = sequence.codePoint;
    if (!sequence.valid) {
      // This replacement is one-way: the original bytes cannot be recovered from the escape.
      AppendUnicodeEscape(out, kReplacementCharacter);
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (RequiresEscape(c)) {
      AppendUnicodeEscape(out, c);
    } else {
      out.append(text.substr(offset, sequence.length));
    }
    // Invalid input advances by its reported length as well, so that length must be at least 1 for
    // the loop to end.
    offset += sequence.length;
  }
  out.push_back('"');
  return out;
}

std::string YamlScalar::BlockHeader(std::string_view text) {
  return !text.empty() && text.back() == '\n' ? "|" : "|-";
}

std::vector<std::string> YamlScalar::BlockLines(std::string_view text) {
  // Without this, "a\nb\n" would yield a third, empty line; the header "|" already stands for that
  // line feed.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      // The rest after the last line feed is added even when empty, so the result has at least one
      // element.
      lines.emplace_back(text.substr(start));
      return lines;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace quorb
