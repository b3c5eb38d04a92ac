// PaletteView: the node library's categories, their wrapping rows of cards, and the cards.
#include "app/views/PaletteView.h"

#include "app/views/Expander.h"
#include "app/views/ItemListLayout.h"
#include "app/views/NodeIcons.h"
#include "app/views/StyleSheet.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace quorb::views {
namespace {

constexpr QRgb kNameColour = 0xFFB3BACC;
constexpr double kGlyphBox = 26;
constexpr double kStackSpacing = 4;
// The card's margin, border and padding (the sheet's "palette-card" rule): the content box lies this far in.
constexpr int kCardMargin = 3;
constexpr int kCardBorder = 1;
constexpr int kCardPadding = 2;

// Lays its widgets out left to right at their own size, starting a new row when the next one would pass the
// right edge; rows are as high as their tallest widget. Packs from the left: the room left over at the end of
// a row stays empty. Its height follows its width, so a scroll area sizes it to the width it can show.
class WrapLayout final : public ItemListLayout {
public:
  explicit WrapLayout(QWidget* parent) : ItemListLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
  }
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return Arrange(QRect(0, 0, width, 0), false); }
  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    Arrange(rect, true);
  }
  QSize sizeHint() const override {
    // One row of everything, for a parent that does not ask for the height at a width.
    int width = 0;
    int height = 0;
    for (const auto& item : Items()) {
      if (item->isEmpty()) continue;
      width += item->sizeHint().width();
      height = std::max(height, item->sizeHint().height());
    }
    return {width, height};
  }
  QSize minimumSize() const override {
    // As narrow as the widest single widget.
    QSize size;
    for (const auto& item : Items()) {
      if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
    }
    return size;
  }

private:
  // Places (when `apply`) the items inside `rect` and returns the height they take.
  int Arrange(const QRect& rect, bool apply) const {
    int x = rect.x();
    int y = rect.y();
    int rowHeight = 0;
    for (const auto& item : Items()) {
      if (item->isEmpty()) continue;
      const QSize size = item->sizeHint();
      if (x > rect.x() && x + size.width() > rect.x() + rect.width()) {
        x = rect.x();
        y += rowHeight;
        rowHeight = 0;
      }
      if (apply) item->setGeometry(QRect(QPoint(x, y), size));
      x += size.width();
      rowHeight = std::max(rowHeight, size.height());
    }
    return y + rowHeight - rect.y();
  }
};

}  // namespace

// ---- card ----

PaletteCard::PaletteCard(const NodeDescriptor& descriptor, QWidget* parent)
    : QPushButton(parent),
      name_(QString::fromStdString(descriptor.DisplayName)),
      description_(QString::fromStdString(descriptor.Description)),
      glyph_(NodeIconGeometry(QString::fromStdString(descriptor.IconKey))) {
  SetStyleClasses(*this, {"palette-card"});
  setAccessibleName(name_);
  LayOutName();
}

QFont PaletteCard::NameFont() const {
  QFont font = this->font();
  font.setPixelSize(kNamePixelSize);
  return font;
}

QStringList PaletteCard::WrapName(const QString& name, const QFont& font, int width, int maxLines, bool* elided) {
  QStringList lines;
  bool cut = false;
  QTextLayout layout(name, font);
  QTextOption option(Qt::AlignHCenter);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    if (lines.size() + 1 == maxLines) {
      // The last line shown takes what is left, cut to the width when it does not fit.
      const QString rest = name.mid(line.textStart()).trimmed();
      const QString shown = QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
      cut = shown != rest;
      lines.append(shown);
      break;
    }
    lines.append(name.mid(line.textStart(), line.textLength()).trimmed());
  }
  layout.endLayout();
  if (elided) *elided = cut;
  return lines;
}

void PaletteCard::LayOutName() {
  lines_ = WrapName(name_, NameFont(), kNameWidth, kMaxNameLines, &elided_);
  QString tip = description_;
  if (elided_) tip = description_.isEmpty() ? name_ : name_ + QLatin1Char('\n') + description_;
  setToolTip(tip);
  update();
}

void PaletteCard::changeEvent(QEvent* event) {
  QPushButton::changeEvent(event);
  // The sheet sets the card's font when it is polished; the name is measured in it.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) LayOutName();
}

QRectF PaletteCard::ContentBox() const {
  constexpr int inset = kCardMargin + kCardBorder + kCardPadding;
  return QRectF(rect()).adjusted(inset, inset, -inset, -inset);
}

