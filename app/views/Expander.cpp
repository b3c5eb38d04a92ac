// The collapsible section and its header toggle.
#include "app/views/Expander.h"

#include "app/views/AppPalette.h"
#include "app/views/AppResources.h"
#include "app/views/PathDataParser.h"
#include "app/views/StyleSheet.h"

#include <QFocusEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace quorb::views {
namespace {

// Builds a collapsible section from a header button, a body and an outline laid over both. The
// toggle's checked state is the only record of whether the section is open: SetIsExpanded changes
// it, and the toggled signal shows or hides the body before ExpandedChanged is emitted. The
// outline is outside the layout, so resizeEvent has to size it. The constants here feed both the
// header's size hints and its painting, which keeps the two in step.
constexpr int kMinimumHeight = 30;
constexpr int kChevronColumn = 10;
constexpr int kColumnGap = 8;
constexpr QSizeF kChevronSize{8, 10};

}  // namespace

DisclosureToggle::DisclosureToggle(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  SetStyleClasses(*this, {QStringLiteral("sectionDisclosure")});
}

const QPainterPath& DisclosureToggle::ChevronIcon() {
  static const QPainterPath icon = ParsePathData("M4,5 L13,12 4,19 6,21 18,12 6,3 Z");
  return icon;
}

void DisclosureToggle::SetPadding(QMargins padding) {
  padding_ = padding;
  // The padding is part of sizeHint, so the layout must ask again as well as the row repaint.
  updateGeometry();
  update();
}

QRectF DisclosureToggle::ChevronRect() const {
  const QRect content = rect().marginsRemoved(padding_);
  // Centres the box in its column and in the padded height. With the default padding and a 30-high
  // row, x is 8 + (10 - 8) / 2 = 9 and y is 4 + (22 - 10) / 2 = 10.
  const double x = content.left() + (kChevronColumn - kChevronSize.width()) / 2;
  const double y = content.top() + (content.height() - kChevronSize.height()) / 2;
  return {QPointF(x, y), kChevronSize};
}

QSize DisclosureToggle::sizeHint() const {
  const QFontMetrics metrics = fontMetrics();
  const int contentHeight = std::max(metrics.height(), static_cast<int>(kChevronSize.height()));
  const int width = padding_.left() + kChevronColumn + kColumnGap + metrics.horizontalAdvance(text()) +
                    padding_.right();
  // The minimum wins for small fonts: a 15-high font needs 4 + 15 + 4 = 23, so the row stays 30
  // high. With the default padding it grows once the font is higher than 22.
  return {width, std::max(kMinimumHeight, padding_.top() + contentHeight + padding_.bottom())};
}

QSize DisclosureToggle::minimumSizeHint() const {
  // The text is left out, so the row can shrink to its chevron, 8 + 10 + 8 = 26 wide by default;
  // paintEvent elides the text.
  return {padding_.left() + kChevronColumn + padding_.right(), sizeHint().height()};
}

void DisclosureToggle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  if (!isEnabled()) {
    painter.setOpacity(0.5);
  }

  // The surface only paints: the whole row takes clicks either way.
  if (underMouse() || focusVisible_) {
    painter.setPen(Qt::NoPen);
    // The key must stay in the application's brush table, because SharedBrush returns null for an
    // unknown one and the result is dereferenced directly.
    painter.setBrush(*AppResources::SharedBrush(QStringLiteral("HoverBrush")));
    painter.drawRoundedRect(QRectF(rect()), 2, 2);
  }

  // The chevron keeps the icon's proportions inside its 8 × 10 box, turned a quarter about its centre when open.
  const QPainterPath& icon = ChevronIcon();
  const QRectF bounds = icon.boundingRect();
  const QRectF box = ChevronRect();
  // The smaller ratio fits both sides: the icon's points span 14 × 18, so min(8 / 14, 10 / 18) is
  // about 0.556 and it is drawn about 7.8 × 10.
  const double scale = std::min(box.width() / bounds.width(), box.height() / bounds.height());
  // The steps reach the icon in reverse order: its centre moves to the origin, then it is scaled,
  // turned and moved to the box's centre. Reordering them would turn it about another point.
  QTransform transform;
  transform.translate(box.center().x(), box.center().y());
  transform.rotate(isChecked() ? 90 : 0);
  transform.scale(scale, scale);
  transform.translate(-bounds.center().x(), -bounds.center().y());
  painter.setPen(Qt::NoPen);
  painter.setBrush(*AppResources::SharedBrush(QStringLiteral("QuorbMutedTextBrush")));
  painter.drawPath(transform.map(icon));

  const QRect content = rect().marginsRemoved(padding_);
  QRect textArea = content;
  // setLeft keeps the right edge, so the area narrows: a 200-wide row with default padding leaves
  // 184 - 18 = 166 for text.
  textArea.setLeft(content.left() + kChevronColumn + kColumnGap);
  // Disabled is expressed by the opacity alone, so the text keeps its enabled colour.
  painter.setPen(palette().color(QPalette::Active, QPalette::ButtonText));
  painter.setFont(font());
  painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideRight, textArea.width()));
}

