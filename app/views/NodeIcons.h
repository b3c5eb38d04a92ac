// The node types' icon glyphs: vector paths on a 24 × 24 grid, looked up by a node type's icon key.
#pragma once

#include <QPainterPath>
#include <QString>

#include <vector>

namespace quorb::views {

// The glyph of an icon key (exact, case-sensitive), or nullptr for a key not in the table, so no glyph is drawn.
// Every glyph is parsed once, at the first lookup, and the same object is returned afterwards; templates stroke
// it. Thread-safe.
const QPainterPath* NodeIconGeometry(const QString& key);

// The icon keys in the order they are registered. Thread-safe.
const std::vector<QString>& NodeIconKeys();

}  // namespace quorb::views
