// The resolved form of a control selector, with typed values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quorb::automation {

// A control matches when it satisfies every field that is set; Index is 0-based and picks among the controls
// that passed the other fields. Here it is only built from the one-string form, to validate that form.
// Immutable.
struct ElementSelector {
  std::optional<std::string> AutomationId;
  std::optional<std::string> Name;
  std::optional<std::int32_t> Index;
  std::optional<bool> Enabled;
  std::optional<bool> Checked;
  std::optional<bool> Visible;

  // Neither AutomationId nor Name is set. Thread-safe.
  bool IsEmpty() const noexcept { return !AutomationId && !Name; }

  // The six fields, then IsEmpty, in the records' printed form. Thread-safe.
  std::string ToString() const;

  friend bool operator==(const ElementSelector&, const ElementSelector&) = default;
};

}  // namespace quorb::automation

template <>
struct std::hash<quorb::automation::ElementSelector> {
  std::size_t operator()(const quorb::automation::ElementSelector& selector) const noexcept;
};
