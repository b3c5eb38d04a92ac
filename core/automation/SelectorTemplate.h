// A control selector as written in a script, with its variable references left unresolved.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "core/automation/ScriptValue.h"

namespace quorb::automation {

// Either the one-string form (Scalar: "#save", "@Choice A" or a plain name) alone, or the compound form with
// at least one of Id and Name. The readers guarantee that, unless the text holds "${", Index is a
// non-negative integer and Enabled, Checked and Visible are exactly "true" or "false". Immutable.
struct SelectorTemplate {
  std::optional<ScriptValue> Scalar;
  std::optional<ScriptValue> Id;
  std::optional<ScriptValue> Name;
  std::optional<ScriptValue> Index;
  std::optional<ScriptValue> Enabled;
  std::optional<ScriptValue> Checked;
  std::optional<ScriptValue> Visible;

  // The one-string form. Thread-safe.
  bool IsScalar() const noexcept { return Scalar.has_value(); }

  // Some present field holds "${". Thread-safe.
  bool HasVars() const noexcept;

  // The seven fields, then IsScalar and HasVars, in the records' printed form. Thread-safe.
  std::string ToString() const;

  friend bool operator==(const SelectorTemplate&, const SelectorTemplate&) = default;
};

}  // namespace quorb::automation

template <>
struct std::hash<quorb::automation::SelectorTemplate> {
  std::size_t operator()(const quorb::automation::SelectorTemplate& selector) const noexcept;
};
