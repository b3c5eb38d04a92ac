// The overview of a graph: one box per item at its graph location, scaled as a whole into the control, with
// the editor's viewport drawn over it; and the panel arithmetic that places the boxes.
#pragma once

#include "editor-control/Geometry.h"
#include "editor-control/Theme.h"

#include <QWidget>

#include <vector>

namespace quorb::canvas {

// One item shown in a minimap: where it is in graph space and the size it asks for.
struct MinimapItem {
  Point Location;
  Size DesiredSize;
  bool operator==(const MinimapItem&) const = default;
};

// Lays the item boxes out relative to the smallest rectangle that holds them all (and the viewport, with
// ResizeToViewport). Toolkit-free.
class MinimapPanel {
public:
  Point ViewportLocation;
  Size ViewportSize;
  bool ResizeToViewport = false;

  // Computes ItemsExtent and Extent from the items; returns the desired size: the extent, at least as large as
  // the viewport. Thread-safe on distinct panels.
  Size Measure(const std::vector<MinimapItem>& items);
  // Where each item goes: its location less Extent's top-left. Call after Measure. Thread-safe on distinct panels.
  std::vector<Point> Arrange(const std::vector<MinimapItem>& items) const;

  // The bounding box of the items alone ((0, 0, 0, 0) with none), and the covered area. Thread-safe on distinct
  // panels.
  Rect ItemsExtent() const { return itemsExtent_; }
  Rect Extent() const { return extent_; }

private:
  Rect itemsExtent_;
  Rect extent_;
};

// The overview control. Draws "Minimap.BackgroundBrush" with corner radius 3, the graph scaled uniformly into
// the control less a 10-unit padding, each item as a box of "MinimapItem.BackgroundBrush" with corner radius
// 3, and the viewport rectangle in the "Minimap.ViewportStyle" look (stroke 3 in graph units).
class Minimap : public QWidget {
  Q_OBJECT

public:
  static constexpr double kPadding = 10;

  explicit Minimap(QWidget* parent = nullptr);

  // The items, the viewport and ResizeToViewport; each change measures and arranges the panel again and
  // repaints. UI thread only.
  void SetItems(std::vector<MinimapItem> items);
  const std::vector<MinimapItem>& Items() const { return items_; }
  Point ViewportLocation() const { return panel_.ViewportLocation; }
  void SetViewportLocation(Point value);
  Size ViewportSize() const { return panel_.ViewportSize; }
  void SetViewportSize(Size value);
  bool ResizeToViewport() const { return panel_.ResizeToViewport; }
  void SetResizeToViewport(bool value);
  Rect Extent() const { return panel_.Extent(); }
  Rect ItemsExtent() const { return panel_.ItemsExtent(); }
  Size MaxViewportOffset = {2000, 2000};
  bool IsReadOnly = false;
  bool EnableItemContentSimplification = true;
  unsigned ItemContentSimplificationMinimumItems = 100;
  bool ShowItemContent = true;

  // Graph space → widget pixels: the uniform fit of the measured area into the padded control. UI thread only.
  QTransform GraphTransform() const;
  // The viewport rectangle in panel coordinates: ViewportLocation − Extent's top-left, ViewportSize. UI thread only.
  QRectF ViewportRect() const;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  void Remeasure();

  std::vector<MinimapItem> items_;
  MinimapPanel panel_;
  Size desired_;
  std::vector<Point> arranged_;
  BrushValue background_, itemBackground_, viewportStroke_, viewportFill_;
};

}  // namespace quorb::canvas
