// Layout geometry: node card sizes, top-left positions, the size function and the layout's result map.
#pragma once

#include "core/common/Ordinal.h"

#include <functional>
#include <map>
#include <string>

namespace quorb {

class NodeModel;

// The size of a node card in canvas units (the units of NodeModel X and Y).
struct NodeSize {
  double Width = 0.0;
  double Height = 0.0;

  friend bool operator==(const NodeSize&, const NodeSize&) = default;
};

// The top-left corner of a node card in canvas units.
struct LayoutPosition {
  double X = 0.0;
  double Y = 0.0;

  friend bool operator==(const LayoutPosition&, const LayoutPosition&) = default;
};

// Gives the card size of one node of the graph being laid out; may throw, and the layout lets it through.
using NodeSizeFunction = std::function<NodeSize(const NodeModel&)>;

// Node id → the top-left corner of its card, ids in ordinal order.
using LayoutPositions = std::map<std::string, LayoutPosition, OrdinalLess>;

}  // namespace quorb
