// Port rows: their display texts.
#include "editor/PortRowViewModel.h"

#include "core/dataflow/PayloadText.h"

namespace quorb::editor {

// Builds the inspector's port texts: Display joins one port's direction, name and kind, while
// PausedInputRows makes one row per gathered input in the container's own iteration order.
QString PortRowViewModel::Display() const {
  const auto kind = PortKindName(Kind);
  return (Direction == PortDirection::Input ? QStringLiteral("in") : QStringLiteral("out")) +
         QStringLiteral(": ") + Name + QStringLiteral(" (") +
         QString::fromUtf8(kind.data(), static_cast<qsizetype>(kind.size())) + QLatin1Char(')');
}

std::vector<PortValueRow> PausedInputRows(const DebugInputs& inputs) {
  std::vector<PortValueRow> rows;
  rows.reserve(inputs.size());
  for (const auto& [port, value] : inputs) {
    PortValueRow row{QStringLiteral("in: ") + QString::fromStdString(port), std::nullopt};
    // An absent value leaves the optional empty, so it stays distinct from a present value whose
    // text is empty.
    if (!value.IsAbsent()) row.Value = ValueText::FromUtf8(PayloadText::Of(value));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace quorb::editor
