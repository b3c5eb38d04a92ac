// ScopeBadgeViewModel: one lifecycle-scope badge on a node card.
#pragma once

#include <QString>

#include <cstdint>
#include <utility>

namespace quorb::editor {

// How a node belongs to a scope.
enum class ScopeBadgeRole : std::int32_t {
  Opens = 0,   // its "scopeId" parameter names the scope
  Closes = 1,  // its "closesScope" parameter names the scope
  Inside = 2,
};

// Immutable; the editor makes a fresh list for a node whenever scopes are recomputed. Thread-safe.
class ScopeBadgeViewModel {
public:
  ScopeBadgeViewModel(QString scopeId, ScopeBadgeRole role) : scopeId_(std::move(scopeId)), role_(role) {}

  const QString& ScopeId() const noexcept { return scopeId_; }
  ScopeBadgeRole Role() const noexcept { return role_; }

  // "⟦" for the opening node, "⟧" for the closing one, "●" inside (and for any other role value). Thread-safe.
  QString Glyph() const;
  // The scope id without a leading "scope_" (matched exactly), else the whole id. Thread-safe.
  QString ShortId() const;
  // Glyph then ShortId: "⟦ab12" for the opener of scope_ab12. Thread-safe.
  QString Display() const { return Glyph() + ShortId(); }

  friend bool operator==(const ScopeBadgeViewModel&, const ScopeBadgeViewModel&) = default;

private:
  QString scopeId_;
  ScopeBadgeRole role_;
};

}  // namespace quorb::editor
