// The fixed display formats of the run views.
#include "editor/DisplayText.h"

#include <QDateTime>
#include <QLocale>

namespace quorb::editor {

QString SecondsOneDecimal(std::int64_t milliseconds) {
  // Integer arithmetic, so 0.05 s is a half and rounds up, which a binary fraction would not promise.
  const bool negative = milliseconds < 0;
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(milliseconds) : static_cast<std::uint64_t>(milliseconds);
  const std::uint64_t tenths = magnitude / 100 + (magnitude % 100 >= 50 ? 1 : 0);
  QString text = QString::number(tenths / 10) + QLatin1Char('.') + QString::number(tenths % 10);
  if (negative && tenths != 0) text.prepend(QLatin1Char('-'));
  return text;
}

QString GroupedCount(std::int64_t count) {
  QLocale locale;
  // The C locale leaves groups out by default; counts are always grouped.
  locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
  return locale.toString(static_cast<qlonglong>(count));
}

QString LocalTimeText(const DateTimeOffset& at, bool milliseconds) {
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(at.ToUnixMilliseconds(), Qt::LocalTime);
  // A format string alone formats with the C locale's digits.
  return local.toString(milliseconds ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
}

}  // namespace quorb::editor
