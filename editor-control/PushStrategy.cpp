// Horizontal and vertical pushing of items.
#include "editor-control/PushStrategy.h"

#include "editor-control/ItemContainer.h"
#include "editor-control/MeshlyEditor.h"

#include <algorithm>

namespace quorb::canvas {
namespace {

// Moves the items past a line along one axis and works out the band to show for it. Start picks
// the containers and hands them to a dragging strategy made by the editor, Push forwards each
// delta to that strategy and sums it for the band, and End or Cancel closes the drag. The base
// class holds this sequence and its state, while the two subclasses supply the axis, the container
// filter and the band's shape.
constexpr double kViewportMargin = 100;

// An item's Location alone decides, not its extent: one that begins before the line and reaches
// across it stays put. Items without IMeshlyCanvasItem are skipped.
template <class Beyond>
std::vector<QGraphicsItem*> ContainersBeyond(const MeshlyEditor& editor, Beyond beyond) {
  std::vector<QGraphicsItem*> found;
  for (QGraphicsItem* item : editor.ItemContainers()) {
    if (const auto* container = dynamic_cast<const IMeshlyCanvasItem*>(item); container && beyond(container->Location())) {
      found.push_back(item);
    }
  }
  return found;
}

}  // namespace

Rect BasePushStrategy::Start(Point point) {
  dragging_ = editor_.CreateDraggingStrategy(GetFilteredContainers(point));
  startOffset_ = StartOffset(point);
  pushedAmount_ = 0;
  return CalculatePushedArea(startOffset_, 0);
}

Rect BasePushStrategy::Push(Vector delta) {
  const Vector along = OnAxis(delta);
  if (dragging_) {
    dragging_->Update(along);
  }
  // The raw sum is kept and snapped only for display, so small moves add up instead of being
  // rounded away one by one.
  pushedAmount_ += Along(along);
  const double start = pushedAmount_ >= 0 ? startOffset_ : editor_.SnapToGrid(startOffset_ + pushedAmount_);
  // With a start of 100 and a grid of 10, a sum of 30 gives 100 to 130; a sum of -40 puts the
  // start at 60, and the negative size is raised to 2.
  const double size = std::max(2.0, editor_.SnapToGrid(pushedAmount_));
  return CalculatePushedArea(start, size);
}

void BasePushStrategy::End() {
  if (dragging_) {
    dragging_->End();
  }
}

void BasePushStrategy::Cancel() {
  if (dragging_) {
    dragging_->Abort();
  }
}

Rect BasePushStrategy::OnViewportChanged() { return {}; }

std::vector<QGraphicsItem*> HorizontalPushStrategy::GetFilteredContainers(Point start) const {
  return ContainersBeyond(editor_, [x = start.X](Point location) { return location.X >= x; });
}

Rect HorizontalPushStrategy::CalculatePushedArea(double offset, double size) const {
  return {offset, editor_.ViewportLocation().Y - kViewportMargin, size,
          editor_.ViewportSize().Height + 2 * kViewportMargin};
}

// Keeps the band's place along the axis and rebuilds only its cross extent: a viewport at Y 50
// with height 600 gives Y -50 and height 800.
Rect HorizontalPushStrategy::OnViewportChanged() {
  const Rect area = editor_.PushedArea();
  return CalculatePushedArea(area.X, area.Width);
}

std::vector<QGraphicsItem*> VerticalPushStrategy::GetFilteredContainers(Point start) const {
  return ContainersBeyond(editor_, [y = start.Y](Point location) { return location.Y >= y; });
}

Rect VerticalPushStrategy::CalculatePushedArea(double offset, double size) const {
  return {editor_.ViewportLocation().X - kViewportMargin, offset, editor_.ViewportSize().Width + 2 * kViewportMargin,
          size};
}

Rect VerticalPushStrategy::OnViewportChanged() {
  const Rect area = editor_.PushedArea();
  return CalculatePushedArea(area.Y, area.Height);
}

}  // namespace quorb::canvas
