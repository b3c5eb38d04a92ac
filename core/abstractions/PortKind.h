// The kind of value a port carries or a parameter holds, and which kinds may be connected.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorb {

enum class PortKind : std::int32_t {
  Text = 0,
  Json = 1,
  Binary = 2,
  Path = 3,
};

// Whether a connection from a source port of kind `source` to a target port of kind `target` is allowed: the
// kinds are equal, or the target is Json (it takes any value), or a Json source feeds a Text target (the
// value is rendered as JSON text). Everything else, anything into Binary included, is refused. Thread-safe.
constexpr bool IsCompatible(PortKind source, PortKind target) noexcept {
  return source == target || target == PortKind::Json || (source == PortKind::Json && target == PortKind::Text);
}

// The member name: "Text", "Json", "Binary", "Path"; "" for a value outside the enumeration. Thread-safe.
constexpr std::string_view PortKindName(PortKind kind) noexcept {
  switch (kind) {
    case PortKind::Text: return "Text";
    case PortKind::Json: return "Json";
    case PortKind::Binary: return "Binary";
    case PortKind::Path: return "Path";
  }
  return "";
}

}  // namespace quorb
