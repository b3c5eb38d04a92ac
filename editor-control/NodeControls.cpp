// Node cards and their measure-and-arrange step, labelled connectors, and decorator containers.
#include "editor-control/NodeControls.h"

#include "editor-control/ItemContainer.h"
#include "editor-control/QtInput.h"
#include "editor-control/SolidFill.h"
#include "editor-control/VisualTree.h"

#include <QFontMetricsF>
#include <QHash>
#include <QGraphicsSceneMouseEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <algorithm>

namespace quorb::canvas {
namespace {

// A plain grouping item for the connector columns.
class ColumnItem final : public PlainItem {
public:
  // The column exists to parent its connectors, so SetSimplified can hide or show a whole side
  // with one call. It draws nothing and reports empty bounds; its children have their own bounds.
  explicit ColumnItem(QGraphicsItem* parent) : PlainItem(parent) { setFlag(ItemHasNoContents); }
  QRectF boundingRect() const override { return {}; }
  void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
};

// A connector label's size and prepared layout for one font and text.
struct MeasuredLabel {
  QSizeF Size;
  QStaticText Text;
};

// The label of `text` in `font`, from a small cache of the labels seen last. UI thread only.
const MeasuredLabel& MeasureLabel(const QFont& font, const QString& text) {
  // The returned reference points into this hash, and a later call may clear or rearrange it.
  // Callers must copy what they need before measuring another label, as NodeConnector::Measure
  // does.
  static QHash<QString, MeasuredLabel> cache;
  QString key = font.key();
  // The separator keeps the font key and the text from running together, so two different pairs do
  // not end up sharing one key.
  key += QChar(0x1F);
  key += text;
  if (const auto found = cache.constFind(key); found != cache.cend()) return *found;
  // The cache is emptied whole once it holds 512 labels, which bounds its memory without tracking
  // use. Layouts already handed to connectors survive, because each connector keeps its own
  // implicitly shared copy.
  if (cache.size() >= 512) cache.clear();
  MeasuredLabel label;
  // Empty text gets a zero size rather than a line height, so the row shrinks to the glyph's
  // thickness and paint skips the label through label_.isEmpty().
  label.Size = text.isEmpty() ? QSizeF(0, 0) : QFontMetricsF(font).size(Qt::TextSingleLine, text);
  label.Text = QStaticText(text);
  label.Text.setTextFormat(Qt::PlainText);
  label.Text.setPerformanceHint(QStaticText::AggressiveCaching);
  // Prepared with the same font that paint sets on the painter, so that drawing can use this
  // layout instead of building one.
  label.Text.prepare(QTransform(), font);
  return *cache.insert(key, std::move(label));
}

}  // namespace

// --- Labelled connectors --------------------------------------------------------------------------------

NodeConnector::NodeConnector(bool input, QGraphicsItem* parent) : Connector(parent), input_(input) {
  // The type name selects the theme keys: an input reads "NodeInput.ForegroundBrush", an output
  // "NodeOutput.ForegroundBrush", and likewise for the background and border.
  const char* type = input ? "NodeInput" : "NodeOutput";
  const std::string t(type);
  foreground_ = ThemeBrush(t + ".ForegroundBrush");
  background_ = ThemeBrush(t + ".BackgroundBrush");
  SetBorderBrush(ThemeBrush(t + ".BorderBrush"));
  // The connector's own size is the glyph alone. The label and padding extend beyond it through
  // row_, which Measure computes.
  SetSize({kGlyphSize, kGlyphSize});
  Measure();
}

NodeInput::NodeInput(QGraphicsItem* parent) : NodeConnector(true, parent) {}

NodeOutput::NodeOutput(QGraphicsItem* parent) : NodeConnector(false, parent) {}

Thickness NodeConnector::Padding() const {
  // A vertical output keeps the horizontal padding.
  if (input_ && orientation_ == canvas::Orientation::Vertical) return Thickness{2, 4, 2, 4};
  return Thickness{4, 2, 4, 2};
}

// Works in coordinates where the glyph's top-left corner is the origin in each of the four
// layouts. The label and row_ are placed around it, so row_ usually starts at negative
// coordinates, and Node::InvalidateMeasure allows for that when it stacks the rows. Whatever
// changes the text, font or orientation must come through here.
void NodeConnector::Measure() {
  // The scene has to hear of the change before row_ is replaced, while the old area can still be
  // read.
  prepareGeometryChange();
  // Laid out once here; paint only draws the cached layout. The same few labels recur on thousands of
  // connectors: each is measured and laid out once and the (implicitly shared) layout reused.
  const MeasuredLabel& label = MeasureLabel(font_, header_);
  label_ = label.Size;
  labelText_ = label.Text;
  const Thickness pad = Padding();
  const double g = kGlyphSize;
  if (orientation_ == canvas::Orientation::Vertical) {
    // Stacked: an input's glyph above its label, an output's below.
    const double w = std::max(g, label_.width());
    // Centres the wider of glyph and label on the glyph. With a glyph of 14 and a label of 40,
    // left is -13 and the label starts there; with a label of 10, left is 0 and the label starts
    // at 2.
    const double left = -(w - g) / 2;
    const double labelX = left + (w - label_.width()) / 2;
    if (input_) {
      labelAt_ = QPointF(labelX, g + kLabelGap);
      row_ = QRectF(left - pad.Left, -pad.Top, w + pad.Left + pad.Right, pad.Top + g + kLabelGap + label_.height() + pad.Bottom);
    } else {
      // Negative, since the label lies above the origin. The row then runs from top - pad.Top down
      // to g + pad.Bottom, which is why its height subtracts top.
      const double top = -kLabelGap - label_.height();
      labelAt_ = QPointF(labelX, top);
      row_ = QRectF(left - pad.Left, top - pad.Top, w + pad.Left + pad.Right, pad.Top - top + g + pad.Bottom);
    }
  } else {
    const double h = std::max(g, label_.height());
    // The same centring, vertically. With a glyph of 14 and a label 16 high, top and labelY are
    // both -1, and with padding of 2 the input's row runs from -3 to 17, 20 high.
    const double top = -(h - g) / 2;
    const double labelY = top + (h - label_.height()) / 2;
    if (input_) {
      labelAt_ = QPointF(g + kLabelGap, labelY);
      row_ = QRectF(-pad.Left, top - pad.Top, pad.Left + g + kLabelGap + label_.width() + pad.Right, h + pad.Top + pad.Bottom);
    } else {
      // The label ends kLabelGap before the glyph, so the glyph sits at the row's right end and
      // outputs line up along the node's right edge whatever their label lengths.
      labelAt_ = QPointF(-kLabelGap - label_.width(), labelY);
      row_ = QRectF(-kLabelGap - label_.width() - pad.Left, top - pad.Top,
                    pad.Left + label_.width() + kLabelGap + g + pad.Right, h + pad.Top + pad.Bottom);
    }
  }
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

// Answers the two states kept here and leaves other names to the base class.
bool NodeConnector::HasPseudoClass(const std::string& name) const {
  if (name == ":vertical") return orientation_ == canvas::Orientation::Vertical;
  if (name == ":pointerover") return pointerOver_;
  return Connector::HasPseudoClass(name);
}

void NodeConnector::SetFill(const BrushValue& value) {
  fill_ = value;
  update();
}

void NodeConnector::SetForeground(const BrushValue& value) {
  foreground_ = value;
  update();
}

void NodeConnector::SetBackground(const BrushValue& value) {
  background_ = value;
  update();
}

// Takes effect at once: the old visual is deleted and a new one is built from the current data
// context. A null template, or one that builds nothing, leaves connectorVisual_ null, and paint
// goes back to drawing the ring.
void NodeConnector::SetConnectorTemplate(std::shared_ptr<const DataTemplate> value) {
  connectorTemplate_ = std::move(value);
  delete connectorVisual_;
  connectorVisual_ = nullptr;
  if (connectorTemplate_) {
    if (std::unique_ptr<QGraphicsItem> visual = connectorTemplate_->Build(DataContext(), this)) {
      // Ownership moves from the unique_ptr to the parent item, which deletes its children. The
      // raw pointer is kept for replacing the visual and for the test in paint.
      connectorVisual_ = visual.release();
      connectorVisual_->setParentItem(this);
    }
  }
  update();
}

void NodeConnector::hoverEnterEvent(QGraphicsSceneHoverEvent* event) {
  Connector::hoverEnterEvent(event);
  // This flag answers ":pointerover". The ring's fill in paint depends on IsOverElement() instead,
  // which reports its own changes through OnIsOverElementChanged.
  pointerOver_ = true;
  update();
}

void NodeConnector::hoverLeaveEvent(QGraphicsSceneHoverEvent* event) {
  Connector::hoverLeaveEvent(event);
  pointerOver_ = false;
  update();
}

void NodeConnector::OnIsOverElementChanged() { update(); }

// Rebuilds the highlight brush when the border colour or the row has changed since the last call;
// otherwise the cached one stands. It is called from paint, so the cached members are changed from
// a const method.
void NodeConnector::UpdateBand() const {
  // BorderBrush faded along the row: alpha 0x22 at the ends, 0x88 from 30 % to 70 %.
  const QColor base = BorderBrush().color();
  // The style test covers the first call, when band_ is still an empty brush and the stored colour
  // and row mean nothing.
  if (bandColor_ == base && bandRow_ == row_ && band_.style() != Qt::NoBrush) {
    return;
  }
  bandColor_ = base;
  bandRow_ = row_;
  const auto faded = [&base](int alpha) {
    QColor c = base;
    // Scales the brush's own alpha rather than replacing it. 0x88 is 136 of 255, about 0.53, so an
    // opaque colour becomes 0.53 and a half-transparent one about 0.27.
    c.setAlphaF(base.alphaF() * alpha / 255.0);
    return c;
  };
  const bool vertical = orientation_ == canvas::Orientation::Vertical;
  // The gradient follows the connector's orientation: top to bottom for a vertical one, left to
  // right otherwise.
  QLinearGradient gradient(row_.topLeft(), vertical ? row_.bottomLeft() : row_.topRight());
  gradient.setColorAt(0, faded(0x22));
  gradient.setColorAt(0.3, faded(0x88));
  gradient.setColorAt(0.7, faded(0x88));
  gradient.setColorAt(1, faded(0x22));
  band_ = QBrush(gradient);
}

void NodeConnector::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* /*widget*/) {
  painter->fillRect(row_, Background());
  if (IsHighlighted()) {
    UpdateBand();
    painter->fillRect(row_, band_);
  }
  // The ring: stroke 2 inside the 14 × 14 part, filled with the same brush while connected or hovered; a
  // connector template's visual stands in for it.
  if (!connectorVisual_) {
    const QRectF glyph(0, 0, kGlyphSize, kGlyphSize);
    painter->setPen(Qt::NoPen);
    // A fill set explicitly wins and shows even on an idle, unconnected connector. Without one,
    // the inside is filled with the border brush while connected or hovered, and is otherwise left
    // open.
    if (!fill_.IsNone()) {
      painter->setBrush(Fill());
      painter->drawEllipse(glyph);
    } else if (IsConnected() || IsOverElement()) {
      painter->setBrush(BorderBrush());
      painter->drawEllipse(glyph);
    }
    painter->setBrush(Qt::NoBrush);
    painter->setPen(RingPen());
    // The pen is centred on the outline, so a stroke of 2 on a circle inset by 1 has its outer
    // edge exactly on the glyph's bounds: a circle 12 across plus 1 on each side gives 14.
    painter->drawEllipse(glyph.adjusted(1, 1, -1, -1));
  }
  if (label_.isEmpty() || foreground_.IsNone()) {
    return;
  }
  // Without a style option the scale is taken as 1, so the label is judged at its natural height.
  const double lod = option ? option->levelOfDetailFromTransform(painter->worldTransform()) : 1.0;
  // Compares the height on screen, not in the scene: a label 16 high at a scale of 0.25 counts as
  // 4. Below the limit the text is skipped, which saves most when many nodes are in view.
  if (lod * label_.height() < Node::MinReadableTextHeight) {
    return;
  }
  painter->setFont(font_);
  painter->setPen(labelPen_.Get(Foreground(), 1));
  painter->drawStaticText(labelAt_, labelText_);
}

// --- Node -----------------------------------------------------------------------------------------------

Node::Node(QGraphicsItem* parent) : GraphicsElement(parent) {
  UsePalette("Node");
  inputHost_ = new ColumnItem(this);
  outputHost_ = new ColumnItem(this);
  // Each generator turns the items of its list into connectors parented to its column. The first
  // function builds a connector for a data item; the second recognises an item that already is a
  // Connector and can serve as its own container.
  inputs_ = std::make_unique<ItemContainerGenerator>(
      *inputHost_, [this](QObject* item) { return MakeConnector(true, item); },
      [](QObject* item) { return dynamic_cast<Connector*>(item) != nullptr; });
  outputs_ = std::make_unique<ItemContainerGenerator>(
      *outputHost_, [this](QObject* item) { return MakeConnector(false, item); },
      [](QObject* item) { return dynamic_cast<Connector*>(item) != nullptr; });
  // Adding or removing connectors changes the column sizes, so the generators' change signals lead
  // straight to a new measure.
  inputs_->Changed.Connect([this](const CollectionChange&) { InvalidateMeasure(); });
  outputs_->Changed.Connect([this](const CollectionChange&) { InvalidateMeasure(); });
  // The first complete measure. Earlier calls would have returned at once, since InvalidateMeasure
  // needs both generators.
  InvalidateMeasure();
}

Node::~Node() {
  // The generators refer to the column items, which the base class destroys as children
  // afterwards, so they must go first. Once a pointer is null, InvalidateMeasure returns early,
  // and a change signal during teardown does not start a layout.
  inputs_.reset();
  outputs_.reset();
}

// Replaces the whole set of theme brushes. A derived constructor calls it again with its own type
// name, after Node's constructor has loaded the "Node" set, and so overrides it.
void Node::UsePalette(const char* type) {
  const std::string t(type);
  background_ = ThemeBrush(t + ".BackgroundBrush");
  headerBrush_ = ThemeBrush(t + ".HeaderBrush");
  themeForeground_ = ThemeBrush(t + ".ForegroundBrush");
  if (t == "Node") {
    contentBrush_ = ThemeBrush("Node.ContentBrush");
    footerBrush_ = ThemeBrush("Node.FooterBrush");
    themeHeaderForeground_ = ThemeBrush("Node.HeaderForegroundBrush");
  } else {
    // A grouping node's body is its background; it has no footer colour of its own.
    contentBrush_ = BrushValue();
    footerBrush_ = ThemeBrush(t + ".HeaderBrush");
    themeHeaderForeground_ = themeForeground_;
  }
  update();
}

// Called by the generators for each new connector. A template replaces the default connector
// entirely: the node's font and the data context set below apply to the built-in kind, while a
// template receives the item through Build.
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
  // A null value removes the strip. A value that is neither a string nor shown by a template still
  // gets a strip, but with no text in it.
  header_ = value;
  hasHeader_ = !header_.isNull();
  RebuildStripVisual(true);
}

