// Node cards and their measure-and-arrange step, labelled connectors, and decorator containers.
#include "editor-control/NodeControls.h"

#include "editor-control/ItemContainer.h"
#include "editor-control/QtInput.h"
#include "editor-control/VisualTree.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace quorb::canvas {
namespace {

// A plain grouping item for the connector columns.
class ColumnItem final : public QGraphicsItem {
public:
  explicit ColumnItem(QGraphicsItem* parent) : QGraphicsItem(parent) { setFlag(ItemHasNoContents); }
  QRectF boundingRect() const override { return {}; }
  void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
};

}  // namespace

// --- Labelled connectors --------------------------------------------------------------------------------

NodeConnector::NodeConnector(bool input, QGraphicsItem* parent) : Connector(parent), input_(input) {
  SetSize({kGlyphSize, kGlyphSize});
  Measure();
}

void NodeConnector::Measure() {
  prepareGeometryChange();
  const QFontMetricsF metrics(font_);
  label_ = header_.isEmpty() ? QSizeF() : metrics.size(Qt::TextSingleLine, header_);
  ascent_ = metrics.ascent();
  update();
}

void NodeConnector::SetHeader(QString value) {
  header_ = std::move(value);
  Measure();
}

void NodeConnector::SetFont(const QFont& value) {
  font_ = value;
  Measure();
}

void NodeConnector::SetOrientation(canvas::Orientation value) {
  orientation_ = value;
  Measure();
}

bool NodeConnector::HasPseudoClass(const std::string& name) const {
  if (name == ":vertical") return orientation_ == canvas::Orientation::Vertical;
  return Connector::HasPseudoClass(name);
}

void NodeConnector::SetFill(const QBrush& value) {
  fill_ = value;
  update();
}

void NodeConnector::SetForeground(const QBrush& value) {
  foreground_ = value;
  update();
}

QRectF NodeConnector::RowRect() const {
  const QRectF glyph(0, 0, kGlyphSize, kGlyphSize);
  if (label_.isEmpty()) {
    return glyph;
  }
  QRectF label;
  if (orientation_ == canvas::Orientation::Vertical) {
    label = QRectF(QPointF((kGlyphSize - label_.width()) / 2, kGlyphSize + kLabelGap), label_);
  } else if (input_) {
    label = QRectF(QPointF(kGlyphSize + kLabelGap, (kGlyphSize - label_.height()) / 2), label_);
  } else {
    label = QRectF(QPointF(-kLabelGap - label_.width(), (kGlyphSize - label_.height()) / 2), label_);
  }
  return glyph.united(label);
}

void NodeConnector::paint(QPainter* painter, const QStyleOptionGraphicsItem* /*option*/, QWidget* /*widget*/) {
  if (fill_.style() != Qt::NoBrush) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill_);
    painter->drawEllipse(QRectF(2, 2, kGlyphSize - 4, kGlyphSize - 4));
  }
  if (!label_.isEmpty() && foreground_.style() != Qt::NoBrush) {
    const QRectF row = RowRect();
    painter->setFont(font_);
    painter->setPen(QPen(foreground_, 1));
    const double x = orientation_ == canvas::Orientation::Vertical ? (kGlyphSize - label_.width()) / 2
                     : input_                                      ? kGlyphSize + kLabelGap
                                                                   : row.left();
    const double top = orientation_ == canvas::Orientation::Vertical ? kGlyphSize + kLabelGap
                                                                      : (kGlyphSize - label_.height()) / 2;
    painter->drawText(QPointF(x, top + ascent_), header_);
  }
}

// --- Node -----------------------------------------------------------------------------------------------

