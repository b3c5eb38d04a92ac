// The control library's look as the controls take it: the palette and brush tables, brush entries, the
// application's theme resources, and the brush values the controls paint with.
#pragma once

#include "editor-control/Geometry.h"
#include "editor-control/ResourceDictionary.h"
#include "editor-control/Signal.h"
#include "editor-control/Templates.h"

#include <QBrush>
#include <QColor>
#include <QGraphicsItem>
#include <QPainterPath>
#include <QPen>

#include <any>
#include <array>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorb::canvas {

// One colour of the palette: "<Control>.<Part>Color" → #AARRGGBB.
struct PaletteEntry {
  const char* Key;
  QRgb Color;
};

// One brush: "<Control>.<Part>Brush" following a palette colour, with its own opacity (1 when unset). The
// tiled highlight brush has no colour key.
struct BrushEntry {
  const char* Key;
  const char* ColorKey;
  double Opacity;
};

inline constexpr std::size_t kPaletteSize = 46;
inline constexpr std::size_t kBrushCount = 50;

// The dark palette and the brush table, in definition order. Thread-safe.
const std::array<PaletteEntry, kPaletteSize>& DarkPalette();
const std::array<BrushEntry, kBrushCount>& BrushTable();

// A brush property of a control: either a value of its own or a brush of the theme resources, which is
// read when the control paints, so a recoloured palette shows without touching the control.
class BrushValue {
public:
  BrushValue() = default;
  BrushValue(const QBrush& brush) : local_(brush) {}  // NOLINT: brushes and colours convert implicitly
  BrushValue(const QColor& color) : local_(color) {}  // NOLINT
  BrushValue(Qt::GlobalColor color) : local_(color) {}  // NOLINT
  BrushValue(Qt::BrushStyle style) : local_(style) {}  // NOLINT

  // A reference to a brush that outlives every control painting with it (the theme resources' brushes).
  // UI thread only.
  static BrushValue Resource(const QBrush& brush) {
    BrushValue value;
    value.resource_ = &brush;
    return value;
  }

  const QBrush& Get() const { return resource_ ? *resource_ : local_; }
  bool IsResource() const { return resource_ != nullptr; }
  bool IsNone() const { return Get().style() == Qt::NoBrush; }

private:
  QBrush local_{Qt::NoBrush};
  const QBrush* resource_ = nullptr;
};

// A dynamic reference to a brush of the resources: resolved from the application's resources when a control
// takes it, and followed when the palette changes.
struct ThemeResourceKey {
  std::string Key;
  bool operator==(const ThemeResourceKey&) const = default;
};

// A brush entry of the resources, shared by every control that takes it. A brush following a colour key is
// recoloured in place when the colours change; any other brush keeps its look.
class BrushResource {
public:
  // A brush of fixed look; `opacity` is recorded (the brush's alpha carries it already).
  explicit BrushResource(QBrush brush, double opacity = 1) : brush_(std::move(brush)), opacity_(opacity) {}
  // A solid brush following the colour under `colorKey`, its alpha scaled by `opacity`; transparent until resolved.
  BrushResource(std::string colorKey, double opacity)
      : brush_(QColor(Qt::transparent)), colorKey_(std::move(colorKey)), opacity_(opacity) {}

  const QBrush& Brush() const { return brush_; }
  const std::string& ColorKey() const { return colorKey_; }
  double Opacity() const { return opacity_; }
  bool FollowsColor() const { return !colorKey_.empty(); }
  // Takes the colour from `resources` again (transparent when they have none); a fixed brush stays. UI thread only.
  void Resolve(ResourceDictionary& resources);

private:
  QBrush brush_;
  std::string colorKey_;
  double opacity_;
};

// The application's theme resources: a dictionary that merges the control library's "Themes/Generic" and then
// "Themes/Dark" (see ResourceDictionary.h for the lookup rules) and holds the application's own recolourings.
// Brushes follow colour replacements in place; Changed then asks every editor to repaint. UI thread only.
class ThemeResources {
public:
  // The resources every control takes its look from: Generic, then the dark palette. UI thread only.
  static ThemeResources& Application();

