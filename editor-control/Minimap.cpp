// The minimap's panel arithmetic and its painting.
#include "editor-control/Minimap.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <limits>

namespace quorb::canvas {

Size MinimapPanel::Measure(const std::vector<MinimapItem>& items) {
  double left = std::numeric_limits<double>::max();
  double top = std::numeric_limits<double>::max();
  double right = std::numeric_limits<double>::lowest();
  double bottom = std::numeric_limits<double>::lowest();
  for (const MinimapItem& item : items) {
    left = std::min(left, item.Location.X);
    top = std::min(top, item.Location.Y);
    right = std::max(right, item.Location.X + item.DesiredSize.Width);
    bottom = std::max(bottom, item.Location.Y + item.DesiredSize.Height);
  }
  itemsExtent_ = items.empty() ? Rect{} : Rect{left, top, right - left, bottom - top};
  extent_ = ResizeToViewport ? itemsExtent_.Union(Rect(ViewportLocation, ViewportSize)) : itemsExtent_;
  if (ResizeToViewport && items.empty()) {
    // Nothing to hold but the viewport.
    extent_ = Rect(ViewportLocation, ViewportSize);
  }
  return {std::max(extent_.Width, ViewportSize.Width), std::max(extent_.Height, ViewportSize.Height)};
}

std::vector<Point> MinimapPanel::Arrange(const std::vector<MinimapItem>& items) const {
  std::vector<Point> positions;
  positions.reserve(items.size());
  for (const MinimapItem& item : items) {
    positions.push_back({item.Location.X - extent_.X, item.Location.Y - extent_.Y});
  }
  return positions;
}

Minimap::Minimap(QWidget* parent)
    : QWidget(parent),
      background_(ThemeBrush("Minimap.BackgroundBrush")),
      itemBackground_(ThemeBrush("MinimapItem.BackgroundBrush")),
      viewportStroke_(ThemeBrush("Minimap.ViewportStrokeBrush")),
      viewportFill_(ThemeBrush("Minimap.ViewportBackgroundBrush")) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  Remeasure();
}

void Minimap::SetItems(std::vector<MinimapItem> items) {
  items_ = std::move(items);
  Remeasure();
}

void Minimap::SetViewportLocation(Point value) {
  panel_.ViewportLocation = value;
  Remeasure();
}

void Minimap::SetViewportSize(Size value) {
  panel_.ViewportSize = value;
  Remeasure();
}

void Minimap::SetResizeToViewport(bool value) {
  panel_.ResizeToViewport = value;
  Remeasure();
}

void Minimap::Remeasure() {
  desired_ = panel_.Measure(items_);
  arranged_ = panel_.Arrange(items_);
  update();
}

QTransform Minimap::GraphTransform() const {
  // The viewbox: the panel's desired size fitted uniformly into the padded area, centred.
  const QRectF area = QRectF(rect()).adjusted(kPadding, kPadding, -kPadding, -kPadding);
  if (desired_.Width <= 0 || desired_.Height <= 0 || area.isEmpty()) {
    return {};
  }
  const double scale = std::min(area.width() / desired_.Width, area.height() / desired_.Height);
  const double x = area.left() + (area.width() - desired_.Width * scale) / 2;
  const double y = area.top() + (area.height() - desired_.Height * scale) / 2;
  return QTransform(scale, 0, 0, scale, x, y);
}

QRectF Minimap::ViewportRect() const {
  const Rect extent = panel_.Extent();
  return QRectF(panel_.ViewportLocation.X - extent.X, panel_.ViewportLocation.Y - extent.Y, panel_.ViewportSize.Width,
                panel_.ViewportSize.Height);
}

void Minimap::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(background_.Get());
  painter.drawRoundedRect(QRectF(rect()), 3, 3);
  painter.setTransform(GraphTransform());
  painter.setBrush(itemBackground_.Get());
  for (std::size_t i = 0; i < items_.size(); ++i) {
    painter.drawRoundedRect(QRectF(arranged_[i].X, arranged_[i].Y, items_[i].DesiredSize.Width,
                                   items_[i].DesiredSize.Height),
                            3, 3);
  }
  QPen pen(viewportStroke_.Get(), 3);
  pen.setJoinStyle(Qt::RoundJoin);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  painter.setBrush(viewportFill_.Get());
  painter.drawRect(ViewportRect());
}

}  // namespace quorb::canvas
