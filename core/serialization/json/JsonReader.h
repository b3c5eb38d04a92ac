// The strict JSON reader's options and limits.
//
// The reader accepts exactly the JSON grammar over UTF-8 text: no comments, no trailing commas, no byte order
// mark (callers strip it), no named numbers (NaN, Infinity), no leading zeros, "+1", ".5" or "1."; strings
// must be valid UTF-8 without raw control characters (U+0000 to U+001F). Escapes of UTF-16 surrogates must
// come in proper pairs: a lone high or low surrogate escape is refused, so every string value read is valid
// UTF-8. Limits: nesting depth (objects and arrays open at once) at most `JsonReaderOptions::MaxDepth`,
// 64 by default; no limit on the text's size. Parsing is iterative, so no depth ever exhausts the stack.
// Errors are JsonException with "<what> at line L, column C" (1-based, the column counted in characters).
#pragma once

namespace quorb::json {

struct JsonReaderOptions {
  static constexpr int kDefaultMaxDepth = 64;

  // The most objects and arrays that may be open at once; a deeper text is refused. Must be at least 1.
  int MaxDepth = kDefaultMaxDepth;

  bool operator==(const JsonReaderOptions&) const = default;
};

}  // namespace quorb::json
