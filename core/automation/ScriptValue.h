// One argument value of a script step exactly as written.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/automation/ScriptTemplate.h"

namespace quorb::automation {

// A scalar's text as written: no type resolution, so `5`, `true` and `~` are the texts "5", "true" and "~".
// Immutable; equality by Raw, ordinal.
struct ScriptValue {
  std::string Raw;

  // True when Raw holds "${" anywhere, escaped or not. Thread-safe.
  bool HasVars() const noexcept { return ScriptTemplate::IsTemplated(Raw); }

  // "ScriptValue { Raw = <text>, HasVars = True|False }". Thread-safe.
  std::string ToString() const;

  friend bool operator==(const ScriptValue&, const ScriptValue&) = default;
};

}  // namespace quorb::automation

template <>
struct std::hash<quorb::automation::ScriptValue> {
  std::size_t operator()(const quorb::automation::ScriptValue& value) const noexcept {
    return std::hash<std::string>{}(value.Raw);
  }
};