void Node::SetFooter(const QVariant& value) {
  // Read before footer_ is replaced, so that the notification can carry both the old and the new
  // state.
  const bool was = HasFooter();
  footer_ = value;
  hasFooter_ = !footer_.isNull();
  HasFooterChanged(was, HasFooter());
  RebuildStripVisual(false);
}

void Node::SetHeaderTemplate(std::shared_ptr<const DataTemplate> value) {
  headerTemplate_ = std::move(value);
  RebuildStripVisual(true);
}

void Node::SetFooterTemplate(std::shared_ptr<const DataTemplate> value) {
  footerTemplate_ = std::move(value);
  RebuildStripVisual(false);
}

// Serves both strips: the references below pick the header's or the footer's members, so the two
// follow the same rules. The measure at the end must come after the visual is replaced, because
// the presence of a visual decides whether the strip is sized by it or by text.
void Node::RebuildStripVisual(bool header) {
  QGraphicsItem*& visual = header ? headerVisual_ : footerVisual_;
  const std::shared_ptr<const DataTemplate>& stripTemplate = header ? headerTemplate_ : footerTemplate_;
  const QVariant& value = header ? header_ : footer_;
  delete visual;
  // Cleared before building, so the pointer does not dangle if there is no template, no value, or
  // Build returns nothing.
  visual = nullptr;
  if (stripTemplate && !value.isNull()) {
    // Templates take a QObject. A plain value such as a string does not convert, so its template
    // is built with null data.
    QObject* data = value.canConvert<QObject*>() ? value.value<QObject*>() : nullptr;
    if (std::unique_ptr<QGraphicsItem> built = stripTemplate->Build(data, this)) {
      visual = built.release();
      visual->setParentItem(this);
      // A visual built while the node is zoomed out must start hidden, because SetSimplified acts
      // only on a change and would not hide it later.
      visual->setVisible(!simplified_);
    }
  }
  InvalidateMeasure();
}