Node::Node(QGraphicsItem* parent) : GraphicsElement(parent) {
  inputHost_ = new ColumnItem(this);
  outputHost_ = new ColumnItem(this);
  inputs_ = std::make_unique<ItemContainerGenerator>(
      *inputHost_, [this](QObject* item) { return MakeConnector(true, item); },
      [](QObject* item) { return dynamic_cast<Connector*>(item) != nullptr; });
  outputs_ = std::make_unique<ItemContainerGenerator>(
      *outputHost_, [this](QObject* item) { return MakeConnector(false, item); },
      [](QObject* item) { return dynamic_cast<Connector*>(item) != nullptr; });
  inputs_->Changed.Connect([this](const CollectionChange&) { InvalidateMeasure(); });
  outputs_->Changed.Connect([this](const CollectionChange&) { InvalidateMeasure(); });
  InvalidateMeasure();
}

Node::~Node() {
  inputs_.reset();
  outputs_.reset();
}

std::unique_ptr<QGraphicsItem> Node::MakeConnector(bool input, QObject* item) const {
  const auto& connectorTemplate = input ? inputTemplate_ : outputTemplate_;
  if (connectorTemplate) {
    return connectorTemplate->Build(item);
  }
  std::unique_ptr<NodeConnector> connector;
  if (input) {
    connector = std::make_unique<NodeInput>();
  } else {
    connector = std::make_unique<NodeOutput>();
  }
  connector->SetDataContext(item);
  connector->SetFont(font_);
  return connector;
}

QGraphicsItem* Node::ConnectorAt(bool input, int index) const {
  return (input ? inputs_ : outputs_)->ContainerFromIndex(index);
}

void Node::SetHeader(const QVariant& value) {
  header_ = value;
  InvalidateMeasure();
}

void Node::SetFooter(const QVariant& value) {
  const bool was = HasFooter();
  footer_ = value;
  HasFooterChanged(was, HasFooter());
  InvalidateMeasure();
}

void Node::SetInput(std::shared_ptr<IItemsList> items) { inputs_->SetSource(std::move(items)); }

void Node::SetOutput(std::shared_ptr<IItemsList> items) { outputs_->SetSource(std::move(items)); }

void Node::SetContent(std::unique_ptr<QGraphicsItem> content) {
  delete content_;
  content_ = content.release();
  if (content_) {
    content_->setParentItem(this);
  }
  InvalidateMeasure();
}

void Node::SetHeaderBrush(const QBrush& value) {
  headerBrush_ = value;
  update();
}

void Node::SetContentBrush(const QBrush& value) {
  contentBrush_ = value;
  update();
}

void Node::SetFooterBrush(const QBrush& value) {
  footerBrush_ = value;
  update();
}

void Node::SetForeground(const QBrush& value) {
  foreground_ = value;
  update();
}

void Node::SetFont(const QFont& value) {
  font_ = value;
  InvalidateMeasure();
}

