// Vector path data (the move, line, horizontal, vertical, quadratic, arc and close commands) into a Qt path.
#pragma once

#include "core/common/Error.h"

#include <QPainterPath>

#include <string_view>

namespace quorb::views {

// Path data the parser refuses; the message names the 1-based character position and what was expected.
class PathDataError : public Error {
public:
  using Error::Error;
};

// Parses absolute path data: M x y, L x y, H x, V y, Q x1 y1 x y, A rx ry rotation large-arc sweep x y, Z.
// Numbers are separated by blanks or commas and may run together where a sign or a second point ends one
// ("1-2", "1.5.5"); a command's arguments may repeat (after M the repeated pairs are lines); arc flags are a
// single 0 or 1. Arcs become cubic Béziers of at most a quarter turn each; an arc with a zero radius is a line
// and radii too small to reach the end point are scaled up. Throws PathDataError. Thread-safe.
QPainterPath ParsePathData(std::string_view data);

}  // namespace quorb::views
