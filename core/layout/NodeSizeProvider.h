// NodeSizeProvider: binds the card size estimate to one graph, with scope badges from the scope analysis.
#pragma once

#include "core/graph/GraphModel.h"
#include "core/layout/LayoutGeometry.h"
#include "core/registry/INodeDefinitionProvider.h"

#include <memory>

namespace quorb {

class NodeSizeProvider {
public:
  // Runs the loop and scope analyses of `graph` once and returns a size function for its nodes: the estimate
  // over the registered type's descriptor, with a badge for every node the scope membership places in a scope.
  // The analyses' findings are not read, so a defective flow still gets sizes. The function keeps the
  // registry and its own membership set; it does not keep the graph. Throws UnknownNodeTypeException (from the
  // analyses) for a node of an unregistered type; the function throws it for such a node too. Thread-safe
  // while nobody writes the graph; the returned function is thread-safe.
  static NodeSizeFunction For(const GraphModel& graph, std::shared_ptr<const INodeDefinitionProvider> registry);
};

}  // namespace quorb