void Node::InvalidateMeasure() {
  if (measuring_ || !inputs_ || !outputs_) {
    return;
  }
  measuring_ = true;
  const QFontMetricsF metrics(font_);
  const double pad = kPadding;
  const double textHeight = metrics.height();
  const double headerWidth = header_.isNull() ? 0 : metrics.horizontalAdvance(header_.toString()) + 2 * pad;
  const double headerHeight = header_.isNull() ? 0 : textHeight + 2 * pad;
  const double footerHeight = footer_.isNull() ? 0 : textHeight + 2 * pad;

  // Measure: each column stacks its connectors' rows.
  const auto measureColumn = [&](const ItemContainerGenerator& column, double& width, double& height) {
    width = height = 0;
    for (int i = 0; i < column.Count(); ++i) {
      if (QGraphicsItem* item = column.ContainerFromIndex(i)) {
        const QRectF row = item->boundingRect();
        width = std::max(width, row.width());
        height += row.height() + (height > 0 ? pad : 0);
      }
    }
  };
  double inWidth = 0, inHeight = 0, outWidth = 0, outHeight = 0;
  measureColumn(*inputs_, inWidth, inHeight);
  measureColumn(*outputs_, outWidth, outHeight);
  const QRectF content = content_ ? content_->boundingRect() | content_->childrenBoundingRect() : QRectF();
  const double bodyWidth = pad + inWidth + (inWidth > 0 ? pad : 0) + content.width() +
                           (outWidth > 0 ? pad : 0) + outWidth + pad;
  const double width = std::max(bodyWidth, headerWidth);
  const double bodyHeight = std::max({inHeight, content.height(), outHeight}) + 2 * pad;

  // Arrange.
  headerRect_ = QRectF(0, 0, width, headerHeight);
  headerText_ = QPointF(pad, pad + metrics.ascent());
  const auto arrangeColumn = [&](const ItemContainerGenerator& column, bool input) {
    double y = headerHeight + pad;
    for (int i = 0; i < column.Count(); ++i) {
      QGraphicsItem* item = column.ContainerFromIndex(i);
      if (!item) continue;
      const QRectF row = item->boundingRect();
      const double x = input ? pad - row.left() : width - pad - row.right();
      item->setPos(x, y - row.top());
      y += row.height() + pad;
      if (auto* connector = dynamic_cast<Connector*>(item)) {
        connector->InvalidateAnchor();
      }
    }
  };
  arrangeColumn(*inputs_, true);
  arrangeColumn(*outputs_, false);
  if (content_) {
    content_->setPos(pad + inWidth + (inWidth > 0 ? pad : 0) - content.left(), headerHeight + pad - content.top());
  }
  footerRect_ = QRectF(0, headerHeight + bodyHeight, width, footerHeight);
  footerText_ = QPointF(pad, footerRect_.top() + pad + metrics.ascent());
  const QSizeF size(width, headerHeight + bodyHeight + footerHeight);
  if (size != size_) {
    prepareGeometryChange();
    size_ = size;
  }
  update();
  measuring_ = false;
  if (auto* container = GetParentOfType<ItemContainer>(this)) {
    container->InvalidateMeasure();
  }
}

void Node::paint(QPainter* painter, const QStyleOptionGraphicsItem* /*option*/, QWidget* /*widget*/) {
  painter->setPen(Qt::NoPen);
  const QRectF body(0, headerRect_.bottom(), size_.width(), footerRect_.top() - headerRect_.bottom());
  painter->fillRect(body, contentBrush_);
  if (!header_.isNull()) painter->fillRect(headerRect_, headerBrush_);
  if (!footer_.isNull()) painter->fillRect(footerRect_, footerBrush_);
  if (foreground_.style() == Qt::NoBrush) {
    return;
  }
  painter->setFont(font_);
  painter->setPen(QPen(foreground_, 1));
  if (header_.typeId() == QMetaType::QString) painter->drawText(headerText_, header_.toString());
  if (footer_.typeId() == QMetaType::QString) painter->drawText(footerText_, footer_.toString());
}

// --- Decorators -----------------------------------------------------------------------------------------

const RoutedEvent& DecoratorContainer::LocationChangedEvent() {
  static const RoutedEvent event{"LocationChanged", RoutingStrategy::Bubble};
  return event;
}

void DecoratorContainer::SetContentVisual(std::unique_ptr<QGraphicsItem> visual) {
  delete visual_;
  visual_ = visual.release();
  if (visual_) {
    visual_->setParentItem(this);
  }
}

void DecoratorContainer::SetLocation(Point value) {
  if (value == location_) {
    return;
  }
  location_ = value;
  RoutedEventArgs args;
  RaiseEvent(LocationChangedEvent(), args);
  if (auto* panel = dynamic_cast<MeshlyCanvas*>(parentItem())) {
    panel->InvalidateArrange();
  }
}

Size DecoratorContainer::DesiredSize() const {
  if (!visual_) {
    return {};
  }
  const QRectF bounds = visual_->boundingRect() | visual_->childrenBoundingRect();
  return {std::max(0.0, bounds.right()), std::max(0.0, bounds.bottom())};
}

}  // namespace quorb::canvas
