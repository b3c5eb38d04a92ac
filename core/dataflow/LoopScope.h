// Loop scopes: the loops a node runs inside, and the query the engine asks about the loops of an output.
#pragma once

#include "core/common/Ordinal.h"

#include <set>
#include <string>
#include <string_view>

namespace quorb {

// A set of loop node ids in ordinal order: the loops a node runs inside (its loop scope), or the loops whose
// frames the values leaving an output port carry (the port's loop set). Empty means the top level.
using LoopScope = std::set<std::string, OrdinalLess>;

// The loop set of every output port of a graph, as the static loop analysis computed it. The engine keys a
// value read from a port by the loop frames of that port's loop set. Implemented by LoopValidation.
class IOutputLoopSets {
public:
  virtual ~IOutputLoopSets() = default;

  // The loop set recorded for (node, port); the node's loop scope when none was recorded; the empty set when
  // the node has none either. The reference stays valid as long as the implementation lives. Thread-safe.
  virtual const LoopScope& OutputLoopSet(std::string_view nodeId, std::string_view port) const = 0;
};

}  // namespace quorb
