// The application's resources by key and their lookup order.
#include "app/views/AppResources.h"

#include "app/views/AppPalette.h"

#include <QHash>

#include <ranges>
#include <utility>

namespace quorb::views {
namespace {

// Answers a resource key from fixed tables of colours and brushes and one number before asking the
// dictionaries added at run time. Both tables are function-local statics, filled by the first
// lookup that needs them and only read after that. Find asks Own first and walks merged_ only when
// Own has no value, so a merged dictionary can add keys but cannot replace one of the
// application's. Own and SharedBrush use no member, so they work without an AppResources object,
// while Find depends on what Merge has appended.
const QHash<QString, QRgb>& OwnColours() {
  static const QHash<QString, QRgb> colours = {
      {"QuorbBackgroundColor", kQuorbBackgroundColor},
      {"QuorbSurfaceColor", kQuorbSurfaceColor},
      {"QuorbSurfaceRaisedColor", kQuorbSurfaceRaisedColor},
      {"QuorbBorderColor", kQuorbBorderColor},
      {"QuorbAccentColor", kQuorbAccentColor},
      {"QuorbTextColor", kQuorbTextColor},
      {"QuorbMutedTextColor", kQuorbMutedTextColor},
      {"SystemAccentColor", kSystemAccentColor},
      {"SystemAccentColorLight1", kSystemAccentColorLight1},
      {"SystemAccentColorLight2", kSystemAccentColorLight2},
      {"SystemAccentColorLight3", kSystemAccentColorLight3},
      {"SystemAccentColorDark1", kSystemAccentColorDark1},
      {"SystemAccentColorDark2", kSystemAccentColorDark2},
      {"SystemAccentColorDark3", kSystemAccentColorDark3},
      {"ScrollBarBackground", kTransparent},
      {"ScrollBarBorderBrush", kTransparent},
      {"ScrollBarTrackFill", kTransparent},
      {"ScrollBarTrackStroke", kTransparent},
      {"ScrollBarPanningThumbBackground", kScrollBarThumbRest},
      {"ScrollBarThumbFillPointerOver", kScrollBarThumbPointerOver},
      {"ScrollBarThumbFillPressed", kScrollBarThumbPressed},
      {"ScrollBarButtonBackground", kTransparent},
      {"ScrollBarButtonBorderBrush", kTransparent},
      {"ScrollBarButtonArrowForeground", kTransparent},
  };
  return colours;
}

// Brushes are made once, on first use, and shared; QHash never moves a value once the table is complete.
const QHash<QString, QBrush>& OwnBrushes() {
  static const QHash<QString, QBrush> brushes = [] {
    const auto solid = [](QRgb colour) { return QBrush(QColor::fromRgba(colour), Qt::SolidPattern); };
    return QHash<QString, QBrush>{
        {"QuorbBackgroundBrush", solid(kQuorbBackgroundColor)},
        {"QuorbSurfaceBrush", solid(kQuorbSurfaceColor)},
        {"QuorbSurfaceRaisedBrush", solid(kQuorbSurfaceRaisedColor)},
        {"QuorbBorderBrush", solid(kQuorbBorderColor)},
        {"QuorbAccentBrush", solid(kQuorbAccentColor)},
        {"QuorbIncomingConnectionBrush", solid(kQuorbIncomingConnectionColor)},
        {"QuorbOutgoingConnectionBrush", solid(kQuorbOutgoingConnectionColor)},
        {"QuorbTextBrush", solid(kQuorbTextColor)},
        {"QuorbMutedTextBrush", solid(kQuorbMutedTextColor)},
        {"HoverBrush", solid(kHoverColor)},
    };
  }();
  return brushes;
}

}  // namespace

void AppResources::Merge(ResourceLookup dictionary) { merged_.push_back(std::move(dictionary)); }

QVariant AppResources::Find(const QString& key) const {
  // Validity, not the value, ends the search: a fully transparent colour is still a valid QVariant
  // and is returned.
  if (QVariant own = Own(key); own.isValid()) {
    return own;
  }
  // With A merged before B, B is asked first and A only when B returns an invalid value.
  for (const ResourceLookup& dictionary : std::views::reverse(merged_)) {
    // Calling an empty std::function would throw, so one that was merged empty is passed over.
    if (!dictionary) {
      continue;
    }
    if (QVariant value = dictionary(key); value.isValid()) {
      return value;
    }
  }
  return {};
}

QVariant AppResources::Own(const QString& key) {
  if (const auto colour = OwnColours().constFind(key); colour != OwnColours().constEnd()) {
    // fromRgba keeps the alpha byte; fromRgb would ignore it and turn 0x00FFFFFF into opaque
    // white.
    return QColor::fromRgba(*colour);
  }
  if (const QBrush* brush = SharedBrush(key)) {
    return *brush;
  }
  if (key == QLatin1String("ScrollBarSize")) {
    return kScrollBarSize;
  }
  return {};
}

const QBrush* AppResources::SharedBrush(const QString& key) {
  const auto& brushes = OwnBrushes();
  const auto it = brushes.constFind(key);
  // The pointer leads into the static table, so callers must not delete it.
  return it == brushes.constEnd() ? nullptr : &*it;
}

}  // namespace quorb::views