double PaletteCard::StackHeight() const {
  const double lineHeight = QFontMetricsF(NameFont()).lineSpacing();
  return kGlyphBox + kStackSpacing + lineHeight * static_cast<double>(std::max<qsizetype>(1, lines_.size()));
}

QRectF PaletteCard::GlyphRect() const {
  const QRectF box = ContentBox();
  const double top = box.top() + (box.height() - StackHeight()) / 2;
  return {box.center().x() - kGlyphBox / 2, top, kGlyphBox, kGlyphBox};
}

QRectF PaletteCard::NameRect() const {
  const QRectF box = ContentBox();
  const QRectF glyph = GlyphRect();
  const double top = glyph.bottom() + kStackSpacing;
  return {box.center().x() - kNameWidth / 2.0, top, static_cast<double>(kNameWidth),
          StackHeight() - kGlyphBox - kStackSpacing};
}

void PaletteCard::paintEvent(QPaintEvent* event) {
  QPushButton::paintEvent(event);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Nothing spills over the card's border, whatever the font.
  constexpr int inside = kCardMargin + kCardBorder;
  painter.setClipRect(rect().adjusted(inside, inside, -inside, -inside));
  if (glyph_) {
    // The glyph's 24 × 24 drawing scaled into its 26 × 26 box, stroked 2 in the card's text colour, round caps
    // and joins, no fill.
    const QRectF box = GlyphRect();
    painter.save();
    painter.translate(box.topLeft());
    painter.scale(kGlyphBox / 24.0, kGlyphBox / 24.0);
    QPen pen(palette().color(QPalette::ButtonText), 2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(*glyph_);
    painter.restore();
  }
  painter.setFont(NameFont());
  painter.setPen(QColor::fromRgba(kNameColour));
  const QRectF names = NameRect();
  const double lineHeight = QFontMetricsF(NameFont()).lineSpacing();
  for (qsizetype i = 0; i < lines_.size(); ++i) {
    const QRectF line(names.left(), names.top() + lineHeight * static_cast<double>(i), names.width(), lineHeight);
    painter.drawText(line, Qt::AlignHCenter | Qt::AlignVCenter, lines_[i]);
  }
}

// ---- view ----

PaletteView::PaletteView(QLineEdit& searchBox, QWidget* parent) : QWidget(parent), search_(&searchBox) {
  list_ = new QVBoxLayout(this);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(0);
  list_->addStretch(1);
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (palette_) palette_->SetSearchText(text);
  });
}

PaletteView::~PaletteView() {
  // The search box may already be gone with its panel: only let go of the palette.
  for (const auto& link : links_) disconnect(link);
}

void PaletteView::SetDataContext(editor::NodePaletteViewModel* palette) {
  for (const auto& link : links_) disconnect(link);
  links_.clear();
  palette_ = palette;
  if (palette) {
    links_.push_back(connect(&palette->Categories(), &QAbstractItemModel::modelReset, this, &PaletteView::Rebuild));
    links_.push_back(connect(&palette->Categories(), &ListModelBase::CountChanged, this, &PaletteView::Rebuild));
    links_.push_back(connect(palette, &ObservableObject::PropertyChanged, this, [this](const QString& name) {
      if (name == QLatin1String("SearchText") && palette_ && search_ && search_->text() != palette_->SearchText()) {
        search_->setText(palette_->SearchText());
      }
    }));
  }
  if (search_) search_->setText(palette ? palette->SearchText() : QString());
  Rebuild();
}

void PaletteView::Rebuild() {
  cards_.clear();
  while (list_->count() > 1) {
    QLayoutItem* item = list_->takeAt(0);
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  if (!palette_) return;
  int at = 0;
  for (const auto& category : palette_->Categories()) {
    auto* section = new Expander(category->Name());
    section->SetIsExpanded(true);
    // As high as its wrapped rows: a section that may not grow past its one-row size hint would cut them off.
    section->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("PaletteCards"));
    auto* cards = new WrapLayout(body);
    for (const NodeDescriptor& descriptor : category->Nodes()) {
      auto* card = new PaletteCard(descriptor);
      cards->addWidget(card);
      cards_.push_back(card);
      connect(card, &QPushButton::clicked, this, [this, descriptor] {
        if (palette_ && palette_->AddNodeCommand().CanExecute()) palette_->AddNodeCommand().Execute(descriptor);
      });
    }
    section->SetContent(body);
    section->setContentsMargins(0, 5, 0, 0);
    list_->insertWidget(at++, section);
  }
}

}  // namespace quorb::views
