// ScopeBadgeViewModel: the badge's glyph and short id.
#include "editor/ScopeBadgeViewModel.h"

namespace quorb::editor {

// Builds a badge's text parts from its role and scope id.
QString ScopeBadgeViewModel::Glyph() const {
  switch (role_) {
    case ScopeBadgeRole::Opens: return QStringLiteral(u"\u27E6");
    case ScopeBadgeRole::Closes: return QStringLiteral(u"\u27E7");
    case ScopeBadgeRole::Inside: break;
  }
  return QStringLiteral(u"\u25CF");
}

QString ScopeBadgeViewModel::ShortId() const {
  static const QString prefix = QStringLiteral("scope_");
  // An id of just "scope_" gives an empty text, while "Scope_x" stays whole because case counts.
  return scopeId_.startsWith(prefix, Qt::CaseSensitive) ? scopeId_.mid(prefix.size()) : scopeId_;
}

}  // namespace quorb::editor
