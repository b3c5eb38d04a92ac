// The value of a signal or command that carries nothing.
#pragma once

namespace quorb {

// The one value of a type without information: the parameter of a command without one, the payload of a
// signal without value, the answer of an interaction that answers nothing.
struct Unit {
  friend bool operator==(Unit, Unit) = default;
};

}  // namespace quorb
