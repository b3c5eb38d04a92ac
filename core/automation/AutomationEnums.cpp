// Printed names of the automation enumerations.
#include "core/automation/AutomationEnums.h"

#include <array>
#include <cstddef>

namespace quorb::automation {
namespace {

// Turns enumeration values into their names by using each value's number as an index into a fixed
// array. Every NameOf overload hands its own array to Lookup, so the names must stand in the order
// of the enumerators' numbers, and a new enumerator needs its name at the matching position.
template <std::size_t N, class E>
std::string_view Lookup(const std::array<std::string_view, N>& names, E value) noexcept {
  // A negative value becomes a huge index here, so the single upper-bound test also catches it: -1
  // fails index < 3.
  const auto index = static_cast<std::size_t>(static_cast<std::int32_t>(value));
  return index < N ? names[index] : std::string_view("?");
}

}  // namespace

std::string_view NameOf(ClickKind value) noexcept {
  static constexpr std::array<std::string_view, 3> kNames{"Left", "Right", "Double"};
  return Lookup(kNames, value);
}

std::string_view NameOf(WaitState value) noexcept {
  static constexpr std::array<std::string_view, 2> kNames{"Present", "Absent"};
  return Lookup(kNames, value);
}

std::string_view NameOf(ToggleTarget value) noexcept {
  static constexpr std::array<std::string_view, 3> kNames{"On", "Off", "Toggle"};
  return Lookup(kNames, value);
}

std::string_view NameOf(WindowStateKind value) noexcept {
  static constexpr std::array<std::string_view, 4> kNames{"minimize", "maximize", "restore", "closeWindow"};
  return Lookup(kNames, value);
}

std::string_view NameOf(ElementProperty value) noexcept {
  static constexpr std::array<std::string_view, 7> kNames{"Text",     "Name",   "Enabled", "Checked",
                                                           "Selected", "Exists", "Bounds"};
  return Lookup(kNames, value);
}

}  // namespace quorb::automation
