// Toolkit-free input vocabulary: key modifiers, mouse buttons, pointer update kinds and keys.
#pragma once

#include <cstdint>

namespace quorb::canvas {

// Key modifier flags; compared for equality, never for containment.
enum class KeyModifiers : std::uint8_t { None = 0, Alt = 1, Control = 2, Shift = 4, Meta = 8 };

constexpr KeyModifiers operator|(KeyModifiers a, KeyModifiers b) {
  return static_cast<KeyModifiers>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr KeyModifiers operator&(KeyModifiers a, KeyModifiers b) {
  return static_cast<KeyModifiers>(static_cast<std::uint8_t>(a) & static_cast<std::uint8_t>(b));
}
constexpr bool HasFlag(KeyModifiers value, KeyModifiers flag) { return (value & flag) == flag; }

enum class MouseButton { None = 0, Left = 1, Right = 2, Middle = 3 };

enum class MouseButtonState { Released = 0, Pressed = 1 };

// What changed in the pointer event: which button went down or up, or nothing (a move).
enum class PointerUpdateKind {
  Other,
  LeftButtonPressed,
  MiddleButtonPressed,
  RightButtonPressed,
  XButton1Pressed,
  XButton2Pressed,
  LeftButtonReleased,
  MiddleButtonReleased,
  RightButtonReleased,
  XButton1Released,
  XButton2Released,
};

// The buttons held down at the time of a pointer event.
struct PointerButtons {
  bool Left = false;
  bool Middle = false;
  bool Right = false;
  friend bool operator==(const PointerButtons&, const PointerButtons&) = default;
};

// The keys the control and its applications bind; keys outside this set read as None.
enum class Key {
  None,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  D0, D1, D2, D3, D4, D5, D6, D7, D8, D9,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Escape, Enter, Tab, Space, Back, Delete, Insert,
  Home, End, PageUp, PageDown, Left, Up, Right, Down,
  OemPlus, OemMinus, Add, Subtract,
};

}  // namespace quorb::canvas
