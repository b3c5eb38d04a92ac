// Ready-made item content: the node card with its input and output connector columns, the labelled
// connectors, the grouping and state nodes (properties only), and the decorators' containers.
#pragma once

#include "editor-control/Connector.h"
#include "editor-control/ICommand.h"
#include "editor-control/ItemContainerGenerator.h"
#include "editor-control/MeshlyCanvas.h"
#include "editor-control/Templates.h"
#include "editor-control/Theme.h"

#include <QBrush>
#include <QFont>
#include <QPainterPath>
#include <QPen>
#include <QStaticText>
#include <QPointer>
#include <QVariant>

#include <memory>
#include <optional>

namespace quorb::canvas {

// Content that paints a simpler form of itself when the editor is zoomed out too far to read it.
class ILevelOfDetail {
public:
  virtual ~ILevelOfDetail() = default;
  // Simplified: no text, no connector rows, plain shapes. UI thread only.
  virtual void SetSimplified(bool value) = 0;
};

// A connector with a label: a 14 × 14 ring (the connector part) at the item's origin, the label beside it —
// after it for an input, before it for an output, 5 apart — or below / above it with a vertical orientation;
// the whole row padded and painted in Background, with a faded band of BorderBrush while the pointer or a
// pending connection is over it.
class NodeConnector : public Connector {
  Q_OBJECT

public:
  static constexpr double kGlyphSize = 14;
  static constexpr double kLabelGap = 5;

  QString Header() const { return header_; }
  void SetHeader(QString value);
  const QFont& Font() const { return font_; }
  void SetFont(const QFont& value);
  canvas::Orientation Orientation() const { return orientation_; }
  // Shown as ":vertical". UI thread only.
  void SetOrientation(canvas::Orientation value);
  // ":vertical", ":pointerover", and the connector's classes. UI thread only.
  bool HasPseudoClass(const std::string& name) const;
  // A fill of the ring's inside of its own (none by default: the ring fills with BorderBrush while connected).
  const QBrush& Fill() const { return fill_.Get(); }
  void SetFill(const BrushValue& value);
  const QBrush& Foreground() const { return foreground_.Get(); }
  void SetForeground(const BrushValue& value);
  const QBrush& Background() const { return background_.Get(); }
  void SetBackground(const BrushValue& value);
  // 4,2,4,2; a vertical input's is 2,4,2,4.
  Thickness Padding() const;
  // Whether the highlight band shows (pointer over the row or a pending connection over it). UI thread only.
  bool IsHighlighted() const { return pointerOver_ || IsOverElement(); }
  // What the connector part shows: the template's visual for the connector's data, in place of the ring; the
  // ring without one. UI thread only.
  const std::shared_ptr<const DataTemplate>& ConnectorTemplate() const { return connectorTemplate_; }
  void SetConnectorTemplate(std::shared_ptr<const DataTemplate> value);
  QGraphicsItem* ConnectorVisual() const { return connectorVisual_; }

  // The whole row (padding, glyph and label) relative to the glyph's origin. UI thread only.
  QRectF RowRect() const { return row_; }
  QRectF boundingRect() const override { return row_; }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
  NodeConnector(bool input, QGraphicsItem* parent);
  void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
  void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
  void OnIsOverElementChanged() override;

private:
  void Measure();
  void UpdateBand() const;

  bool input_;
  QString header_;
  QFont font_;
  canvas::Orientation orientation_ = canvas::Orientation::Horizontal;
  BrushValue fill_, foreground_, background_;
  QSizeF label_;
  QRectF row_;
  QPointF labelAt_;  // top-left of the label
  QStaticText labelText_;
  bool pointerOver_ = false;
  std::shared_ptr<const DataTemplate> connectorTemplate_;
  QGraphicsItem* connectorVisual_ = nullptr;  // child
  CachedPen labelPen_;
  mutable QBrush band_;
  mutable QColor bandColor_;
  mutable QRectF bandRow_;
};

class NodeInput : public NodeConnector {
  Q_OBJECT
public:
  explicit NodeInput(QGraphicsItem* parent = nullptr);
};

class NodeOutput : public NodeConnector {
  Q_OBJECT
public:
  explicit NodeOutput(QGraphicsItem* parent = nullptr);
};

// A card: header on top, then the input column, the content and the output column side by side, then the
// footer. Its size is measured from what it holds, so a container and the connectors' anchors follow it.
class Node : public GraphicsElement, public ILevelOfDetail {
  Q_OBJECT

public:
  // Padding of the header and footer strips (left/right, top/bottom) and the content's horizontal spacing.
  static constexpr double kStripPaddingX = 6;
  static constexpr double kStripPaddingY = 4;
  static constexpr double kContentSpacing = 16;
  static constexpr double kCornerRadius = 3;
  // Below this on-screen text height (pixels) text is not drawn.
  static inline double MinReadableTextHeight = 5;