void DisclosureToggle::focusInEvent(QFocusEvent* event) {
  // Focus shows only when it came by keyboard, as a visible focus does.
  const Qt::FocusReason reason = event->reason();
  // Other reasons, such as a click or the window becoming active again, leave the flag false.
  focusVisible_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                  reason == Qt::ShortcutFocusReason;
  update();
  QAbstractButton::focusInEvent(event);
}

void DisclosureToggle::focusOutEvent(QFocusEvent* event) {
  focusVisible_ = false;
  update();
  QAbstractButton::focusOutEvent(event);
}

void DisclosureToggle::enterEvent(QEnterEvent* event) {
  // paintEvent reads underMouse(), so entering and leaving must each ask for a repaint.
  update();
  QAbstractButton::enterEvent(event);
}

void DisclosureToggle::leaveEvent(QEvent* event) {
  update();
  QAbstractButton::leaveEvent(event);
}

// The outline layer: drawn above the header and the body, never hit.
class Expander::Outline : public QWidget {
public:
  explicit Outline(QWidget* parent) : QWidget(parent) {
    // Lying on top, the outline would otherwise take the clicks meant for the header and the body.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }
  int thickness = 0;
  QColor colour = QColor::fromRgba(kQuorbBorderColor);

protected:
  void paintEvent(QPaintEvent*) override {
    if (thickness <= 0) {
      return;
    }
    QPainter painter(this);
    // A pen is centred on its path, so half the thickness is taken off each side: at thickness 2
    // the rectangle moves in by 1 and the stroke covers 0 to 2.
    const QRectF r = QRectF(rect()).adjusted(thickness / 2.0, thickness / 2.0, -thickness / 2.0, -thickness / 2.0);
    painter.setPen(QPen(colour, thickness));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r);
  }
};

Expander::Expander(const QString& header, QWidget* parent) : QWidget(parent) {
  // Maximum makes the height hint an upper limit, so spare height in a parent layout does not
  // stretch the section.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  toggle_ = new DisclosureToggle(this);
  toggle_->setObjectName(QStringLiteral("SectionToggle"));
  toggle_->setText(header);
  layout->addWidget(toggle_);

  body_ = new QWidget(this);
  body_->setObjectName(QStringLiteral("SectionBody"));
  auto* bodyLayout = new QVBoxLayout(body_);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  bodyLayout->setSpacing(0);
  // A hidden widget takes no room in the layout, which matches the toggle starting unchecked.
  body_->setVisible(false);
  layout->addWidget(body_);

  outline_ = new Outline(this);
  outline_->raise();

  connect(toggle_, &QAbstractButton::toggled, this, [this](bool checked) {
    body_->setVisible(checked);
    emit ExpandedChanged(checked);
  });
}

QString Expander::Header() const { return toggle_->text(); }

void Expander::SetHeader(const QString& header) {
  toggle_->setText(header);
  toggle_->updateGeometry();
}

bool Expander::IsExpanded() const { return toggle_->isChecked(); }

// toggled fires only on a change, so setting the current state again emits nothing.
void Expander::SetIsExpanded(bool expanded) { toggle_->setChecked(expanded); }

void Expander::SetContent(QWidget* content) {
  // Without this check, passing the current widget again would delete it and then add it back.
  if (content_ == content) {
    return;
  }
  delete content_;
  content_ = content;
  // Null leaves the body empty; otherwise addWidget makes the content a child of body_.
  if (content_) {
    body_->layout()->addWidget(content_);
  }
}

void Expander::SetPadding(QMargins padding) { toggle_->SetPadding(padding); }

void Expander::SetBorderThickness(int thickness) {
  // A negative width becomes 0, at which the outline paints nothing.
  borderThickness_ = std::max(0, thickness);
  body_->layout()->setContentsMargins(borderThickness_, borderThickness_, borderThickness_, borderThickness_);
  outline_->thickness = borderThickness_;
  outline_->update();
}

void Expander::SetBorderColour(const QColor& colour) {
  outline_->colour = colour;
  outline_->update();
}

void Expander::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  outline_->setGeometry(rect());
  outline_->raise();
}

}  // namespace quorb::views
