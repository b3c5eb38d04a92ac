// The printed form shared by the automation records: "Type { Member = value, ... }".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/automation/AutomationEnums.h"

namespace quorb::automation::detail {

inline void PrintValue(std::string& out, const std::string& value) { out += value; }
inline void PrintValue(std::string& out, std::string_view value) { out += value; }
inline void PrintValue(std::string& out, std::int32_t value) { out += std::to_string(value); }
// Text must arrive as std::string or std::string_view: a bare literal prefers the built-in
// conversion to bool and would print True.
inline void PrintValue(std::string& out, bool value) { out += value ? "True" : "False"; }

template <class E>
  requires std::is_enum_v<E>
void PrintValue(std::string& out, E value) {
  out += NameOf(value);
}

template <class T>
  requires requires(const T& record) { record.ToString(); }
void PrintValue(std::string& out, const T& record) {
  out += record.ToString();
}

// Absent members print as nothing.
template <class T>
void PrintValue(std::string& out, const std::optional<T>& value) {
  // The overload is chosen by the held type, so an optional record prints through its own
  // ToString.
  if (value) PrintValue(out, *value);
}

// Builds one printed record. One thread at a time.
class RecordPrinter {
public:
  explicit RecordPrinter(std::string_view typeName) : text_(typeName) { text_ += " { "; }

  template <class T>
  RecordPrinter& Member(std::string_view name, const T& value) {
    // The separator goes before every member but the first, so no trailing comma has to be
    // removed.
    if (!first_) text_ += ", ";
    first_ = false;
    text_ += name;
    text_ += " = ";
    PrintValue(text_, value);
    return *this;
  }

  // Call once, after the last Member, because the text is moved out. The opening already ends in a
  // space, so a record without members closes as "Type { }" with a single space.
  std::string Finish() {
    text_ += first_ ? "}" : " }";
    return std::move(text_);
  }

private:
  std::string text_;
  bool first_ = true;
};

}  // namespace quorb::automation::detail
