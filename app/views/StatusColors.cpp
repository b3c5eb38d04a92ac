// The run-status palette.
#include "app/views/StatusColors.h"

namespace quorb::views {
namespace {

using editor::NodeExecutionState;
using editor::OutputLineKind;

// Each colour has one brush, made on first use and shared by every caller.
template <QRgb Colour>
const QBrush& Shared() {
  // Each colour value instantiates its own function and so its own static: Failed and the "error"
  // level both ask for 0xFFE53935 and get the same object. The language runs the initialisation
  // once even when threads race to it, and the brush lives until the program ends, so returned
  // references can be kept until then.
  static const QBrush brush(QColor::fromRgba(Colour), Qt::SolidPattern);
  return brush;
}

}  // namespace

const QBrush& NodeStatusBrush(NodeExecutionState state) {
  switch (state) {
    case NodeExecutionState::Running: return Shared<0xFFFFB300>();
    case NodeExecutionState::Paused: return Shared<0xFF2196F3>();
    case NodeExecutionState::Success: return Shared<0xFF4CAF50>();
    case NodeExecutionState::Failed: return Shared<0xFFE53935>();
    case NodeExecutionState::Skipped: return Shared<0xFF9E9E9E>();
    // Idle leaves the switch to share the last return with values outside the enumeration. With no
    // default label, compilers that check switches can report a newly added state.
    case NodeExecutionState::Idle: break;
  }
  return Shared<0xFF30384A>();
}

QMarginsF NodeStatusBorderThickness(NodeExecutionState state) {
  const bool thick = state == NodeExecutionState::Running || state == NodeExecutionState::Paused ||
                     state == NodeExecutionState::Failed;
  const double width = thick ? 2 : 1;
  return {width, width, width, width};
}

double NodeStatusOpacity(NodeExecutionState state) { return state == NodeExecutionState::Skipped ? 0.55 : 1.0; }

const QBrush& LogLevelBrush(const QString& level) {
  // Case counts: "Error" gets the last colour.
  if (level == QLatin1String("error")) {
    return Shared<0xFFE53935>();
  }
  if (level == QLatin1String("warn")) {
    return Shared<0xFFFFB300>();
  }
  return Shared<0xFF7F8AA3>();
}

const QBrush& OutputLineKindBrush(OutputLineKind kind) {
  switch (kind) {
    case OutputLineKind::StdErr: return Shared<0xFFFFB74D>();
    case OutputLineKind::Separator: return Shared<0xFF5C6578>();
    case OutputLineKind::StdOut: break;
  }
  return Shared<0xFFC9CFDD>();
}

}  // namespace quorb::views
