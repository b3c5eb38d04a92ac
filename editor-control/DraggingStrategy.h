// The strategies that move item containers during a drag or a push, as the editor drives them.
#pragma once

#include "editor-control/Geometry.h"

namespace quorb::canvas {

// Moves a set of containers in grid steps; ended (commit) or aborted (undo) once.
class IDraggingStrategy {
public:
  virtual ~IDraggingStrategy() = default;
  // Adds a pointer change in graph units. UI thread only.
  virtual void Update(Vector change) = 0;
  virtual void End() = 0;
  virtual void Abort() = 0;
};

// Pushes the containers beyond a line along one axis and reports the pushed area to show.
class IPushStrategy {
public:
  virtual ~IPushStrategy() = default;
  // Starts at a graph point; returns the pushed area. UI thread only.
  virtual Rect Start(Point point) = 0;
  // Pushes by a pointer change; returns the pushed area. UI thread only.
  virtual Rect Push(Vector delta) = 0;
  virtual void End() = 0;
  virtual void Cancel() = 0;
  // The pushed area for the viewport as it is now (the viewport moved during the push). UI thread only.
  virtual Rect OnViewportChanged() = 0;
};

}  // namespace quorb::canvas
