// AnsiCsi: the scanner behind output-line cleaning.
#include "editor/AnsiCsi.h"

namespace quorb::editor {
namespace {

constexpr char16_t kEsc = 0x1B;

bool IsParameter(char16_t c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediate(char16_t c) { return c >= 0x20 && c <= 0x2F; }
bool IsFinal(char16_t c) { return c >= 0x40 && c <= 0x7E; }

// The length of the match at `at` (an ESC), or 0 when the ESC there starts no match.
qsizetype MatchAt(QStringView text, qsizetype at) {
  const qsizetype n = text.size();
  qsizetype i = at + 1;
  if (i == n) return 1;  // a lone ESC at the very end
  if (text[i].unicode() != u'[') return 0;
  ++i;
  // The two runs take disjoint character sets, so taking each greedily is the only way either alternative
  // can match.
  while (i < n && IsParameter(text[i].unicode())) ++i;
  while (i < n && IsIntermediate(text[i].unicode())) ++i;
  if (i == n) return i - at;                          // cut off at the end
  if (IsFinal(text[i].unicode())) return i + 1 - at;  // complete
  return 0;
}

}  // namespace

std::optional<AnsiCsi::Match> AnsiCsi::Find(QStringView text, qsizetype from) {
  const qsizetype n = text.size();
  for (qsizetype at = from < 0 ? 0 : from; at < n; ++at) {
    if (text[at].unicode() != kEsc) continue;
    if (const qsizetype length = MatchAt(text, at); length > 0) return Match{at, length};
  }
  return std::nullopt;
}

QString AnsiCsi::RemoveAll(QStringView text) {
  auto match = Find(text);
  if (!match) return text.toString();
  QString out;
  out.reserve(text.size());
  qsizetype copied = 0;
  while (match) {
    out.append(text.sliced(copied, match->Start - copied));
    copied = match->Start + match->Length;
    match = Find(text, copied);
  }
  out.append(text.sliced(copied));
  return out;
}

}  // namespace quorb::editor
