// LayoutOptions: origin, gaps and the number of ordering sweeps of the layered layout.
#pragma once

#include <cstdint>

namespace quorb {

// An immutable record; the member defaults are the ones the layout uses when it is given no options.
struct LayoutOptions {
  // Left edge of the first column of every component.
  double OriginX = 80;
  // Top edge of the first component.
  double OriginY = 80;
  // Between the widest node of a column and the next column.
  double ColumnGap = 80;
  // Between consecutive nodes of one column.
  double RowGap = 28;
  // Between the lowest node bottom of one component and the top of the next.
  double ComponentGap = 120;
  // Median ordering sweeps per component; 0 (or less) keeps every column in id order.
  std::int32_t CrossingSweeps = 4;

  friend bool operator==(const LayoutOptions&, const LayoutOptions&) = default;
};

}  // namespace quorb