void Node::SetHeaderContainerStyle(Theme value) {
  headerContainerStyle_ = std::move(value);
  InvalidateMeasure();
}

void Node::SetFooterContainerStyle(Theme value) {
  footerContainerStyle_ = std::move(value);
  InvalidateMeasure();
}

void Node::SetContentContainerStyle(Theme value) {
  contentContainerStyle_ = std::move(value);
  // Reset first, so a style without a Background setter, or no style at all, does not keep the
  // previous style's colour. The style's padding is not stored here; InvalidateMeasure reads it on
  // each run.
  contentContainerBackground_ = BrushValue();
  if (contentContainerStyle_) {
    if (const QVariant background = FindSetter(*contentContainerStyle_, "Background"); background.isValid()) {
      contentContainerBackground_ = BrushSetter(background);
    }
  }
  InvalidateMeasure();
}

void Node::SetExplicitSize(std::optional<QSizeF> size) {
  // An empty optional returns the node to the size its parts ask for.
  explicitSize_ = size;
  InvalidateMeasure();
}

void Node::SetInput(std::shared_ptr<IItemsList> items) { inputs_->SetSource(std::move(items)); }

void Node::SetOutput(std::shared_ptr<IItemsList> items) { outputs_->SetSource(std::move(items)); }

void Node::SetContent(std::unique_ptr<QGraphicsItem> content) {
  // The node owns its content. Deleting the old item also takes it out of the scene, and passing
  // null leaves the node without content.
  delete content_;
  content_ = content.release();
  if (content_) {
    content_->setParentItem(this);
  }
  InvalidateMeasure();
}

