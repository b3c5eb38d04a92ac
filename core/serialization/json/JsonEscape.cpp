// Strict JSON string escaping.
#include "core/serialization/json/JsonEscape.h"

#include <array>
#include <cstdint>

#include "core/serialization/json/JsonException.h"
#include "core/serialization/json/Utf8.h"

namespace quorb::json {
namespace {

// For each ASCII byte: 0 copy, 'u' six-character escape, otherwise the letter of its short escape.
constexpr std::array<char, 128> MakeEscapeTable() {
  std::array<char, 128> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  // The short escapes must be set after the loop, because they overwrite the 'u' it gave to these
  // five control characters.
  t['\n'] = 'n';
  t['\r'] = 'r';
  t['\t'] = 't';
  t['\b'] = 'b';
  t['\f'] = 'f';
  t['\\'] = '\\';
  for (char c : {'"', '&', '\'', '+', '<', '>', '`'}) t[static_cast<unsigned char>(c)] = 'u';
  t[0x7F] = 'u';
  return t;
}
constexpr std::array<char, 128> kEscape = MakeEscapeTable();
constexpr char kHex[] = "0123456789ABCDEF";

void AppendU(std::string& out, std::uint32_t unit) {
  char buf[6] = {'\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF], kHex[(unit >> 4) & 0xF],
                 kHex[unit & 0xF]};
  out.append(buf, 6);
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view utf8) {
  // Marks where this call's output begins, so that a failure part way through can cut the string
  // back to what the caller passed in.
  const std::size_t start = out.size();
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.size();
  std::size_t i = 0;
  while (i < n) {
    // Copy the longest run that needs no escape in one append.
    std::size_t run = i;
    while (run < n && p[run] < 0x80 && kEscape[p[run]] == 0) ++run;
    if (run > i) {
      out.append(utf8.data() + i, run - i);
      i = run;
      // The text ended on a plain run, so there is no byte at `i` left to look at.
      if (i == n) break;
    }
    const unsigned char c = p[i];
    if (c < 0x80) {
      const char e = kEscape[c];
      if (e == 'u') {
        AppendU(out, c);
      } else {
        out.push_back('\\');
        out.push_back(e);
      }
      ++i;
      continue;
    }
    std::uint32_t cp = 0;
    // The decoder gets only the bytes that remain; a length of 0 means they do not begin with a
    // valid character.
    const std::size_t len = DecodeUtf8(p + i, n - i, cp);
    if (len == 0) {
      out.resize(start);
      throw JsonException("cannot write invalid UTF-8 text as JSON");
    }
    if (cp >= 0x10000) {
      const std::uint32_t v = cp - 0x10000;
      AppendU(out, 0xD800 + (v >> 10));
      AppendU(out, 0xDC00 + (v & 0x3FF));
    } else {
      AppendU(out, cp);
    }
    i += len;
  }
}

std::string QuoteJsonString(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 2);
  out.push_back('"');
  AppendEscaped(out, utf8);
  out.push_back('"');
  return out;
}

}  // namespace quorb::json
