// The strict string escaping shared by every JSON writer of the program.
#pragma once

#include <string>
#include <string_view>

namespace quorb::json {

// Appends the JSON string body (without quotation marks) of the UTF-8 text `utf8` to `out`. Printable ASCII
// is copied, except that `"`, `&`, `'`, `+`, `<`, `>` and the backquote become `\u` escapes with four
// upper-case hexadecimal digits; the backslash is `\\`; line feed, carriage return, tab, backspace and form
// feed are `\n`, `\r`, `\t`, `\b`, `\f`; every other control character (DEL included) and every non-ASCII
// character is a `\u` escape, characters outside the basic plane as two surrogate escapes (é → \u00E9).
// Throws JsonException when `utf8` is not valid UTF-8 (nothing is appended then). Thread-safe.
void AppendEscaped(std::string& out, std::string_view utf8);

// The text as a JSON string, quotation marks included, escaped as AppendEscaped does; throws JsonException
// for invalid UTF-8. Thread-safe.
std::string QuoteJsonString(std::string_view utf8);

}  // namespace quorb::json
