// The JSON text of a flow's official result for people to read: canonical numbers, never an error.
#pragma once

#include <string>

#include "core/abstractions/Value.h"

namespace quorb {

struct CanonicalResultJson {
  // Values nested deeper than this are written as JSON strings of their text form.
  static constexpr int kMaxDepth = 128;

  // The JSON text of `value`, compact or (with `indented`) in the JSON writer's indented layout; member order is
  // always the source's. Numbers take one canonical spelling: integral values within the 64-bit range as integers
  // (3.0 → 3, 2.000 → 2), other decimals without trailing zeros (2.50 → 2.5), other doubles in the shortest general
  // layout (1E+20), NaN and infinities as the strings "NaN", "Infinity", "-Infinity"; a float is widened to double
  // first; parsed JSON numbers are read as integer, else decimal, else double (1e400 → "Infinity"). Bytes are an
  // array of numbers. A value nested deeper than 128 levels, and a map or list met again inside itself, is written as
  // a JSON string of its text form. Never throws: when writing fails (invalid UTF-8, a JSON value nested beyond the
  // writer's 1000 levels) the result is the compact JSON string of the whole value's text form, and failing that the
  // compact JSON string of the error's kind. Thread-safe.
  static std::string Serialize(const Value& value, bool indented);
};

}  // namespace quorb
