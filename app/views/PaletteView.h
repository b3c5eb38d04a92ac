// PaletteView: the node library's search box and its categories of node cards.
#pragma once

#ifndef Q_MOC_RUN
#include "editor/NodePaletteViewModel.h"
#endif

#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace quorb::views {

// One node type of the library: a card of the fixed card size (the sheet's "palette-card" class) showing the
// type's glyph above its name. The name wraps inside the card, between words where it can, and is cut with an
// ellipsis after its second line; the tooltip is the type's description, led by the whole name when the card
// could not show all of it. UI thread only.
class PaletteCard final : public QPushButton {
  Q_OBJECT

public:
  static constexpr int kNameWidth = 56;
  static constexpr int kNamePixelSize = 10;
  static constexpr int kMaxNameLines = 2;

  explicit PaletteCard(const NodeDescriptor& descriptor, QWidget* parent = nullptr);

  // The name as the card draws it, one entry per line (at most two). UI thread only.
  const QStringList& NameLines() const noexcept { return lines_; }
  // Whether the card shows less than the whole name. UI thread only.
  bool IsNameElided() const noexcept { return elided_; }
  // Where the glyph and the name lines are drawn, in the card's coordinates. UI thread only.
  QRectF GlyphRect() const;
  QRectF NameRect() const;

  // `name` broken into lines of at most `width` pixels in `font` — between words, inside a word only when it
  // alone is wider — keeping at most `maxLines` lines, the last one elided when text is left over. Thread-safe.
  static QStringList WrapName(const QString& name, const QFont& font, int width, int maxLines, bool* elided);

protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void LayOutName();
  QFont NameFont() const;
  // The card's content box (inside margin, border and padding) and the height of the glyph-and-name stack.
  QRectF ContentBox() const;
  double StackHeight() const;

  QString name_;
  QString description_;
  const QPainterPath* glyph_;
  QStringList lines_;
  bool elided_ = false;
};

// The search box (text two-way with the palette's SearchText) and, below it, one expanded section per
// category whose cards are laid out left to right, wrapping to a new row when the width is used up; a card
// adds its node type through the palette's add-node command. UI thread only.
class PaletteView final : public QWidget {
  Q_OBJECT

public:
  explicit PaletteView(QLineEdit& searchBox, QWidget* parent = nullptr);
  ~PaletteView() override;

  // Shows `palette` (none shows nothing). The palette outlives the binding. UI thread only.
  void SetDataContext(editor::NodePaletteViewModel* palette);

  // The cards shown now, in order. UI thread only.
  const std::vector<PaletteCard*>& Cards() const { return cards_; }

private:
  void Rebuild();

  QPointer<QLineEdit> search_;
  QPointer<editor::NodePaletteViewModel> palette_;
  std::vector<QMetaObject::Connection> links_;
  QVBoxLayout* list_;
  std::vector<PaletteCard*> cards_;
};

}  // namespace quorb::views