void Node::SetBackground(const BrushValue& value) {
  background_ = value;
  update();
}

void Node::SetHeaderBrush(const BrushValue& value) {
  headerBrush_ = value;
  update();
}

void Node::SetContentBrush(const BrushValue& value) {
  contentBrush_ = value;
  update();
}

void Node::SetFooterBrush(const BrushValue& value) {
  footerBrush_ = value;
  update();
}

const QBrush& Node::Foreground() const {
  // An explicit brush wins. One that refers to a resource counts as explicit even while it
  // resolves to nothing, so the theme colours do not step in for it.
  if (!foreground_.IsNone() || foreground_.IsResource()) return foreground_.Get();
  return header_.isNull() ? themeForeground_.Get() : themeHeaderForeground_.Get();
}

void Node::SetForeground(const BrushValue& value) {
  foreground_ = value;
  update();
}

void Node::SetFont(const QFont& value) {
  font_ = value;
  InvalidateMeasure();
}

void Node::SetSimplified(bool value) {
  if (value == simplified_) {
    return;
  }
  // Only visibility and painting change. The measured size and the connector positions stay as
  // they are, so crossing the zoom threshold does not move anything.
  simplified_ = value;
  // Zoomed out, the rows are a few pixels high: the card alone stands for them.
  inputHost_->setVisible(!value);
  outputHost_->setVisible(!value);
  if (headerVisual_) headerVisual_->setVisible(!value);
  if (footerVisual_) footerVisual_->setVisible(!value);
  update();
}

