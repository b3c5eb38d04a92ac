// Picture helpers of the view tests: grab a widget, read and search its pixels.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>

namespace quorb::views::testing {

// The widget as drawn now, one pixel per device-independent pixel.
inline QImage Grab(QWidget& widget) {
  return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

inline QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y); }

// How many pixels of `area` (the whole image when empty) have exactly `colour`.
inline int CountExactly(const QImage& image, QRgb colour, QRect area = {}) {
  if (area.isEmpty()) {
    area = image.rect();
  }
  area = area.intersected(image.rect());
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      count += image.pixel(x, y) == colour ? 1 : 0;
    }
  }
  return count;
}

// The brightest pixel of `area` (by the sum of its channels).
inline QRgb Brightest(const QImage& image, QRect area = {}) {
  if (area.isEmpty()) {
    area = image.rect();
  }
  area = area.intersected(image.rect());
  QRgb best = 0;
  int bestSum = -1;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      const int sum = qRed(p) + qGreen(p) + qBlue(p);
      if (sum > bestSum) {
        bestSum = sum;
        best = p;
      }
    }
  }
  return best;
}

}  // namespace quorb::views::testing
