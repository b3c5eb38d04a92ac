// The overview of a graph: one MinimapItem box per item at its graph location, scaled as a whole into the
// control, with the editor's viewport drawn over it; the panel arithmetic that places the boxes; and the
// minimap's gestures (dragging the viewport, zooming with the wheel).
#pragma once

#include "editor-control/Element.h"
#include "editor-control/Geometry.h"
#include "editor-control/GraphicsElement.h"
#include "editor-control/InputEvents.h"
#include "editor-control/ItemContainerGenerator.h"
#include "editor-control/Templates.h"
#include "editor-control/Theme.h"

#include <QGraphicsView>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorb::canvas {

class Minimap;

// Lays the item boxes out relative to the smallest rectangle that holds them all (and the viewport, with
// ResizeToViewport). Toolkit-free.
class MinimapPanel {
public:
  // What the panel needs of a child: its graph location and the size it asks for.
  struct Child {
    Point Location;
    Size DesiredSize;
    bool operator==(const Child&) const = default;
  };

  Point ViewportLocation;
  Size ViewportSize;
  bool ResizeToViewport = false;

  // Computes ItemsExtent and Extent from the children; returns the desired size: the extent, at least as large as
  // the viewport. Thread-safe on distinct panels.
  Size Measure(const std::vector<Child>& children);
  // Where each child goes: its location less Extent's top-left. Call after Measure. Thread-safe on distinct panels.
  std::vector<Point> Arrange(const std::vector<Child>& children) const;

  // The bounding box of the children alone ((0, 0, 0, 0) with none), and the covered area. Thread-safe on
  // distinct panels.
  Rect ItemsExtent() const { return itemsExtent_; }
  Rect Extent() const { return extent_; }

private:
  Rect itemsExtent_;
  Rect extent_;
};

// The arguments of the minimap's Zoom event: the factor to multiply the zoom by and the graph point to keep in
// place (under the pointer).
class ZoomEventArgs : public RoutedEventArgs {
public:
  ZoomEventArgs(double zoom, Point location) : Zoom(zoom), Location(location) {}
  double Zoom;
  Point Location;
};

// One item of a minimap: a content control at a graph location, drawn as a box of Background with corner radius
// 3 around its content (the content template's visual for the content, shown while the minimap shows content).
class MinimapItem : public GraphicsElement {
  Q_OBJECT

public:
  // Takes the look of the "MinimapItem" theme. UI thread only.
  explicit MinimapItem(QObject* content = nullptr);

  QObject* Content() const { return content_; }
  void SetContent(QObject* value);
  const std::shared_ptr<const DataTemplate>& ContentTemplate() const { return contentTemplate_; }
  void SetContentTemplate(std::shared_ptr<const DataTemplate> value);
  QGraphicsItem* ContentVisual() const { return visual_; }
  QObject* DataContext() const override { return content_; }

  // Where the item is in graph space; a change measures the minimap again. UI thread only.
  Point Location() const { return location_; }
  void SetLocation(Point value);
  // A size of its own; without one the item asks for its content's size. UI thread only.
  void SetSize(std::optional<canvas::Size> value);
  canvas::Size DesiredSize() const;

  const QBrush& Background() const { return background_.Get(); }
  void SetBackground(const BrushValue& value);
  // Whether the content is shown (the minimap decides). UI thread only.
  void SetShowContent(bool value);

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
  void RebuildVisual();
  void Remeasure();

  QPointer<QObject> content_;
  std::shared_ptr<const DataTemplate> contentTemplate_;
  QGraphicsItem* visual_ = nullptr;  // child
  Point location_;
  std::optional<canvas::Size> size_;
  BrushValue background_;
  bool showContent_ = true;
};

// The overview control: an items control of MinimapItems (an item that is not one gets one as its container,
// with the item as content, ItemTemplate as content template and ItemLocation giving its location), laid out by
// its panel, fitted uniformly into the control less Padding, with the viewport rectangle in ViewportStyle's look
// over it. Dragging with the DragViewport gesture centres the viewport on the pointer (ViewportLocationChanged);
// the wheel with the ZoomModifier raises Zoom. Nothing moves while IsReadOnly. UI thread only.
class Minimap : public QGraphicsView, public Element {
  Q_OBJECT

public:
  // Bubbling, with ZoomEventArgs.
  static const RoutedEvent& ZoomEvent();

  explicit Minimap(QWidget* parent = nullptr);
  ~Minimap() override;