  explicit Node(QGraphicsItem* parent = nullptr);
  ~Node() override;

  // A header of any value (an empty text too) shows ":has-header"; a text header is drawn. UI thread only.
  const QVariant& Header() const { return header_; }
  void SetHeader(const QVariant& value);
  const QVariant& Footer() const { return footer_; }
  // Raises HasFooterChanged(old, new) on every change. UI thread only.
  void SetFooter(const QVariant& value);
  // Show the header (footer) as the template's visual for it (an object header is the visual's data, any other
  // value gives none) in place of its text; without a template a text is drawn. UI thread only.
  const std::shared_ptr<const DataTemplate>& HeaderTemplate() const { return headerTemplate_; }
  void SetHeaderTemplate(std::shared_ptr<const DataTemplate> value);
  const std::shared_ptr<const DataTemplate>& FooterTemplate() const { return footerTemplate_; }
  void SetFooterTemplate(std::shared_ptr<const DataTemplate> value);
  QGraphicsItem* HeaderVisual() const { return headerVisual_; }
  QGraphicsItem* FooterVisual() const { return footerVisual_; }
  // Themes of the three hosts. The header's and footer's Padding (6,4,6,4 without one) spaces their strips; the
  // content host's Padding is kept around the body and its Background drawn behind it. UI thread only.
  using Theme = std::shared_ptr<const ControlTheme>;
  const Theme& HeaderContainerStyle() const { return headerContainerStyle_; }
  void SetHeaderContainerStyle(Theme value);
  const Theme& FooterContainerStyle() const { return footerContainerStyle_; }
  void SetFooterContainerStyle(Theme value);
  const Theme& ContentContainerStyle() const { return contentContainerStyle_; }
  void SetContentContainerStyle(Theme value);
  bool HasFooter() const { return hasFooter_; }
  Signal<bool, bool> HasFooterChanged;
  bool HasPseudoClass(const std::string& name) const { return name == ":has-header" && hasHeader_; }

  // The connector items: one per item, made by the connector templates (default: a NodeInput / NodeOutput
  // with the item as data). UI thread only.
  void SetInput(std::shared_ptr<IItemsList> items);
  void SetOutput(std::shared_ptr<IItemsList> items);
  void SetInputConnectorTemplate(std::shared_ptr<const DataTemplate> value) { inputTemplate_ = std::move(value); }
  void SetOutputConnectorTemplate(std::shared_ptr<const DataTemplate> value) { outputTemplate_ = std::move(value); }
  // The two connector hosts ("PART_Input", "PART_Output").
  QGraphicsItem& InputHost() const { return *inputHost_; }
  QGraphicsItem& OutputHost() const { return *outputHost_; }
  QGraphicsItem* ConnectorAt(bool input, int index) const;

  // The content visual between the columns (owned). UI thread only.
  void SetContent(std::unique_ptr<QGraphicsItem> content);

  // Brushes: the palette's "Node.…Brush" unless set here. UI thread only.
  const QBrush& Background() const { return background_.Get(); }
  void SetBackground(const BrushValue& value);
  const QBrush& HeaderBrush() const { return headerBrush_.Get(); }
  void SetHeaderBrush(const BrushValue& value);
  const QBrush& ContentBrush() const { return contentBrush_.Get(); }
  void SetContentBrush(const BrushValue& value);
  const QBrush& FooterBrush() const { return footerBrush_.Get(); }
  void SetFooterBrush(const BrushValue& value);
  const QFont& Font() const { return font_; }
  void SetFont(const QFont& value);
  // The brush of the header and footer texts: a value set here, else "Node.HeaderForegroundBrush" while the
  // node has a header and "Node.ForegroundBrush" without one.
  const QBrush& Foreground() const;
  void SetForeground(const BrushValue& value);