  // Resources merging Generic and, with `withPalette`, the dark palette (without it the brushes have no colour to
  // follow). UI thread only.
  explicit ThemeResources(bool withPalette = true);
  ThemeResources(const ThemeResources&) = delete;
  ThemeResources& operator=(const ThemeResources&) = delete;

  // The dictionary itself: own entries first, then Dark, then Generic. UI thread only.
  ResourceDictionary& Dictionary() const { return *resources_; }
  // The value under `key`, made on first lookup. UI thread only.
  std::optional<Resource> Find(const ResourceKey& key) const { return resources_->TryGetResource(key); }

  // The colour of `key`, if the resources hold one. UI thread only.
  std::optional<QColor> Color(std::string_view key) const;
  // Defines or replaces a colour of the application's own; the brushes following it change at once. UI thread only.
  void SetColor(std::string_view key, const QColor& color);
  // Removes the application's own colour of `key` (the palette's shows again). UI thread only.
  void RemoveColor(std::string_view key);
  // Removes every colour of the application's own: the palette as defined. UI thread only.
  void ResetPalette();

  // The brush of `key`; throws ResourceNotFoundError for a key that names no brush. UI thread only.
  const QBrush& Brush(std::string_view key) const;
  BrushValue BrushRef(std::string_view key) const { return BrushValue::Resource(Brush(key)); }

  // The control theme of a type name ("Node") or, failing that, of a string key
  // ("MeshlyEditor.SelectionRectangleStyle"): the colour-layer theme where there is one, whose BasedOn is the
  // structural theme. Null for an unknown key. UI thread only.
  std::shared_ptr<const ControlTheme> FindTheme(const std::string& key) const;

  // Raised after any colour changed. UI thread only.
  Signal<> Changed;
  // Goes up on every change, so controls that keep pens or gradients made from brushes know to remake them.
  // UI thread only.
  std::uint64_t Version() const { return version_; }

private:
  void OnColorsChanged();

  std::shared_ptr<ResourceDictionary> resources_;
  // Brushes looked up by key: entries are made once and never replaced, so their addresses stay.
  mutable std::map<std::string, const QBrush*, std::less<>> brushes_;
  std::uint64_t version_ = 0;
};

// A pen made from a brush property, kept between paints and remade after the brush or the palette changed.
class CachedPen {
public:
  // A pen of `brush` at `width`, remade only when either or the palette changed. UI thread only.
  const QPen& Get(const QBrush& brush, double width) const;
  void Invalidate() { version_ = ~std::uint64_t{0}; }

private:
  mutable QPen pen_;
  mutable std::uint64_t version_ = ~std::uint64_t{0};
};

// Shortcut for the application resources' brush `key`. UI thread only.
inline BrushValue ThemeBrush(std::string_view key) { return ThemeResources::Application().BrushRef(key); }

// The 24 × 24 checkerboard highlight in `color`: top-left and bottom-right 12 × 12 quarters filled. UI thread only.
QBrush CheckerboardBrush(const QColor& color);

// A brush setter's value as a brush: a dynamic reference is looked up in the application's resources and a
// brush entry read (copies of today's brush), a brush or colour taken as it is; anything else is no brush.
// UI thread only.
QBrush ResolveBrushSetter(const QVariant& value);
// The same as a brush value: a dynamic reference or a brush entry stays a reference that follows the palette.
// UI thread only.
BrushValue BrushSetter(const QVariant& value);

// A thickness setter's value: a number for all four sides, or a text of one, two (left-right, top-bottom) or
// four (left, top, right, bottom) numbers split by commas or spaces; nothing for anything else. UI thread only.
std::optional<Thickness> ThicknessSetter(const QVariant& value);

// A border drawn as a template's border element: the ring of `widths` just inside `outer`, with the outer
// corners rounded by `radius` and the inner ones by what is left of it, and the area the ring encloses.
struct BorderPaths {
  QPainterPath Ring;
  QPainterPath Inner;
};
// The border of `outer`. Thread-safe.
BorderPaths MakeBorderPaths(const QRectF& outer, Thickness widths, double radius);

}  // namespace quorb::canvas

Q_DECLARE_METATYPE(quorb::canvas::ThemeResourceKey)
Q_DECLARE_METATYPE(std::shared_ptr<quorb::canvas::BrushResource>)
