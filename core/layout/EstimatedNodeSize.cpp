// The card size estimate.
#include "core/layout/EstimatedNodeSize.h"

#include "core/common/UnicodeText.h"
#include "core/graph/NodeModel.h"

#include <algorithm>
#include <cstddef>

namespace quorb {

// Estimates a card's size from port counts and text lengths, without measuring any font. The
// longer port side sets the height. The width is the largest of title, port columns and minimum,
// plus the border.
NodeSize EstimatedNodeSize::Of(const NodeModel& node, const NodeDescriptor& descriptor, bool hasBadge) {
  // Inputs and outputs share rows: 2 inputs and 3 outputs give 3 rows, and a node without ports
  // still gets 1.
  const std::size_t rows = std::max<std::size_t>({node.Inputs().size(), node.Outputs().size(), 1});
  const double height = static_cast<double>(rows) * kPortRowHeight + kFixedHeight;

  double titleWidth = kCharWidth * static_cast<double>(Utf16Length(descriptor.DisplayName)) + kTitlePadding;
  if (hasBadge) titleWidth += kBadgeAllowance;
  const double inputsWidth = node.Inputs().empty() ? 0 : MaxLabel(node.Inputs()) + kLabelPadding;
  const double outputsWidth = node.Outputs().empty() ? 0 : MaxLabel(node.Outputs()) + kLabelPadding;
  // The gap counts even when one side is empty and adds 0.
  const double portsWidth = inputsWidth + kPortsGap + outputsWidth;

  const double width = std::max({titleWidth, portsWidth, kMinWidth}) + kBorder;
  return NodeSize{width, height};
}

double EstimatedNodeSize::MaxLabel(const std::vector<PortDescriptor>& ports) {
  std::size_t longest = 0;
  for (const PortDescriptor& port : ports) longest = std::max(longest, Utf16Length(port.Name));
  return ports.empty() ? 0 : kCharWidth * static_cast<double>(longest);
}

}  // namespace quorb
