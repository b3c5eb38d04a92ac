// Joins a connection shape to two connectors the way a connection template does, for canvas tests and benches.
#pragma once

#include "editor-control/Connections.h"
#include "editor-control/Connector.h"

namespace quorb::canvas::testing {

// Both connectors count as connected and the shape's ends follow their anchors from now on. UI thread only.
inline void JoinEnds(BaseConnection& shape, Connector& output, Connector& input) {
  BaseConnection* joined = &shape;
  output.AnchorChanged.Connect([joined](Point p) { joined->SetSource(p); });
  input.AnchorChanged.Connect([joined](Point p) { joined->SetTarget(p); });
  output.SetIsConnected(true);
  input.SetIsConnected(true);
  shape.SetSource(output.Anchor());
  shape.SetTarget(input.Anchor());
}

}  // namespace quorb::canvas::testing
