// The items panel of the editor: places every item at its graph location and reports the items' extent.
#pragma once

#include "editor-control/GraphicsElement.h"

namespace quorb::canvas {

// What the canvas needs of each child: a graph-space location and the size it asks for.
class IMeshlyCanvasItem {
public:
  virtual ~IMeshlyCanvasItem() = default;
  virtual Point Location() const = 0;
  virtual Size DesiredSize() const = 0;
};

// What viewport culling asks of an item container besides its place.
class IViewportCullable : public IMeshlyCanvasItem {
public:
  // The size it was last laid out with ((0, 0) before the first layout).
  virtual Size RenderedSize() const = 0;
  virtual bool IsSelected() const = 0;
  // A rubber-band preview marks it (set or cleared).
  virtual bool HasPreviewSelection() const = 0;
  // It is being dragged.
  virtual bool IsPreviewingLocation() const = 0;
};

// What the editor's own item operations ask of an item container besides culling: it can be moved.
class IItemContainer : public IViewportCullable {
public:
  // Sets the graph location as a local value. UI thread only.
  virtual void SetLocation(Point location) = 0;
};

// A layer of the viewport whose children are IMeshlyCanvasItem items. Hidden (culled) children keep their
// last size and still count for the extent, so culling neither re-measures nor moves the scroll range.
class MeshlyCanvas : public GraphicsElement {
  Q_OBJECT

public:
  explicit MeshlyCanvas(QGraphicsItem* parent = nullptr);

  // The bounding box of all children in graph space; (0, 0, 0, 0) without children. UI thread only.
  const Rect& Extent() const { return extent_; }

  // Places each visible child at its location and recomputes Extent. Throws std::bad_cast for a child that
  // is not an IMeshlyCanvasItem. UI thread only.
  void Arrange();

  // Asks for one arrange on the next turn of the event loop; requests before it runs coalesce. UI thread only.
  void InvalidateArrange() override;

  QRectF boundingRect() const override { return {}; }
  void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

signals:
  void ExtentChanged(const quorb::canvas::Rect& extent);

private:
  Rect extent_;
  bool arrangePosted_ = false;
};

}  // namespace quorb::canvas
