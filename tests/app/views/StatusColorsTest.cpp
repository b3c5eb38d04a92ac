// Run-state, log-level and output-kind colours, border thickness and opacity.
#include "app/views/StatusColors.h"

#include <gtest/gtest.h>

namespace quorb::views {
namespace {

using editor::NodeExecutionState;
using editor::OutputLineKind;

TEST(StatusColors, NodeBorderByRunState) {
  struct Case {
    NodeExecutionState state;
    QRgb colour;
    double thickness;
    double opacity;
  };
  // The last two states lie outside the listed ones and must look like Idle. Skipped is the only
  // one that is dimmed.
  const Case cases[] = {
      {NodeExecutionState::Idle, 0xFF30384A, 1, 1.0},
      {NodeExecutionState::Running, 0xFFFFB300, 2, 1.0},
      {NodeExecutionState::Paused, 0xFF2196F3, 2, 1.0},
      {NodeExecutionState::Success, 0xFF4CAF50, 1, 1.0},
      {NodeExecutionState::Failed, 0xFFE53935, 2, 1.0},
      {NodeExecutionState::Skipped, 0xFF9E9E9E, 1, 0.55},
      {static_cast<NodeExecutionState>(6), 0xFF30384A, 1, 1.0},
      {static_cast<NodeExecutionState>(-1), 0xFF30384A, 1, 1.0},
  };
  for (const Case& c : cases) {
    const int value = static_cast<int>(c.state);
    const QBrush& brush = NodeStatusBrush(c.state);
    // rgba includes alpha, so the leading 0xFF also requires an opaque colour.
    EXPECT_EQ(brush.color().rgba(), c.colour) << value;
    EXPECT_EQ(brush.style(), Qt::SolidPattern) << value;
    // Equal addresses show that repeated calls return the same brush object.
    EXPECT_EQ(&brush, &NodeStatusBrush(c.state)) << "shared, not copied: " << value;
    EXPECT_EQ(NodeStatusBorderThickness(c.state), QMarginsF(c.thickness, c.thickness, c.thickness, c.thickness))
        << value;
    // The comparison is exact, so 0.55 must come back unrounded.
    EXPECT_EQ(NodeStatusOpacity(c.state), c.opacity) << value;
  }
}

TEST(StatusColors, LogLevelsMatchExactly) {
  // Matching is case-sensitive and takes whole words: "Error", "warning" and an empty level get
  // the same colour as "info".
  const std::pair<QString, QRgb> cases[] = {
      {"error", 0xFFE53935}, {"warn", 0xFFFFB300}, {"info", 0xFF7F8AA3},
      {"Error", 0xFF7F8AA3}, {"", 0xFF7F8AA3},     {"warning", 0xFF7F8AA3},
  };
  for (const auto& [level, colour] : cases) {
    EXPECT_EQ(LogLevelBrush(level).color().rgba(), colour) << level.toStdString();
  }
  EXPECT_EQ(&LogLevelBrush("error"), &LogLevelBrush("error"));
}

TEST(StatusColors, OutputLinesByKind) {
  // A kind outside the listed ones, here 7, takes the StdOut colour.
  const std::pair<OutputLineKind, QRgb> cases[] = {
      {OutputLineKind::StdOut, 0xFFC9CFDD},
      {OutputLineKind::StdErr, 0xFFFFB74D},
      {OutputLineKind::Separator, 0xFF5C6578},
      {static_cast<OutputLineKind>(7), 0xFFC9CFDD},
  };
  // The kind is printed as a number, so a failure on the unlisted value can be recognised too.
  for (const auto& [kind, colour] : cases) {
    EXPECT_EQ(OutputLineKindBrush(kind).color().rgba(), colour) << static_cast<int>(kind);
  }
}

}  // namespace
}  // namespace quorb::views