// Measures and arranges in one synchronous pass, despite its name: when it returns, size_, the
// strip rectangles, the paths and the connector positions are up to date. The order matters:
// column and strip sizes give the width, the width places the outputs, and the final size shapes
// the card.
void Node::InvalidateMeasure() {
  // Placing children can lead back here, and measuring_ stops that recursion. The null tests cover
  // calls made during construction and destruction, when a generator is absent.
  if (measuring_ || !inputs_ || !outputs_) {
    return;
  }
  measuring_ = true;
  const QFontMetricsF metrics(font_);
  textHeight_ = metrics.height();
  const bool hasHeader = !header_.isNull();
  // A strip shown by its template's visual draws no text.
  const QString headerString =
      !headerVisual_ && header_.typeId() == QMetaType::QString ? header_.toString() : QString();
  const QString footerString =
      !footerVisual_ && footer_.typeId() == QMetaType::QString ? footer_.toString() : QString();
  const auto layout = [this](const QString& text) {
    QStaticText laidOut(text);
    laidOut.setTextFormat(Qt::PlainText);
    laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
    laidOut.prepare(QTransform(), font_);
    return laidOut;
  };
  headerString_ = layout(headerString);
  footerString_ = layout(footerString);
  const auto padding = [](const Theme& style, Thickness fallback) {
    // A missing style and a style without a Padding setter both give the fallback: the standard
    // strip padding for the header and footer, zero for the body.
    return style ? ThicknessSetter(FindSetter(*style, "Padding")).value_or(fallback) : fallback;
  };
  const Thickness stripPadding{kStripPaddingX, kStripPaddingY, kStripPaddingX, kStripPaddingY};
  const Thickness hp = padding(headerContainerStyle_, stripPadding);
  const Thickness fp = padding(footerContainerStyle_, stripPadding);
  const Thickness cp = padding(contentContainerStyle_, Thickness{});
  // A strip's content: its template's visual, else its text (one line high even when empty).
  const auto stripContent = [&](QGraphicsItem* visual, const QString& text) {
    if (visual) {
      // The children's bounds are included because a template's root may be a bare grouping item
      // with no extent of its own.
      const QRectF bounds = visual->boundingRect() | visual->childrenBoundingRect();
      return bounds.size();
    }
    return QSizeF(metrics.horizontalAdvance(text), textHeight_);
  };
  const QSizeF headerContent = stripContent(headerVisual_, headerString);
  const QSizeF footerContent = stripContent(footerVisual_, footerString);
  const double headerWidth = hasHeader ? headerContent.width() + hp.Left + hp.Right : 0;
  const double headerHeight =
      hasHeader ? std::max(headerContent.height() + hp.Top + hp.Bottom, MinimumHeaderHeight()) : 0;
  const double footerWidth = HasFooter() ? footerContent.width() + fp.Left + fp.Right : 0;
  const double footerHeight = HasFooter() ? footerContent.height() + fp.Top + fp.Bottom : 0;

  // Measure: each column stacks its connectors' rows.
  const auto measureColumn = [&](const ItemContainerGenerator& column, double& width, double& height) {
    width = height = 0;
    for (int i = 0; i < column.Count(); ++i) {
      if (QGraphicsItem* item = column.ContainerFromIndex(i)) {
        const QRectF row = item->boundingRect();
        width = std::max(width, row.width());
        // Rows stack by height while the widest sets the column's width: rows of 60 × 20 and 80 ×
        // 18 give 80 × 38.
        height += row.height();
      }
    }
  };
  double inWidth = 0, inHeight = 0, outWidth = 0, outHeight = 0;
  measureColumn(*inputs_, inWidth, inHeight);
  measureColumn(*outputs_, outWidth, outHeight);
  const QRectF content = content_ ? content_->boundingRect() | content_->childrenBoundingRect() : QRectF();
  const QSizeF minimum = MinimumSize();
  // Both gaps are counted even when there is no content or a column is empty. With no padding and
  // widths of 60, 100 and 50, the body needs 210 plus two gaps.
  const double bodyWidth = cp.Left + inWidth + kContentSpacing + content.width() + kContentSpacing + outWidth + cp.Right;
  double width = std::max({bodyWidth, headerWidth, footerWidth, minimum.width()});
  // The minimum height applies to the whole card, so the body has to reach only what the strips
  // leave: with a minimum of 100, a header of 30 and a footer of 20, at least 50.
  double bodyHeight = std::max({cp.Top + std::max({inHeight, content.height(), outHeight}) + cp.Bottom,
                                minimum.height() - headerHeight - footerHeight});
  if (explicitSize_) {
    // A size set from outside wins over what the parts ask for (not below the minimum).
    width = std::max(explicitSize_->width(), minimum.width());
    // Header and footer keep their height, and the body takes the rest, down to zero. If 40 is
    // asked for, with no larger minimum and strips of 30 and 20, the body gets 0 and the card is
    // 50 high.
    bodyHeight = std::max(0.0, std::max(explicitSize_->height(), minimum.height()) - headerHeight - footerHeight);
  }
  const double innerHeight = std::max(0.0, bodyHeight - cp.Top - cp.Bottom);

  // Arrange: inputs from the top left, outputs from the top right, content between them.
  headerRect_ = QRectF(0, 0, width, headerHeight);
  headerText_ = QPointF(hp.Left, (headerHeight - textHeight_) / 2);
  const auto placeStripVisual = [](QGraphicsItem* visual, const QRectF& strip, const Thickness& pad) {
    if (!visual) return;
    const QRectF bounds = visual->boundingRect() | visual->childrenBoundingRect();
    // A visual's bounds need not start at its origin, so their offset is subtracted. With bounds
    // starting at -5 and a padding of 8, the position is 13 and the visible edge lands on 8.
    visual->setPos(strip.left() + pad.Left - bounds.left(),
                   strip.top() + (strip.height() - bounds.height()) / 2 - bounds.top());
  };
  placeStripVisual(headerVisual_, headerRect_, hp);
  const auto arrangeColumn = [&](const ItemContainerGenerator& column, bool input) {
    double y = headerHeight + cp.Top;
    for (int i = 0; i < column.Count(); ++i) {
      QGraphicsItem* item = column.ContainerFromIndex(i);
      if (!item) continue;
      const QRectF row = item->boundingRect();
      // Aligns the rows' outer edges, not the item origins. On a card 200 wide without padding, an
      // output whose row ends at 18 is placed at 182, while an input whose row starts at -4 is
      // placed at 4.
      const double x = input ? cp.Left - row.left() : width - cp.Right - row.right();
      item->setPos(x, y - row.top());
      y += row.height();
      if (auto* connector = dynamic_cast<Connector*>(item)) {
        // The connector has moved within the node, so an anchor worked out for its old place no
        // longer holds. Template-built items that are not Connectors skip this.
        connector->InvalidateAnchor();
      }
    }
  };
  arrangeColumn(*inputs_, true);
  arrangeColumn(*outputs_, false);
  // Covers the whole area between the columns, gaps included, for the content brush. The content
  // item itself starts one gap in and is centred vertically.
  contentRect_ = QRectF(cp.Left + inWidth, headerHeight + cp.Top, width - cp.Left - cp.Right - inWidth - outWidth,
                        innerHeight);
  if (content_) {
    content_->setPos(cp.Left + inWidth + kContentSpacing - content.left(),
                     headerHeight + cp.Top + (innerHeight - content.height()) / 2 - content.top());
  }
  footerRect_ = QRectF(0, headerHeight + bodyHeight, width, footerHeight);
  footerText_ = QPointF(fp.Left, footerRect_.top() + fp.Top);
  placeStripVisual(footerVisual_, footerRect_, fp);
  const QSizeF size(width, headerHeight + bodyHeight + footerHeight);
  // Skips the scene notification when the size is unchanged; when it has changed, the call must
  // come before size_ is assigned.
  if (size != size_) {
    prepareGeometryChange();
    size_ = size;
  }
  // The rounded shapes are made here once; paint only fills them.
  const double r = kCornerRadius;
  card_ = QPainterPath();
  card_.addRoundedRect(QRectF(QPointF(), size_), r, r);
  // A strip rounded on its outer side only, drawn directly: a union of shapes costs a clipping pass per card,
  // which opening a flow of thousands of cards pays thousands of times.
  const auto strip = [r](const QRectF& rect, bool top) {
    QPainterPath path;
    if (rect.isEmpty()) return path;
    // A strip thinner than two radii gets a smaller one: 6 high allows at most 3. Otherwise the
    // corner arcs would reach past the strip's straight edge.
    const double radius = std::min({r, rect.width() / 2, rect.height() / 2});
    const double d = 2 * radius;
    if (top) {
      path.moveTo(rect.left(), rect.bottom());
      path.lineTo(rect.left(), rect.top() + radius);
      // Angles count counterclockwise from the right, so a negative sweep runs clockwise: from
      // 180, the left side, to 90, the top. The other three corners continue in the same direction
      // round the outline.
      path.arcTo(QRectF(rect.left(), rect.top(), d, d), 180, -90);
      path.lineTo(rect.right() - radius, rect.top());
      path.arcTo(QRectF(rect.right() - d, rect.top(), d, d), 90, -90);
      path.lineTo(rect.right(), rect.bottom());
    } else {
      path.moveTo(rect.left(), rect.top());
      path.lineTo(rect.right(), rect.top());
      path.lineTo(rect.right(), rect.bottom() - radius);
      path.arcTo(QRectF(rect.right() - d, rect.bottom() - d, d, d), 0, -90);
      path.lineTo(rect.left() + radius, rect.bottom());
      path.arcTo(QRectF(rect.left(), rect.bottom() - d, d, d), 270, -90);
    }
    path.closeSubpath();
    return path;
  };
  headerPath_ = strip(headerRect_, true);
  footerPath_ = strip(footerRect_, false);
  update();
  // Cleared before the container is told, so that a measure the container triggers in return is
  // carried out rather than dropped.
  measuring_ = false;
  if (auto* container = GetParentOfType<ItemContainer>(this)) {
    container->InvalidateMeasure();
  }
}

