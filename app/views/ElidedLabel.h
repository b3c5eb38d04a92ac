// ElidedLabel: one line of a status text, cut with an ellipsis to the width it gets, the whole text in its tooltip.
#pragma once

#include <QLabel>
#include <QString>

namespace quorb::views {

// Shows only the first line of its text, elided at the right when wider than the label; the whole text, every
// line of it, is the tooltip. Its size hint asks for that first line's width but it shrinks to nothing, so a
// long text never widens or heightens the bar it sits in. Styled like any label (font, colour, alignment).
// UI thread only.
class ElidedLabel final : public QLabel {
  Q_OBJECT

public:
  explicit ElidedLabel(QWidget* parent = nullptr);

  // The whole text; text() is the line shown now. UI thread only.
  void SetFullText(const QString& text);
  const QString& FullText() const noexcept { return full_; }

  // The first line of `text` with something on it (up to a line break of any kind), without trailing blanks.
  // Thread-safe.
  static QString FirstLine(const QString& text);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void Refresh();

  QString full_;
};

}  // namespace quorb::views
