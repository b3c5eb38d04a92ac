// Picture helpers of the view tests: grab a widget, read and search its pixels.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <algorithm>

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

// How much brighter than `background` the pixels of `area` are, summed over their channels.
inline long Ink(const QImage& image, QRgb background, QRect area) {
  area = area.intersected(image.rect());
  const int base = qRed(background) + qGreen(background) + qBlue(background);
  long ink = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      ink += std::max(0, qRed(p) + qGreen(p) + qBlue(p) - base);
    }
  }
  return ink;
}

// The smallest rectangle holding every pixel of `area` brighter than `background` by more than `threshold`
// (summed over the channels); empty when there is none.
inline QRect InkBounds(const QImage& image, QRgb background, QRect area, int threshold = 40) {
  area = area.intersected(image.rect());
  const int base = qRed(background) + qGreen(background) + qBlue(background);
  QRect bounds;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (qRed(p) + qGreen(p) + qBlue(p) - base > threshold) {
        bounds |= QRect(x, y, 1, 1);
      }
    }
  }
  return bounds;
}

}  // namespace quorb::views::testing
