// Unicode white space, trimming and the small UTF-8 helpers every layer shares.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorb {

// The replacement character written in place of invalid UTF-8.
inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// True when the code point has the Unicode White_Space property: U+0009-U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000. This is what "white space", "blank"
// and "trim" mean throughout. Thread-safe.
constexpr bool IsWhiteSpace(char32_t c) noexcept {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

// The text without leading and trailing white space (UTF-8; invalid bytes are never white space).
// Thread-safe.
std::string_view Trim(std::string_view text);

// The text without leading white space. Thread-safe.
std::string_view TrimStart(std::string_view text);

// The text without trailing white space. Thread-safe.
std::string_view TrimEnd(std::string_view text);

// True when the text is empty or holds only white space. Thread-safe.
bool IsBlank(std::string_view text);

// One decoded UTF-8 sequence: the code point (U+FFFD when invalid), its length in bytes (at least 1
// unless at the end of the text) and whether it was a valid sequence.
struct Utf8Sequence {
  char32_t codePoint = 0;
  std::size_t length = 0;
  bool valid = false;

  friend bool operator==(const Utf8Sequence&, const Utf8Sequence&) = default;
};

// Decodes the sequence starting at byte `offset`. An invalid sequence yields U+FFFD and the length of
// its maximal valid prefix (at least one byte), so one replacement stands for each broken sequence;
// overlong forms, surrogates and values above U+10FFFF are invalid. At or past the end: length 0.
// Thread-safe.
Utf8Sequence DecodeUtf8(std::string_view text, std::size_t offset = 0);

// Appends the UTF-8 form of a code point; a surrogate or a value above U+10FFFF appends U+FFFD.
// Thread-safe.
void AppendUtf8(std::string& out, char32_t codePoint);

// The UTF-8 form of one code point (as AppendUtf8). Thread-safe.
std::string EncodeUtf8(char32_t codePoint);

// True when the whole text is well-formed UTF-8. Thread-safe.
bool IsValidUtf8(std::string_view text);

// The text with every invalid sequence replaced by U+FFFD (unchanged when already valid). Thread-safe.
std::string ToValidUtf8(std::string_view text);

// The number of UTF-16 code units the text takes (two per code point above U+FFFF; one per invalid
// sequence, as its replacement). Thread-safe.
std::size_t Utf16Length(std::string_view text);

}  // namespace quorb
