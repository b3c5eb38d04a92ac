// The grid-stepped dragging strategies.
#include "editor-control/DraggingStrategy.h"

#include "editor-control/ItemContainer.h"
#include "editor-control/MeshlyEditor.h"
#include "editor-control/ViewportMath.h"

namespace quorb::canvas {

// Moves the draggable containers it is given in grid steps. Each Update passes the pointer change
// through Quantise, which holds back what does not yet make a step. DraggingOptimized shows
// movement as a translation and writes locations at End, while DraggingSimple writes them at every
// step and keeps a total for Abort. End and Abort empty the container list, so later calls move
// nothing.
GridDraggingStrategy::GridDraggingStrategy(const std::vector<QGraphicsItem*>& containers, std::uint32_t cellSize)
    : cellSize_(cellSize) {
  containers_.reserve(containers.size());
  for (QGraphicsItem* item : containers) {
    auto* container = dynamic_cast<ItemContainer*>(item);
    if (container && container->IsDraggable()) {
      containers_.push_back(container);
    }
  }
}

Vector GridDraggingStrategy::Quantise(Vector change) {
  accumulated_ = accumulated_ + change;
  const Vector step{SnapToGrid(accumulated_.X, cellSize_), SnapToGrid(accumulated_.Y, cellSize_)};
  // The remainder carries over: if 12 snaps to 10, 2 stays and a following change of 9 is measured
  // as 11.
  accumulated_ = accumulated_ - step;
  return step;
}

void DraggingOptimized::Update(Vector change) {
  const Vector step = Quantise(change);
  // Nothing is lost by returning here, since Quantise has kept the change.
  if (step.X == 0 && step.Y == 0) {
    return;
  }
  ForEachContainer([step](ItemContainer& container) {
    container.SetTranslation(container.Translation() + step);
    container.SetIsPreviewingLocation(true);
    container.PreviewLocationChanged(container.Location() + container.Translation());
  });
}

void DraggingOptimized::End() {
  ForEachContainer([this](ItemContainer& container) {
    const Vector translation = container.Translation();
    Point target = container.Location() + translation;
    // An item that did not move keeps its place, on the grid or not.
    if (MeshlyEditor::SnapOnDragEnd && !(translation.X == 0 && translation.Y == 0)) {
      target = {SnapToGrid(target.X, cellSize_), SnapToGrid(target.Y, cellSize_)};
    }
    container.SetLocation(target);
    // The target already includes the translation; left in place, it would be counted twice.
    container.SetTranslation({});
  });
  containers_.clear();
}

void DraggingOptimized::Abort() {
  // Update never wrote Location, so clearing the translation restores the item, and the notice
  // sends listeners back there.
  ForEachContainer([](ItemContainer& container) {
    container.SetTranslation({});
    container.SetIsPreviewingLocation(true);
    container.PreviewLocationChanged(container.Location());
  });
  containers_.clear();
}

void DraggingSimple::Update(Vector change) {
  const Vector step = Quantise(change);
  if (step.X == 0 && step.Y == 0) {
    return;
  }
  // Sums applied steps only: from 5, steps of 10 and 20 give 35, and Abort subtracts 30.
  total_ = total_ + step;
  ForEachContainer([step](ItemContainer& container) { container.SetLocation(container.Location() + step); });
}

void DraggingSimple::End() {
  if (MeshlyEditor::SnapOnDragEnd) {
    ForEachContainer([this](ItemContainer& container) {
      const Point location = container.Location();
      container.SetLocation({SnapToGrid(location.X, cellSize_), SnapToGrid(location.Y, cellSize_)});
    });
  }
  containers_.clear();
}

void DraggingSimple::Abort() {
  ForEachContainer([this](ItemContainer& container) { container.SetLocation(container.Location() - total_); });
  containers_.clear();
}

}  // namespace quorb::canvas
