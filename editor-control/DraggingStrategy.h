// The strategies that move item containers during a drag or a push, as the editor drives them.
#pragma once

#include "editor-control/Geometry.h"
#include "editor-control/WeakElement.h"

#include <cstdint>
#include <vector>

class QGraphicsItem;

namespace quorb::canvas {

class ItemContainer;
class MeshlyEditor;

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

// Both dragging strategies move in whole grid steps: the change is accumulated, the grid-snapped part of it is
// applied, and the remainder (fractions included) carries over to the next update. Both keep only the
// containers that are draggable item containers, in the given order, and clear their list when they end.
// A container destroyed during the drag (an undo, a run's edit, Delete) is passed over from then on.
class GridDraggingStrategy : public IDraggingStrategy {
protected:
  GridDraggingStrategy(const std::vector<QGraphicsItem*>& containers, std::uint32_t cellSize);
  // Adds the change and returns the step to apply now ((0, 0) when nothing moves). UI thread only.
  Vector Quantise(Vector change);
  // Calls `act` with each kept container that still exists, in order. UI thread only.
  template <class Act>
  void ForEachContainer(Act act) const {
    for (const WeakElement<ItemContainer>& kept : containers_) {
      if (ItemContainer* container = kept.Get()) {
        act(*container);
      }
    }
  }

  std::vector<WeakElement<ItemContainer>> containers_;
  std::uint32_t cellSize_;
  Vector accumulated_;
};

// Previews the move through each container's render translation and writes Location once, at the end.
class DraggingOptimized final : public GridDraggingStrategy {
public:
  DraggingOptimized(const std::vector<QGraphicsItem*>& containers, std::uint32_t cellSize)
      : GridDraggingStrategy(containers, cellSize) {}
  void Update(Vector change) override;
  // Location += translation (snapped when SnapOnDragEnd and it moved), translation back to zero.
  void End() override;
  // Translations back to zero; the previewed location returns to Location.
  void Abort() override;
};

// Writes Location on every step.
class DraggingSimple final : public GridDraggingStrategy {
public:
  DraggingSimple(const std::vector<QGraphicsItem*>& containers, std::uint32_t cellSize)
      : GridDraggingStrategy(containers, cellSize) {}
  void Update(Vector change) override;
  // Snaps every container's Location when SnapOnDragEnd.
  void End() override;
  // Moves every container back by the total applied.
  void Abort() override;

private:
  Vector total_;
};

}  // namespace quorb::canvas
