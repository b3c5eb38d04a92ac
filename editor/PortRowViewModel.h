// PortRowViewModel and PortValueRow: the inspector's port rows and its label-and-value rows.
#pragma once

#include "core/abstractions/PortKind.h"
#include "core/execution/IDebugController.h"
#include "editor/PortDirection.h"
#include "editor/ValueText.h"

#include <QString>

#include <optional>
#include <vector>

namespace quorb::editor {

// One port of the inspected node; a plain value, rebuilt when the node's ports change. Thread-safe.
struct PortRowViewModel {
  QString Name;
  PortDirection Direction = PortDirection::Input;
  PortKind Kind = PortKind::Text;

  // "in" or "out", ": ", the name and the kind's name in parentheses: "in: prompt (Text)". Thread-safe.
  QString Display() const;

  friend bool operator==(const PortRowViewModel&, const PortRowViewModel&) = default;
};

// One label-and-value row: the inputs of the node a debug run is paused at, the values of the last run.
struct PortValueRow {
  QString Label;
  std::optional<ValueText> Value;
  friend bool operator==(const PortValueRow&, const PortValueRow&) = default;
};

// The rows for the inputs gathered at a pause, in port-name order: "in: " + port name, and the value's text
// form (none for an absent value). Thread-safe.
std::vector<PortValueRow> PausedInputRows(const DebugInputs& inputs);

}  // namespace quorb::editor
