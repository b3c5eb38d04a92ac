// Joins a connection shape to two connectors the way a connection template does, for canvas tests and benches.
#pragma once

#include "editor-control/Connections.h"
#include "editor-control/Connector.h"

#include <QPointer>

namespace quorb::canvas::testing {

// Both connectors count as connected and the shape's ends follow their anchors from now on (while the shape
// lives). UI thread only.
inline void JoinEnds(BaseConnection& shape, Connector& output, Connector& input) {
  const QPointer<BaseConnection> joined(&shape);
  output.AnchorChanged.Connect([joined](Point p) {
    if (joined) joined->SetSource(p);
  });
  input.AnchorChanged.Connect([joined](Point p) {
    if (joined) joined->SetTarget(p);
  });
  output.SetIsConnected(true);
  input.SetIsConnected(true);
  shape.SetSource(output.Anchor());
  shape.SetTarget(input.Anchor());
}

}  // namespace quorb::canvas::testing