  // --- Items ---
  const std::shared_ptr<IItemsList>& ItemsSource() const { return generator_->Source(); }
  void SetItemsSource(std::shared_ptr<IItemsList> value);
  void SetItemTemplate(std::shared_ptr<const DataTemplate> value) { itemTemplate_ = std::move(value); }
  // The graph location of an item that is not a MinimapItem, read at every measure. UI thread only.
  std::function<Point(QObject* item)> ItemLocation;
  int Count() const { return generator_->Count(); }
  MinimapItem* ContainerFromIndex(int index) const;
  // Measures and arranges the items again (an item moved). UI thread only.
  void InvalidateMeasure();

  // --- What the panel reports ---
  // The number of items the panel laid out last: with EnableItemContentSimplification, at least
  // ItemContentSimplificationMinimumItems of them show no content. UI thread only.
  int ItemCount() const { return itemCount_; }
  void SetItemCount(int count);
  Rect Extent() const { return panel_.Extent(); }
  Rect ItemsExtent() const { return panel_.ItemsExtent(); }

  // --- Viewport and settings ---
  Point ViewportLocation() const { return panel_.ViewportLocation; }
  // Two-way: the minimap's own moves raise ViewportLocationChanged. UI thread only.
  void SetViewportLocation(Point value);
  Size ViewportSize() const { return panel_.ViewportSize; }
  void SetViewportSize(Size value);
  bool ResizeToViewport() const { return panel_.ResizeToViewport; }
  void SetResizeToViewport(bool value);
  // How far beyond the items' box the viewport may be moved, per axis.
  Size MaxViewportOffset = {2000, 2000};
  bool IsReadOnly = false;
  bool EnableItemContentSimplification() const { return enableSimplification_; }
  void SetEnableItemContentSimplification(bool value);
  unsigned ItemContentSimplificationMinimumItems() const { return simplificationMinimum_; }
  void SetItemContentSimplificationMinimumItems(unsigned value);
  bool ShowItemContent() const { return showItemContent_; }
  void SetShowItemContent(bool value);
  // Whether the items show their content now. UI thread only.
  bool IsItemContentShown() const;

  // --- Look ---
  using Theme = std::shared_ptr<const ControlTheme>;
  const Theme& ViewportStyle() const { return viewportStyle_; }
  void SetViewportStyle(Theme value);
  const QBrush& Background() const { return background_.Get(); }
  void SetBackground(const BrushValue& value);
  Thickness Padding() const { return padding_; }
  void SetPadding(Thickness value);

  // Panel coordinates → the control's pixels: the panel's desired size fitted uniformly into the padded control,
  // centred (graph coordinates are panel coordinates plus Extent's top-left). UI thread only.
  QTransform GraphTransform() const;
  // The viewport rectangle in panel coordinates: ViewportLocation − Extent's top-left, ViewportSize. UI thread only.
  QRectF ViewportRect() const;
  // The graph point under a point of the control. UI thread only.
  Point GraphPointAt(QPointF position) const;

  // --- Gestures, as the pointer drives them ---
  // Moves the viewport so that its centre is `centre`, kept within MaxViewportOffset of the items' box; nothing
  // while IsReadOnly. UI thread only.
  void MoveViewportTo(Point centre);
  // Raises Zoom for `notches` wheel notches at the graph point `location` (the editor's factor per notch);
  // nothing while IsReadOnly. Returns whether the event was handled. UI thread only.
  bool RaiseZoom(double notches, Point location);

  // --- Element ---
  Element* VisualParent() const override;
  std::vector<Element*> VisualChildren() const override { return {}; }

signals:
  void ViewportLocationChanged(const quorb::canvas::Point& location);

protected:
  void drawBackground(QPainter* painter, const QRectF& rect) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

private:
  class PanelItem;
  class ViewportItem;

  void UpdateContentShown();
  void UpdateTransform();

  std::unique_ptr<QGraphicsScene> scene_;
  QGraphicsItem* viewbox_;      // owned by the scene
  PanelItem* panelItem_;        // owned by the scene
  ViewportItem* viewportItem_;  // owned by the scene
  std::unique_ptr<ItemContainerGenerator> generator_;
  std::shared_ptr<const DataTemplate> itemTemplate_;
  MinimapPanel panel_;
  Size desired_;
  int itemCount_ = 0;
  bool enableSimplification_ = true;
  unsigned simplificationMinimum_ = 100;
  bool showItemContent_ = true;
  bool contentShown_ = true;
  Theme viewportStyle_;
  BrushValue background_;
  Thickness padding_ = Thickness::Uniform(10);
  bool draggingViewport_ = false;
  bool measuring_ = false;
};

}  // namespace quorb::canvas
