// The enumerations of the automation script's commands, with their printed names.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorb::automation {

enum class ClickKind : std::int32_t { Left = 0, Right = 1, Double = 2 };

enum class WaitState : std::int32_t { Present = 0, Absent = 1 };

enum class ToggleTarget : std::int32_t { On = 0, Off = 1, Toggle = 2 };

// Member names equal the verb words, since a window-state command's verb is its state's name.
enum class WindowStateKind : std::int32_t { minimize = 0, maximize = 1, restore = 2, closeWindow = 3 };

enum class ElementProperty : std::int32_t {
  Text = 0,
  Name = 1,
  Enabled = 2,
  Checked = 3,
  Selected = 4,
  Exists = 5,
  Bounds = 6,
};

// The member name of each value ("Left", "closeWindow"); "?" for a number that names no member.
// Thread-safe.
std::string_view NameOf(ClickKind value) noexcept;
std::string_view NameOf(WaitState value) noexcept;
std::string_view NameOf(ToggleTarget value) noexcept;
std::string_view NameOf(WindowStateKind value) noexcept;
std::string_view NameOf(ElementProperty value) noexcept;

}  // namespace quorb::automation
