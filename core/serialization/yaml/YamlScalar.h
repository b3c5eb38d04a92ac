// Scalar style rules of the canonical flow text: when a text is plain, double-quoted or a literal block.
//
// Texts are UTF-8. A sequence that is not valid UTF-8 stands where other encodings would have an unpaired
// surrogate: it never appears plain or in a block, and is quoted as the escape \uFFFD.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorb {

enum class YamlScalarKind {
  Plain = 0,
  Quoted = 1,
  Block = 2,
};

struct YamlScalar {
  // Plain for a plain-safe text without a line feed, block for a block-eligible text with one, otherwise
  // quoted. Thread-safe.
  static YamlScalarKind Classify(std::string_view text);

  // True when the whole text is an ASCII letter or underscore followed by ASCII letters, digits,
  // underscores, full stops and hyphens, and is none of the reserved words y, yes, n, no, true, false, on,
  // off, null, none, nan, inf in any letter case. Thread-safe.
  static bool IsPlainSafe(std::string_view text);

  // True when the text can be written as a literal block that reads back unchanged: it ends in at most
  // one line feed and is not only line feeds; it holds no character that must be escaped (a carriage
  // return included) and no invalid UTF-8; its first non-empty line begins with neither a space nor a tab
  // (either would upset the reader's indentation detection); and no non-empty line ends with a space or a
  // tab. Thread-safe.
  static bool IsBlockEligible(std::string_view text);

  // True for the characters a quoted text writes as \u escapes: U+0000-U+001F, U+007F-U+009F, U+2028,
  // U+2029, U+FEFF, and the non-characters U+FFFE and U+FFFF, which the reader refuses raw. Thread-safe.
  static bool RequiresEscape(char32_t c) noexcept;

  // The double-quoted form, quotes included: \t, \n, \r, \" and \\ for those characters, \uXXXX (upper-case
  // hexadecimal) for the others RequiresEscape names and \uFFFD for invalid UTF-8; everything else as it
  // is. Thread-safe.
  static std::string Quote(std::string_view text);

  // "|" when the text ends with a line feed, otherwise "|-". Thread-safe.
  static std::string BlockHeader(std::string_view text);

  // The lines of a block: one final line feed dropped, then split at every line feed, empty lines kept.
  // Thread-safe.
  static std::vector<std::string> BlockLines(std::string_view text);
};

}  // namespace quorb
