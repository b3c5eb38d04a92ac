// EstimatedNodeSize: a node card's size estimated from its ports, its type's display name and a scope badge.
#pragma once

#include "core/abstractions/NodeDescriptor.h"
#include "core/abstractions/PortDescriptor.h"
#include "core/layout/LayoutGeometry.h"

#include <vector>

namespace quorb {

// Sizes a card before anything is drawn, so the layout can place flows that carry no positions. Text is
// measured as a fixed width per UTF-16 code unit: the estimate must not depend on fonts or a toolkit.
class EstimatedNodeSize {
public:
  static constexpr double kPortRowHeight = 24;
  // Header, padding and footer added to the port rows.
  static constexpr double kFixedHeight = 28 + 8 + 6;
  static constexpr double kCharWidth = 7;
  static constexpr double kTitlePadding = 16;
  static constexpr double kBadgeAllowance = 60;
  // Connector and padding added to a side's longest label.
  static constexpr double kLabelPadding = 27;
  static constexpr double kPortsGap = 32;
  static constexpr double kMinWidth = 90;
  static constexpr double kBorder = 6;

  // The estimated card size of `node` (its own resolved ports) whose type is described by `descriptor`
  // (only DisplayName is read); `hasBadge` when the node belongs to a lifecycle scope. Thread-safe.
  static NodeSize Of(const NodeModel& node, const NodeDescriptor& descriptor, bool hasBadge);

  // 0 for no ports, else kCharWidth × the longest port name in UTF-16 code units. Thread-safe.
  static double MaxLabel(const std::vector<PortDescriptor>& ports);
};

}  // namespace quorb