void Node::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* /*widget*/) {
  if (simplified_) {
    // Plain rectangles: at this size the rounding and the text are not visible anyway.
    FillRect(*painter, QRectF(QPointF(), size_), Background());
    if (hasHeader_) FillRect(*painter, headerRect_, HeaderBrush());
    if (hasFooter_) FillRect(*painter, footerRect_, FooterBrush());
    PaintOverlay(*painter, true);
    return;
  }
  painter->setPen(Qt::NoPen);
  // Painted from back to front: card, body background, content area, strips, overlay, then text.
  // Each later fill covers the earlier ones where they overlap.
  painter->fillPath(card_, Background());
  if (!contentContainerBackground_.IsNone()) {
    // The container style's background spans the full card width between the strips, under the
    // connectors too, whereas the content brush covers only the space between the columns.
    FillRect(*painter, QRectF(0, headerRect_.bottom(), size_.width(), footerRect_.top() - headerRect_.bottom()),
             contentContainerBackground_.Get());
  }
  if (!contentBrush_.IsNone()) FillRect(*painter, contentRect_, ContentBrush());
  if (hasHeader_) painter->fillPath(headerPath_, HeaderBrush());
  if (hasFooter_) painter->fillPath(footerPath_, FooterBrush());
  PaintOverlay(*painter, false);
  const QBrush& foreground = Foreground();
  const double lod = option ? option->levelOfDetailFromTransform(painter->worldTransform()) : 1.0;
  if (foreground.style() == Qt::NoBrush || lod * textHeight_ < MinReadableTextHeight) {
    return;
  }
  painter->setFont(font_);
  painter->setPen(textPen_.Get(foreground, 1));
  if (!headerString_.text().isEmpty()) painter->drawStaticText(headerText_, headerString_);
  if (!footerString_.text().isEmpty()) painter->drawStaticText(footerText_, footerString_);
}

// --- Grouping node --------------------------------------------------------------------------------------

const RoutedEvent& GroupingNode::ResizeStartedEvent() {
  // A function-local static gives the event one identity for the whole program, created on first
  // use. Handlers and RaiseEvent must both go through this accessor.
  static const RoutedEvent event{"ResizeStarted", RoutingStrategy::Bubble};
  return event;
}

const RoutedEvent& GroupingNode::ResizeCompletedEvent() {
  static const RoutedEvent event{"ResizeCompleted", RoutingStrategy::Bubble};
  return event;
}

GroupingNode::GroupingNode(QGraphicsItem* parent) : Node(parent) {
  // Drawn below siblings that keep the default z value of 0, so a group lies behind them.
  setZValue(-1);
  UsePalette("GroupingNode");
  // Virtual calls made during Node's constructor do not reach a derived class's overrides, so the
  // layout is run again now that this class is in place.
  InvalidateMeasure();
}

void GroupingNode::SetCanResize(bool value) {
  canResize_ = value;
  update();
}

void GroupingNode::SetActualSize(canvas::Size value) {
  // Setting the same size again stops here, which ends the round trip when a listener writes the
  // value back.
  if (value == actualSize_) {
    return;
  }
  actualSize_ = value;
  // Lays the node out before listeners are told, so that they see the new geometry.
  SetExplicitSize(QSizeF(value.Width, value.Height));
  ActualSizeChanged(value);
}

void GroupingNode::BeginResize() {
  if (!canResize_ || resizing_) {
    return;
  }
  resizing_ = true;
  // The laid-out size is used rather than actualSize_, because a group that has not been given a
  // size still has the one its parts ask for.
  resizeStart_ = {Size().width(), Size().height()};
  ResizeEventArgs args(resizeStart_, resizeStart_);
  RaiseEvent(ResizeStartedEvent(), args);
  ExecuteIfAllowed(ResizeStartedCommand.get(), resizeStart_);
}

// Takes the change since the resize began, not since the last move, so clamping loses nothing.
// From 200 × 100 with a minimum of 80 × 60, a change of (-150, 20) gives 80 × 120, and dragging
// back restores the width.
void GroupingNode::ResizeTo(canvas::Vector totalChange) {
  if (!resizing_) {
    return;
  }
  const QSizeF minimum = MinimumSize();
  SetActualSize({std::max(minimum.width(), resizeStart_.Width + totalChange.X),
                 std::max(minimum.height(), resizeStart_.Height + totalChange.Y)});
}

void GroupingNode::CompleteResize() {
  if (!resizing_) {
    return;
  }
  // Cleared before the event and the command, so a handler sees the resize as finished and may
  // begin another.
  resizing_ = false;
  // Reports the size the layout arrived at, which can exceed the requested one when the header and
  // footer need more height.
  const canvas::Size size{Size().width(), Size().height()};
  ResizeEventArgs args(resizeStart_, size);
  RaiseEvent(ResizeCompletedEvent(), args);
  ExecuteIfAllowed(ResizeCompletedCommand.get(), size);
}

void GroupingNode::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  // The grip resizes; anywhere else the press is the container's (selection, dragging).
  if (event->button() != Qt::LeftButton || !ResizeThumbRect().contains(event->pos())) {
    Node::mousePressEvent(event);
    return;
  }
  pressScene_ = event->scenePos();
  BeginResize();
  // The scene sends the following moves and the release to the item that accepted the press. If no
  // resize began, the press is passed on to the items below.
  event->setAccepted(resizing_);
}

void GroupingNode::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  if (!resizing_) {
    Node::mouseMoveEvent(event);
    return;
  }
  // The node's top-left corner stays put while it resizes, so its own coordinates measure the move.
  const QPointF change = mapFromScene(event->scenePos()) - mapFromScene(pressScene_);
  ResizeTo({change.x(), change.y()});
}

void GroupingNode::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  if (!resizing_) {
    Node::mouseReleaseEvent(event);
    return;
  }
  CompleteResize();
}

QRectF GroupingNode::ResizeThumbRect() const {
  if (!canResize_) return {};
  // Bottom-right, 2 in from the edges, 20 high.
  return QRectF(Size().width() - 2 - 16, Size().height() - 2 - 20, 16, 20);
}