  // The smallest size the node is measured at (15 × 15). UI thread only.
  virtual QSizeF MinimumSize() const { return {15, 15}; }
  // The smallest height of the header strip (none). UI thread only.
  virtual double MinimumHeaderHeight() const { return 0; }

  // Lays the parts out again and tells the enclosing item container its new size. UI thread only.
  void InvalidateMeasure();
  QSizeF Size() const { return size_; }
  // The header band, the content column between the connector columns, the footer band (node coordinates).
  QRectF HeaderRect() const { return headerRect_; }
  QRectF ContentRect() const { return contentRect_; }
  QRectF FooterRect() const { return footerRect_; }

  void SetSimplified(bool value) override;
  bool IsSimplified() const { return simplified_; }

  QRectF boundingRect() const override { return {QPointF(), size_}; }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
  // Brushes of a node type's palette ("Node", "GroupingNode"). UI thread only.
  void UsePalette(const char* type);
  // A size set from outside (a grouping node's ActualSize): the node takes it, not less than MinimumSize, in
  // place of the size of what it holds; nothing gives that back. UI thread only.
  void SetExplicitSize(std::optional<QSizeF> size);
  // Drawn over the parts, under nothing; the base draws nothing. UI thread only.
  virtual void PaintOverlay(QPainter& /*painter*/, bool /*simplified*/) {}

private:
  std::unique_ptr<QGraphicsItem> MakeConnector(bool input, QObject* item) const;
  void RebuildStripVisual(bool header);

  // What the zoomed-out paint reads, side by side: thousands of cards are drawn per frame then.
  bool simplified_ = false;
  bool hasHeader_ = false;  // !header_.isNull(), kept by SetHeader
  bool hasFooter_ = false;  // !footer_.isNull(), kept by SetFooter
  bool measuring_ = false;
  QSizeF size_;
  QRectF headerRect_, contentRect_, footerRect_;
  BrushValue background_, headerBrush_, contentBrush_, footerBrush_, foreground_;

  QVariant header_, footer_;
  std::shared_ptr<const DataTemplate> inputTemplate_, outputTemplate_;
  QGraphicsItem* inputHost_;   // child
  QGraphicsItem* outputHost_;  // child
  std::unique_ptr<ItemContainerGenerator> inputs_, outputs_;
  QGraphicsItem* content_ = nullptr;  // child
  std::shared_ptr<const DataTemplate> headerTemplate_, footerTemplate_;
  QGraphicsItem* headerVisual_ = nullptr;  // child
  QGraphicsItem* footerVisual_ = nullptr;  // child
  Theme headerContainerStyle_, footerContainerStyle_, contentContainerStyle_;
  BrushValue contentContainerBackground_;
  std::optional<QSizeF> explicitSize_;
  BrushValue themeForeground_, themeHeaderForeground_;
  QFont font_;
  double textHeight_ = 0;
  QPointF headerText_, footerText_;  // top-left corners of the texts
  QStaticText headerString_, footerString_;
  QPainterPath card_, headerPath_, footerPath_;
  CachedPen textPen_;
};

enum class GroupingMovementMode { Group = 0, Self = 1 };

// The arguments of a grouping node's resize events: the size before and after.
class ResizeEventArgs : public RoutedEventArgs {
public:
  ResizeEventArgs(canvas::Size previousSize, canvas::Size newSize) : PreviousSize(previousSize), NewSize(newSize) {}
  canvas::Size PreviousSize;
  canvas::Size NewSize;
};

// A node that groups others: a header strip at least 30 high over a half-transparent body, a resize grip in
// the bottom-right corner while CanResize, at least 150 × 30. Dragging the grip resizes it: ResizeStarted when
// the drag starts, ActualSize following the pointer, ResizeCompleted when it ends (each with its command).
class GroupingNode : public Node {
  Q_OBJECT

public:
  // Bubbling, with ResizeEventArgs.
  static const RoutedEvent& ResizeStartedEvent();
  static const RoutedEvent& ResizeCompletedEvent();

