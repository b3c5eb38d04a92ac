// The control library's look: the dark palette, the brushes built on it, the structural and colour-layer
// control themes, and the brush values the controls paint with.
#pragma once

#include "editor-control/Geometry.h"
#include "editor-control/Signal.h"
#include "editor-control/Templates.h"

#include <QBrush>
#include <QColor>
#include <QGraphicsItem>
#include <QPainterPath>
#include <QPen>

#include <array>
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

// The value of a colour-layer setter that names a brush of the resources.
struct ThemeResourceKey {
  std::string Key;
  bool operator==(const ThemeResourceKey&) const = default;
};

// The application's theme resources: the palette (replaceable colour by colour), the 50 brushes resolved from
// it, and the control themes keyed by type name or string key. Brushes are kept at fixed addresses for the
// life of the process, and recomputed in place when a colour changes; Changed then asks every editor to repaint.
// One set per process, as the toolkit's application resources are. UI thread only.
class ThemeResources {
public:
  // The resources every control takes its brushes from. UI thread only.
  static ThemeResources& Application();

  ThemeResources(const ThemeResources&) = delete;
  ThemeResources& operator=(const ThemeResources&) = delete;

  // The colour of `key`, if the resources hold one. UI thread only.
  std::optional<QColor> Color(std::string_view key) const;
  // Defines or replaces a colour; the brushes following it change at once. UI thread only.
  void SetColor(std::string_view key, const QColor& color);
  // Removes a colour (the brushes following it become transparent, with no fallback). UI thread only.
  void RemoveColor(std::string_view key);
  // Puts the dark palette back, every colour at its definition value. UI thread only.
  void ResetPalette();

  // The brush of `key`; throws std::out_of_range for a key outside the brush table. UI thread only.
  const QBrush& Brush(std::string_view key) const;
  BrushValue BrushRef(std::string_view key) const { return BrushValue::Resource(Brush(key)); }
  // Index-based access for controls that look their brushes up once. UI thread only.
  static std::size_t BrushIndex(std::string_view key);
  const QBrush& BrushAt(std::size_t index) const { return brushes_[index]; }

  // The control theme of a type name ("Node") or string key ("MeshlyEditor.SelectionRectangleStyle") as an
  // application finds it: the colour-layer theme where there is one, whose BasedOn is the structural theme.
  // Null for an unknown key. UI thread only.
  std::shared_ptr<const ControlTheme> FindTheme(const std::string& key) const;
  // The structural theme alone (Null for an unknown key). UI thread only.
  std::shared_ptr<const ControlTheme> FindStructuralTheme(const std::string& key) const;

  // Raised after any colour changed. UI thread only.
  Signal<> Changed;
  // Goes up on every change, so controls that keep pens or gradients made from brushes know to remake them.
  // UI thread only.
  std::uint64_t Version() const { return version_; }

private:
  ThemeResources();
  void Resolve();

  std::map<std::string, QColor, std::less<>> colors_;
  std::array<QBrush, kBrushCount> brushes_;
  std::uint64_t version_ = 0;
  std::map<std::string, std::shared_ptr<const ControlTheme>, std::less<>> structural_, layer_;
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

// A brush setter's value as a brush: a resource key is looked up (a copy of today's brush), a brush or colour
// taken as it is; anything else is no brush. UI thread only.
QBrush ResolveBrushSetter(const QVariant& value);
// The same as a brush value: a resource key stays a reference that follows the palette. UI thread only.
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