void GroupingNode::PaintOverlay(QPainter& painter, bool simplified) {
  if (!canResize_ || simplified) {
    return;
  }
  // A size grip: three diagonal strokes in the foreground.
  const QRectF grip = ResizeThumbRect().adjusted(2, 6, -2, -2);
  painter.setPen(gripPen_.Get(Foreground(), 1));
  for (int i = 1; i <= 3; ++i) {
    const double d = grip.width() * i / 3;
    painter.drawLine(QPointF(grip.right() - d, grip.bottom()), QPointF(grip.right(), grip.bottom() - d));
  }
}

// --- State node -----------------------------------------------------------------------------------------

StateNode::StateNode(QGraphicsItem* parent)
    : GraphicsElement(parent),
      highlightBrush_(ThemeBrush("StateNode.HighlightBrush")),
      borderBrush_(ThemeBrush("StateNode.BorderBrush")),
      background_(ThemeBrush("StateNode.BackgroundBrush")) {
  // Without this Qt sends the item no hover events, and pointerOver_ would stay unchanged.
  setAcceptHoverEvents(true);
  InvalidateMeasure();
}

void StateNode::SetHighlightBrush(const BrushValue& value) {
  highlightBrush_ = value;
  update();
}

void StateNode::SetBorderBrush(const BrushValue& value) {
  borderBrush_ = value;
  update();
}

void StateNode::SetBackground(const BrushValue& value) {
  background_ = value;
  update();
}

void StateNode::SetContent(QObject* value) {
  // The item is kept even when there is no template yet, so that a template set later can build
  // its visual from it. Content and template may thus be set in either order.
  contentItem_ = value;
  SetContentVisual(contentTemplate_ ? contentTemplate_->Build(value, this) : nullptr);
}

void StateNode::SetContentTemplate(std::shared_ptr<const DataTemplate> value) {
  contentTemplate_ = std::move(value);
  SetContentVisual(contentTemplate_ ? contentTemplate_->Build(contentItem_, this) : nullptr);
}

// Both setters end here: it takes ownership, frees the previous visual and lays the node out
// again. Null removes the content.
void StateNode::SetContentVisual(std::unique_ptr<QGraphicsItem> content) {
  delete content_;
  content_ = content.release();
  if (content_) content_->setParentItem(this);
  InvalidateMeasure();
}

// Sizes from the inside out: content plus padding, raised to the minimum, gives inner_, and kRing
// on every side gives the outer size. Content of 30 × 10 asks for an inner area of 44 × 20 before
// the minimum applies. Both paths are built here so that paint only fills them.
void StateNode::InvalidateMeasure() {
  const Thickness pad{7, 5, 7, 5};
  const QRectF content = content_ ? content_->boundingRect() | content_->childrenBoundingRect() : QRectF();
  const double w = std::max(kMinimumInner, content.width() + pad.Left + pad.Right);
  const double h = std::max(kMinimumInner, content.height() + pad.Top + pad.Bottom);
  prepareGeometryChange();
  inner_ = QRectF(kRing, kRing, w, h);
  size_ = QSizeF(w + 2 * kRing, h + 2 * kRing);
  if (content_) content_->setPos(kRing + pad.Left - content.left(), kRing + pad.Top - content.top());
  outer_ = QPainterPath();
  outer_.addRoundedRect(QRectF(QPointF(), size_), 3, 3);
  innerPath_ = QPainterPath();
  innerPath_.addRoundedRect(inner_, 3, 3);
  if (auto* container = GetParentOfType<ItemContainer>(this)) container->InvalidateMeasure();
  update();
}

void StateNode::hoverEnterEvent(QGraphicsSceneHoverEvent* /*event*/) {
  pointerOver_ = true;
  update();
}

void StateNode::hoverLeaveEvent(QGraphicsSceneHoverEvent* /*event*/) {
  pointerOver_ = false;
  update();
}

void StateNode::paint(QPainter* painter, const QStyleOptionGraphicsItem* /*option*/, QWidget* /*widget*/) {
  // The ring is what remains of the outer shape once the inner one is painted over it. A
  // translucent background therefore lets the ring's colour show through the middle.
  painter->fillPath(outer_, IsHighlighted() ? HighlightBrush() : BorderBrush());
  painter->fillPath(innerPath_, Background());
}

// --- Knot node ------------------------------------------------------------------------------------------

KnotNode::KnotNode(QGraphicsItem* parent) : GraphicsElement(parent), background_(ThemeBrush("KnotNode.BackgroundBrush")) {
  setCursor(Qt::SizeAllCursor);
  // Parented to the knot, which owns it. Its position and size are fixed, so the knot needs no
  // measure step.
  connector_ = new canvas::Connector(this);
  connector_->setPos(15, 5);
  connector_->SetSize({14, 14});
  // A relay point is dragged and connected with the pointer; it takes no keyboard focus.
  connector_->setFlag(QGraphicsItem::ItemIsFocusable, false);
  // Overrides the move cursor set on the knot, so the pointer shows which part connects and which
  // part drags.
  connector_->setCursor(Qt::ArrowCursor);
}

void KnotNode::paint(QPainter* painter, const QStyleOptionGraphicsItem* /*option*/, QWidget* /*widget*/) {
  painter->fillRect(boundingRect(), background_.Get());
}

// --- Decorators -----------------------------------------------------------------------------------------

const RoutedEvent& DecoratorContainer::LocationChangedEvent() {
  static const RoutedEvent event{"LocationChanged", RoutingStrategy::Bubble};
  return event;
}

DecoratorContainer::DecoratorContainer(QObject* item) : item_(item) {
  // The application theme is applied first, so anything set later, such as a theme from
  // DecoratorsControl, replaces it. Without such a theme the members keep their initial values.
  if (const auto theme = ThemeResources::Application().FindTheme("DecoratorContainer")) {
    ApplyTheme(*theme);
  }
}

void DecoratorContainer::SetContentVisual(std::unique_ptr<QGraphicsItem> visual) {
  delete visual_;
  visual_ = visual.release();
  if (visual_) {
    visual_->setParentItem(this);
  }
  InvalidateLayout();
}