  explicit GroupingNode(QGraphicsItem* parent = nullptr);
  bool CanResize() const { return canResize_; }
  void SetCanResize(bool value);
  // (0, 0) until set; every change makes it the node's size (not less than 150 × 30) and raises
  // ActualSizeChanged. UI thread only.
  canvas::Size ActualSize() const { return actualSize_; }
  void SetActualSize(canvas::Size value);
  Signal<canvas::Size> ActualSizeChanged;
  GroupingMovementMode MovementMode = GroupingMovementMode::Group;
  // Run with the node's size (a canvas::Size) when a resize starts and when it completes; asked first.
  std::shared_ptr<ICommand> ResizeStartedCommand, ResizeCompletedCommand;

  // A resize as the grip drives it: Begin raises ResizeStarted and runs its command (nothing while CanResize is
  // false or a resize runs); To sets ActualSize from the size at the start plus the pointer's total move;
  // Complete raises ResizeCompleted and runs its command. UI thread only.
  void BeginResize();
  void ResizeTo(canvas::Vector totalChange);
  void CompleteResize();
  bool IsResizing() const { return resizing_; }

  QSizeF MinimumSize() const override { return {150, 30}; }
  double MinimumHeaderHeight() const override { return 30; }
  // Where the grip is drawn (node coordinates), empty while it is hidden. UI thread only.
  QRectF ResizeThumbRect() const;

protected:
  void PaintOverlay(QPainter& painter, bool simplified) override;
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
  bool canResize_ = true;
  canvas::Size actualSize_;
  bool resizing_ = false;
  canvas::Size resizeStart_;
  QPointF pressScene_;
  CachedPen gripPen_;
};

// A state node: its content inside a 10-unit ring of BorderBrush that shows HighlightBrush while the pointer is
// over it or a pending connection hovers it ("isOverElement"); the inner part padded 7,5,7,5, at least 30 × 30.
class StateNode : public GraphicsElement {
  Q_OBJECT

public:
  static constexpr double kRing = 10;
  static constexpr double kMinimumInner = 30;

  explicit StateNode(QGraphicsItem* parent = nullptr);
  const QBrush& HighlightBrush() const { return highlightBrush_.Get(); }
  void SetHighlightBrush(const BrushValue& value);
  const QBrush& BorderBrush() const { return borderBrush_.Get(); }
  void SetBorderBrush(const BrushValue& value);
  const QBrush& Background() const { return background_.Get(); }
  void SetBackground(const BrushValue& value);
  // The content: the content template's visual for the content object (none without a template). UI thread only.
  QObject* Content() const { return contentItem_; }
  void SetContent(QObject* value);
  const std::shared_ptr<const DataTemplate>& ContentTemplate() const { return contentTemplate_; }
  void SetContentTemplate(std::shared_ptr<const DataTemplate> value);
  // The visual inside the ring (owned). UI thread only.
  QGraphicsItem* ContentVisual() const { return content_; }
  void SetContentVisual(std::unique_ptr<QGraphicsItem> content);
  void InvalidateMeasure();
  bool IsHighlighted() const { return pointerOver_ || IsOverElement(); }
  // The inner part (inside the ring). UI thread only.
  QRectF InnerRect() const { return inner_; }

