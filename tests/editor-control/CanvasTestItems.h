// Canvas items for the editor tests: filled rectangles at a graph location that record culling queries.
#pragma once

#include "editor-control/GraphicsElement.h"
#include "editor-control/MeshlyCanvas.h"

#include <QBrush>
#include <QPainter>

namespace quorb::canvas::testing {

class TestNode : public GraphicsElement, public IViewportCullable {
public:
  TestNode(Point location, Size size, QColor color = Qt::red) : location_(location), size_(size), color_(color) {}

  Point Location() const override { return location_; }
  Size DesiredSize() const override { return size_; }
  Size RenderedSize() const override { return laidOut ? size_ : Size{}; }
  bool IsSelected() const override {
    ++cullingQueries;
    return selected;
  }
  bool HasPreviewSelection() const override { return false; }
  bool IsPreviewingLocation() const override { return false; }

  void SetLocation(Point location) {
    location_ = location;
    if (auto* canvas = dynamic_cast<MeshlyCanvas*>(parentItem())) canvas->InvalidateArrange();
  }

  QRectF boundingRect() const override { return {0, 0, size_.Width, size_.Height}; }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    painter->fillRect(boundingRect(), color_);
  }

  QColor Color() const { return color_; }

  bool selected = false;
  bool laidOut = true;
  mutable int cullingQueries = 0;

private:
  Point location_;
  Size size_;
  QColor color_;
};

}  // namespace quorb::canvas::testing