void DecoratorContainer::SetLocation(Point value) {
  if (value == location_) {
    return;
  }
  location_ = value;
  RoutedEventArgs args;
  // Raised once location_ holds the new value but before the panel is asked to arrange, so a
  // handler reads the new location while the item may still be at its old place.
  RaiseEvent(LocationChangedEvent(), args);
  if (auto* panel = dynamic_cast<MeshlyCanvas*>(parentItem())) {
    panel->InvalidateArrange();
  }
}

// The size from the last InvalidateLayout, before the inverse zoom transform that
// DecoratorsControl puts on the item.
Size DecoratorContainer::DesiredSize() const { return {bounds_.width(), bounds_.height()}; }

void DecoratorContainer::SetBackground(const BrushValue& value) {
  background_ = value;
  update();
}

void DecoratorContainer::SetBorderBrush(const BrushValue& value) {
  borderBrush_ = value;
  update();
}

void DecoratorContainer::SetBorderThickness(Thickness value) {
  if (value != borderThickness_) {
    borderThickness_ = value;
    InvalidateLayout();
  }
}

void DecoratorContainer::SetPadding(Thickness value) {
  if (value != padding_) {
    padding_ = value;
    InvalidateLayout();
  }
}

void DecoratorContainer::ApplyTheme(const ControlTheme& theme) {
  const auto brush = [&](const char* name) {
    const QVariant value = FindSetter(theme, name);
    // A setter missing from the theme gives an empty brush, or zero thickness further down, rather
    // than leaving the old value. Applying a theme thus overwrites all four properties, including
    // any set by hand.
    return value.isValid() ? BrushSetter(value) : BrushValue();
  };
  SetBackground(brush("Background"));
  SetBorderBrush(brush("BorderBrush"));
  SetBorderThickness(ThicknessSetter(FindSetter(theme, "BorderThickness")).value_or(Thickness{}));
  SetPadding(ThicknessSetter(FindSetter(theme, "Padding")).value_or(Thickness{}));
}

void DecoratorContainer::InvalidateLayout() {
  const Thickness b = borderThickness_;
  const Thickness p = padding_;
  QSizeF content;
  if (visual_) {
    visual_->setPos(b.Left + p.Left, b.Top + p.Top);
    const QRectF bounds = visual_->boundingRect() | visual_->childrenBoundingRect();
    // Measured from the visual's origin, since the origin is what was placed at the padding.
    // Bounds from 5 to 45 therefore count as 45 wide, and parts left of or above the origin add
    // nothing.
    content = QSizeF(std::max(0.0, bounds.right()), std::max(0.0, bounds.bottom()));
  }
  prepareGeometryChange();
  bounds_ = QRectF(0, 0, b.Left + p.Left + content.width() + p.Right + b.Right,
                   b.Top + p.Top + content.height() + p.Bottom + b.Bottom);
  border_ = MakeBorderPaths(bounds_, b, 3);
  update();
  if (auto* panel = dynamic_cast<MeshlyCanvas*>(parentItem())) {
    // Comes after bounds_ is updated, because DesiredSize reads it. A container that is not yet on
    // a panel skips this.
    panel->InvalidateArrange();
  }
}

void DecoratorContainer::paint(QPainter* painter, const QStyleOptionGraphicsItem* /*option*/, QWidget* /*widget*/) {
  if (background_.IsNone() && borderBrush_.IsNone()) {
    return;
  }
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->fillPath(border_.Inner, background_.Get());
  painter->fillPath(border_.Ring, borderBrush_.Get());
  painter->setRenderHint(QPainter::Antialiasing, false);
}

DecoratorsControl::DecoratorsControl(QGraphicsItem* parent) : GraphicsElement(parent) {
  setFlag(QGraphicsItem::ItemHasNoContents);
  panel_ = new MeshlyCanvas(this);
  // Runs for each item that needs a container and reads the zoom, theme and template as they are
  // at that moment, so a container created later starts out in the current state.
  generator_ = std::make_unique<ItemContainerGenerator>(*panel_, [this](QObject* item) {
    auto container = std::make_unique<DecoratorContainer>(item);
    // Cancels the viewport's zoom so that decorators keep their size on screen: at zoom 2 the
    // container is scaled by 0.5.
    container->setTransform(QTransform::fromScale(1 / zoom_, 1 / zoom_));
    if (itemContainerTheme_) {
      container->ApplyTheme(*itemContainerTheme_);
    }
    if (itemTemplate_) {
      container->SetContentVisual(itemTemplate_->Build(item));
    }
    return container;
  });
}

DecoratorsControl::~DecoratorsControl() {
  // Decorators that are their own containers belong to the application: they leave before the panel goes.
  generator_.reset();
}

void DecoratorsControl::SetItemsSource(std::shared_ptr<IItemsList> value) {
  if (value != generator_->Source()) {
    generator_->SetSource(std::move(value));
  }
}

void DecoratorsControl::SetItemContainerTheme(std::shared_ptr<const ControlTheme> value) {
  itemContainerTheme_ = std::move(value);
  std::shared_ptr<const ControlTheme> theme = itemContainerTheme_;
  // Without a theme of its own the control restores the application's default on existing
  // containers. New ones get that default from their constructor.
  if (!theme) {
    theme = ThemeResources::Application().FindTheme("DecoratorContainer");
  }
  for (int i = 0, n = generator_->Count(); i < n; ++i) {
    if (auto* container = dynamic_cast<DecoratorContainer*>(generator_->ContainerFromIndex(i)); container && theme) {
      container->ApplyTheme(*theme);
    }
  }
}

void DecoratorsControl::SetViewportZoom(double zoom) {
  // Stored as well as applied, because containers generated later take their scale from it. The
  // zoom must not be zero, since its inverse is used.
  zoom_ = zoom;
  const QTransform unscale = QTransform::fromScale(1 / zoom, 1 / zoom);
  for (int i = 0, n = generator_->Count(); i < n; ++i) {
    if (QGraphicsItem* container = generator_->ContainerFromIndex(i)) container->setTransform(unscale);
  }
}

}  // namespace quorb::canvas
