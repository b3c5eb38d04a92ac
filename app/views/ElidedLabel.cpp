// ElidedLabel: the first line of a text, elided to the label's width.
#include "app/views/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>

namespace quorb::views {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  setWordWrap(false);
  setTextFormat(Qt::PlainText);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QString ElidedLabel::FirstLine(const QString& text) {
  const auto isBreak = [](QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
  };
  qsizetype at = 0;
  while (at < text.size()) {
    qsizetype end = at;
    while (end < text.size() && !isBreak(text[end])) ++end;
    QString line = text.mid(at, end - at);
    while (!line.isEmpty() && line.back().isSpace()) line.chop(1);
    // Blank lines before the text say nothing: the first line with something on it is shown.
    if (!line.trimmed().isEmpty()) return line;
    at = end + 1;
  }
  return {};
}

void ElidedLabel::SetFullText(const QString& text) {
  if (text == full_ && !text.isEmpty()) return;
  full_ = text;
  setToolTip(text);
  updateGeometry();
  Refresh();
}

QSize ElidedLabel::sizeHint() const {
  const QFontMetrics metrics = fontMetrics();
  const QMargins margins = contentsMargins();
  return {metrics.horizontalAdvance(FirstLine(full_)) + margins.left() + margins.right(),
          metrics.height() + margins.top() + margins.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const {
  const QMargins margins = contentsMargins();
  return {margins.left() + margins.right(), fontMetrics().height() + margins.top() + margins.bottom()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Refresh();
}

void ElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // A style sheet or font change alters the width a text takes.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) Refresh();
}

void ElidedLabel::Refresh() {
  const QString line = FirstLine(full_);
  const QString shown = fontMetrics().elidedText(line, Qt::ElideRight, std::max(0, contentsRect().width()));
  if (shown != text()) setText(shown);
}

}  // namespace quorb::views
