// Ready-made item content: the node card with its input and output connector columns, the labelled
// connectors, the grouping and state nodes (properties only), and the decorators' containers.
#pragma once

#include "editor-control/Connector.h"
#include "editor-control/ItemContainerGenerator.h"
#include "editor-control/MeshlyCanvas.h"
#include "editor-control/Templates.h"

#include <QBrush>
#include <QFont>
#include <QVariant>

#include <memory>

namespace quorb::canvas {

// A connector with a label: the glyph (the connector part) sits at the item's origin, the label beside it —
// after it for an input, before it for an output — or below it with a vertical orientation.
class NodeConnector : public Connector {
  Q_OBJECT

public:
  static constexpr double kGlyphSize = 14;
  static constexpr double kLabelGap = 4;

  QString Header() const { return header_; }
  void SetHeader(QString value);
  const QFont& Font() const { return font_; }
  void SetFont(const QFont& value);
  canvas::Orientation Orientation() const { return orientation_; }
  // Shown as ":vertical". UI thread only.
  void SetOrientation(canvas::Orientation value);
  bool HasPseudoClass(const std::string& name) const;
  const QBrush& Fill() const { return fill_; }
  void SetFill(const QBrush& value);
  const QBrush& Foreground() const { return foreground_; }
  void SetForeground(const QBrush& value);

  // The whole row (glyph and label) relative to the glyph's origin. UI thread only.
  QRectF RowRect() const;
  QRectF boundingRect() const override { return RowRect(); }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
  NodeConnector(bool input, QGraphicsItem* parent);

private:
  void Measure();

  bool input_;
  QString header_;
  QFont font_;
  canvas::Orientation orientation_ = canvas::Orientation::Horizontal;
  QBrush fill_{Qt::NoBrush};
  QBrush foreground_{Qt::NoBrush};
  QSizeF label_;
  double ascent_ = 0;
};

class NodeInput : public NodeConnector {
  Q_OBJECT
public:
  explicit NodeInput(QGraphicsItem* parent = nullptr) : NodeConnector(true, parent) {}
};

class NodeOutput : public NodeConnector {
  Q_OBJECT
public:
  explicit NodeOutput(QGraphicsItem* parent = nullptr) : NodeConnector(false, parent) {}
};

// A card: header on top, then the input column, the content and the output column side by side, then the
// footer. Its size is measured from what it holds, so a container and the connectors' anchors follow it.
class Node : public GraphicsElement {
  Q_OBJECT

public:
  static constexpr double kPadding = 6;

  explicit Node(QGraphicsItem* parent = nullptr);
  ~Node() override;

  // A header of any value (an empty text too) shows ":has-header"; a text header is drawn. UI thread only.
  const QVariant& Header() const { return header_; }
  void SetHeader(const QVariant& value);
  const QVariant& Footer() const { return footer_; }
  // Raises HasFooterChanged(old, new) on every change. UI thread only.
  void SetFooter(const QVariant& value);
  bool HasFooter() const { return !footer_.isNull(); }
  Signal<bool, bool> HasFooterChanged;
  bool HasPseudoClass(const std::string& name) const { return name == ":has-header" && !header_.isNull(); }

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

  const QBrush& HeaderBrush() const { return headerBrush_; }
  void SetHeaderBrush(const QBrush& value);
  const QBrush& ContentBrush() const { return contentBrush_; }
  void SetContentBrush(const QBrush& value);
  const QBrush& FooterBrush() const { return footerBrush_; }
  void SetFooterBrush(const QBrush& value);
  const QFont& Font() const { return font_; }
  void SetFont(const QFont& value);
  // The brush of the header and footer texts (none: no text is drawn).
  const QBrush& Foreground() const { return foreground_; }
  void SetForeground(const QBrush& value);

  // Lays the parts out again and tells the enclosing item container its new size. UI thread only.
  void InvalidateMeasure();
  QSizeF Size() const { return size_; }
  // The header band, the body between the columns, the footer band (node coordinates).
  QRectF HeaderRect() const { return headerRect_; }
  QRectF FooterRect() const { return footerRect_; }

  QRectF boundingRect() const override { return {QPointF(), size_}; }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
  std::unique_ptr<QGraphicsItem> MakeConnector(bool input, QObject* item) const;

  QVariant header_, footer_;
  std::shared_ptr<const DataTemplate> inputTemplate_, outputTemplate_;
  QGraphicsItem* inputHost_;   // child
  QGraphicsItem* outputHost_;  // child
  std::unique_ptr<ItemContainerGenerator> inputs_, outputs_;
  QGraphicsItem* content_ = nullptr;  // child
  QBrush headerBrush_{Qt::NoBrush}, contentBrush_{Qt::NoBrush}, footerBrush_{Qt::NoBrush}, foreground_{Qt::NoBrush};
  QFont font_;
  QSizeF size_;
  QPointF headerText_, footerText_;
  QRectF headerRect_, footerRect_;
  bool measuring_ = false;
};

enum class GroupingMovementMode { Group = 0, Self = 1 };

// A node that groups others; only its properties exist here.
class GroupingNode : public Node {
  Q_OBJECT

public:
  explicit GroupingNode(QGraphicsItem* parent = nullptr) : Node(parent) { setZValue(-1); }
  bool CanResize = true;
  canvas::Size ActualSize;
  GroupingMovementMode MovementMode = GroupingMovementMode::Group;
  std::shared_ptr<ICommand> ResizeStartedCommand, ResizeCompletedCommand;
};

// A round state node; only its properties exist here.
class StateNode : public GraphicsElement {
  Q_OBJECT

public:
  using GraphicsElement::GraphicsElement;
  QBrush HighlightBrush{Qt::NoBrush};
  QRectF boundingRect() const override { return {}; }
  void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
};

// The container of one decorator at a graph location on the decorators panel.
class DecoratorContainer : public GraphicsElement, public IMeshlyCanvasItem {
  Q_OBJECT

public:
  static const RoutedEvent& LocationChangedEvent();

  explicit DecoratorContainer(QObject* item = nullptr) : item_(item) {}
  QObject* DataContext() const override { return item_; }
  void SetContentVisual(std::unique_ptr<QGraphicsItem> visual);

  Point Location() const override { return location_; }
  // Raises LocationChanged and asks the panel to arrange. UI thread only.
  void SetLocation(Point value);
  Size DesiredSize() const override;
  canvas::Size ActualSize() const { return DesiredSize(); }

  QRectF boundingRect() const override { return {}; }
  void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

private:
  QObject* item_;
  QGraphicsItem* visual_ = nullptr;  // child
  Point location_;
};

}  // namespace quorb::canvas
