// Placement and extent of the items panel.
#include "editor-control/MeshlyCanvas.h"

#include "editor-control/QtInput.h"
#include "editor-control/ViewportMath.h"

#include <typeinfo>
#include <vector>

namespace quorb::canvas {

// Moves visible children to their graph locations and keeps the bounding box of all children,
// announcing it only when it changes. InvalidateArrange queues that pass, and arrangePosted_ lets
// a burst of requests share it.
MeshlyCanvas::MeshlyCanvas(QGraphicsItem* parent) : GraphicsElement(parent) {
  setFlag(QGraphicsItem::ItemHasNoContents);
}

void MeshlyCanvas::Arrange() {
  // Cleared first, so a direct call turns an already queued pass into a no-op, while a request
  // made during this one posts another.
  arrangePosted_ = false;
  std::vector<Rect> rects;
  const auto children = childItems();
  rects.reserve(static_cast<std::size_t>(children.size()));
  for (QGraphicsItem* child : children) {
    auto* item = dynamic_cast<IMeshlyCanvasItem*>(child);
    if (!item) {
      throw std::bad_cast();
    }
    const Point location = item->Location();
    if (child->isVisible()) {
      child->setPos(ToQPointF(location));
    }
    rects.push_back(Rect(location, item->DesiredSize()));
  }
  const Rect extent = CanvasExtent(rects);
  if (extent != extent_) {
    extent_ = extent;
    emit ExtentChanged(extent_);
  }
}

void MeshlyCanvas::InvalidateArrange() {
  if (arrangePosted_) {
    return;
  }
  arrangePosted_ = true;
  QMetaObject::invokeMethod(this, [this] {
    if (arrangePosted_) {
      Arrange();
    }
  }, Qt::QueuedConnection);
}

}  // namespace quorb::canvas
