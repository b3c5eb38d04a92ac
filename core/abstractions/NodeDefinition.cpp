// Reading a node type's definition from one instance.
#include "core/abstractions/NodeDefinition.h"

#include "core/abstractions/INode.h"

namespace quorb {

NodeDefinition NodeDefinition::FromNode(const INode& node) {
  NodeDefinition definition;
  definition.Descriptor = node.Descriptor();
  definition.Inputs = node.Inputs();
  definition.Outputs = node.Outputs();
  definition.Parameters = node.Parameters();
  return definition;
}

}  // namespace quorb
