// WizardFieldNumbers: integer and floating-point reading for the wizard's typed fields, invariant writing.
#include "editor/WizardFieldNumbers.h"

#include "core/dataflow/TemplateResolver.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace quorb::editor {

// Converts between the text of typed fields and numbers, reporting unreadable input as an empty
// optional. Reading trims first; floating-point text goes through the locale-free ParseInvariant
// and, if that refuses it, through the current locale. Writing uses only the locale-free form, so
// the text of a finite value is accepted by the first reading attempt. The functions share no
// state.
std::optional<int> ParseWizardInteger(const QString& text) {
  const QString trimmed = text.trimmed();
  qsizetype at = 0;
  bool negative = false;
  if (at < trimmed.size() && (trimmed[at] == u'-' || trimmed[at] == u'+')) {
    negative = trimmed[at] == u'-';
    ++at;
  }
  if (at == trimmed.size()) return std::nullopt;
  std::int64_t magnitude = 0;
  for (; at < trimmed.size(); ++at) {
    const char16_t c = trimmed[at].unicode();
    if (c < u'0' || c > u'9') return std::nullopt;
    // The check below holds magnitude to at most 2147483648 after each digit, so this product
    // stays near 21 billion and cannot overflow 64 bits, however long the text is.
    magnitude = magnitude * 10 + (c - u'0');
    // One past the largest magnitude is enough to know the number is out of range.
    if (magnitude > std::int64_t{std::numeric_limits<int>::max()} + 1) return std::nullopt;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  // "2147483648" passes the loop and is refused here, while "-2147483648" is kept because the
  // negative range reaches one further.
  if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) return std::nullopt;
  return static_cast<int>(value);
}

namespace {

std::optional<double> ParseInvariant(const QString& trimmed) {
  std::string text = trimmed.toStdString();
  std::size_t start = 0;
  // from_chars takes a minus sign but not a plus sign.
  if (!text.empty() && text[0] == '+') {
    start = 1;
    // With the plus skipped, "+-5" would otherwise read as -5.
    if (text.size() > 1 && (text[1] == '+' || text[1] == '-')) return std::nullopt;
  }
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+';
    if (!allowed) return std::nullopt;  // no words (inf, nan), no separators
  }
  double value = 0;
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  // Comparing end with last refuses leftovers, such as the ".3" of "1.2.3".
  if (error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<double> ParseWizardNumber(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  // Under a locale that groups digits with points, "1.234" is therefore 1.234, not 1234.
  if (const auto value = ParseInvariant(trimmed)) return value;
  QLocale locale;
  locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
  bool ok = false;
  const double value = locale.toDouble(trimmed, &ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool HoldsTemplateReference(const QString& text) {
  if (!text.contains(QLatin1String("{{"))) return false;
  const std::string utf8 = text.toStdString();
  return TemplateResolver::FindNext(utf8, 0).has_value();
}

QString FormatWizardNumber(double value) {
  char buffer[64];
  // The shorter of the fixed and exponent forms is written, so 100000 becomes "1e+05", which
  // ParseInvariant reads back.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) return QString::number(value, 'g', 17);
  return QString::fromLatin1(buffer, static_cast<qsizetype>(end - buffer));
}

}  // namespace quorb::editor