  QRectF boundingRect() const override { return {QPointF(), size_}; }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
  void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
  void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
  void OnIsOverElementChanged() override { update(); }

private:
  BrushValue highlightBrush_, borderBrush_, background_;
  QPointer<QObject> contentItem_;
  std::shared_ptr<const DataTemplate> contentTemplate_;
  QGraphicsItem* content_ = nullptr;  // child
  QSizeF size_;
  QRectF inner_;
  QPainterPath outer_, innerPath_;
  bool pointerOver_ = false;
};

// A relay point for connections: one connector framed by a transparent area 15 left and right, 5 above and below;
// the connector takes no focus and shows the arrow cursor, the frame the move cursor.
class KnotNode : public GraphicsElement {
  Q_OBJECT

public:
  explicit KnotNode(QGraphicsItem* parent = nullptr);
  canvas::Connector& Connector() const { return *connector_; }
  QRectF boundingRect() const override { return {0, 0, 44, 24}; }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
  canvas::Connector* connector_;  // child
  BrushValue background_;
};

// The container of one decorator at a graph location on the decorators panel.
class DecoratorContainer : public GraphicsElement, public IMeshlyCanvasItem {
  Q_OBJECT

public:
  static const RoutedEvent& LocationChangedEvent();

  // Takes the look of the decorator container theme. UI thread only.
  explicit DecoratorContainer(QObject* item = nullptr);
  QObject* DataContext() const override { return item_; }
  void SetContentVisual(std::unique_ptr<QGraphicsItem> visual);

  Point Location() const override { return location_; }
  // Raises LocationChanged and asks the panel to arrange. UI thread only.
  void SetLocation(Point value);
  // The content's size plus padding and border. UI thread only.
  Size DesiredSize() const override;
  canvas::Size ActualSize() const { return DesiredSize(); }

  // The border around the content, with corners rounded by 3: none of it is drawn by the default theme.
  const QBrush& Background() const { return background_.Get(); }
  void SetBackground(const BrushValue& value);
  const QBrush& BorderBrush() const { return borderBrush_.Get(); }
  void SetBorderBrush(const BrushValue& value);
  Thickness BorderThickness() const { return borderThickness_; }
  void SetBorderThickness(Thickness value);
  Thickness Padding() const { return padding_; }
  void SetPadding(Thickness value);
  // Puts every look property back to its default, then applies `theme`'s setters for them. UI thread only.
  void ApplyTheme(const ControlTheme& theme);
  // A content change that altered the content's size (the container re-lays its border). UI thread only.
  void InvalidateLayout();

  QRectF boundingRect() const override { return bounds_; }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
  QObject* item_;
  QGraphicsItem* visual_ = nullptr;  // child
  Point location_;
  BrushValue background_, borderBrush_;
  Thickness borderThickness_, padding_;
  QRectF bounds_;
  BorderPaths border_;
};

// The decorators layer: one DecoratorContainer per decorator (a decorator that is its own container is used
// as it is), holding the ItemTemplate's visual, on a MeshlyCanvas panel; every container undoes the viewport's
// scale about its top-left corner, so decorators keep their on-screen size at every zoom.
class DecoratorsControl : public GraphicsElement {
  Q_OBJECT

public:
  explicit DecoratorsControl(QGraphicsItem* parent = nullptr);
  ~DecoratorsControl() override;

  // The decorator items; a new source makes their containers (none for nullptr). UI thread only.
  const std::shared_ptr<IItemsList>& ItemsSource() const { return generator_->Source(); }
  void SetItemsSource(std::shared_ptr<IItemsList> value);
  // The visual of each new container. UI thread only.
  void SetItemTemplate(std::shared_ptr<const DataTemplate> value) { itemTemplate_ = std::move(value); }
  // The theme of every container in place of the decorator container theme (that one again for nullptr); the
  // containers there now take it at once. UI thread only.
  void SetItemContainerTheme(std::shared_ptr<const ControlTheme> value);
  // Outside an editor the zoom stays 1 and decorators are drawn unscaled. UI thread only.
  void SetViewportZoom(double zoom);

  MeshlyCanvas& Panel() const { return *panel_; }
  int Count() const { return generator_->Count(); }
  QGraphicsItem* ContainerFromIndex(int index) const { return generator_->ContainerFromIndex(index); }

  QRectF boundingRect() const override { return {}; }
  void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

private:
  MeshlyCanvas* panel_;  // child
  std::unique_ptr<ItemContainerGenerator> generator_;
  std::shared_ptr<const DataTemplate> itemTemplate_;
  std::shared_ptr<const ControlTheme> itemContainerTheme_;
  double zoom_ = 1;
};

}  // namespace quorb::canvas
