// Colour checks of the run views' pictures: text is anti-aliased, so its colour is looked for with a tolerance.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cstdlib>

namespace quorb::views::testing {

// How many pixels of `area` lie within `tolerance` of `colour` on every channel.
inline int CountNear(const QImage& image, QRgb colour, QRect area, int tolerance = 12) {
  area = area.intersected(image.rect());
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      count += std::abs(qRed(p) - qRed(colour)) <= tolerance && std::abs(qGreen(p) - qGreen(colour)) <= tolerance &&
                       std::abs(qBlue(p) - qBlue(colour)) <= tolerance
                   ? 1
                   : 0;
    }
  }
  return count;
}

// Whether the strongest ink of `area` (the pixel farthest from `background`) is `colour` laid over the
// background at some coverage of at least `minCoverage`: anti-aliased text seldom reaches its colour exactly,
// but every channel moves toward it by the same share.
inline bool InkIs(const QImage& image, QRect area, QRgb background, QRgb colour, double minCoverage = 0.35) {
  area = area.intersected(image.rect());
  QRgb strongest = background;
  int best = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      const int d = std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background)) +
                    std::abs(qBlue(p) - qBlue(background));
      if (d > best) {
        best = d;
        strongest = p;
      }
    }
  }
  if (best == 0) return false;
  const int pc[] = {qRed(strongest), qGreen(strongest), qBlue(strongest)};
  const int bc[] = {qRed(background), qGreen(background), qBlue(background)};
  const int tc[] = {qRed(colour), qGreen(colour), qBlue(colour)};
  double low = 2;
  double high = -1;
  for (int c = 0; c < 3; ++c) {
    const int span = tc[c] - bc[c];
    if (std::abs(span) < 40) {
      // A channel the colour barely moves must stay between the background and the colour.
      if (pc[c] < std::min(bc[c], tc[c]) - 16 || pc[c] > std::max(bc[c], tc[c]) + 16) return false;
      continue;
    }
    const double share = static_cast<double>(pc[c] - bc[c]) / span;
    low = std::min(low, share);
    high = std::max(high, share);
  }
  return low >= minCoverage && high - low <= 0.12;
}

}  // namespace quorb::views::testing
