// PaletteView: the node library's categories and cards.
#include "app/views/PaletteView.h"

#include "app/views/Expander.h"
#include "app/views/NodeIcons.h"
#include "app/views/StyleSheet.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorb::views {
namespace {

// A palette card: the node type's glyph (24 × 24, stroked 2 in the card's text colour, round caps and joins,
// no fill) above its name.
class PaletteCard final : public QPushButton {
public:
  explicit PaletteCard(const NodeDescriptor& descriptor) : glyph_(NodeIconGeometry(QString::fromStdString(descriptor.IconKey))) {
    SetStyleClasses(*this, {"palette-card"});
    setAccessibleName(QString::fromStdString(descriptor.DisplayName));
    setToolTip(QString::fromStdString(descriptor.Description));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 28, 0, 0);
    auto* label = new QLabel(QString::fromStdString(descriptor.DisplayName));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setMaximumWidth(56);
    label->setStyleSheet(QStringLiteral("color: #B3BACC; font-size: 10px; background: transparent;"));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(label);
  }

protected:
  void paintEvent(QPaintEvent* event) override {
    QPushButton::paintEvent(event);
    if (!glyph_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate((width() - 26) / 2.0, 4);
    painter.scale(26.0 / 24.0, 26.0 / 24.0);
    QPen pen(palette().color(QPalette::ButtonText), 2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(*glyph_);
  }

private:
  const QPainterPath* glyph_;
};

}  // namespace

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
    auto* body = new QWidget;
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    int index = 0;
    for (const NodeDescriptor& descriptor : category->Nodes()) {
      auto* card = new PaletteCard(descriptor);
      grid->addWidget(card, index / kCardsPerRow, index % kCardsPerRow);
      ++index;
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
