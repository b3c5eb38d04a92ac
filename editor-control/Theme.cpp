// Brush entries, the application's theme resources, and the reading of brush and thickness setters.
#include "editor-control/Theme.h"

#include "editor-control/themes/Themes.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <stdexcept>

namespace quorb::canvas {

// Turns theme entries into the brushes, pens, thicknesses and border shapes that controls paint
// with. A colour change runs through OnColorsChanged, which recolours the made BrushResource
// objects in place, raises the version and then signals Changed. Because those objects stay where
// they are, the pointers cached by Brush and held in BrushValue references show the new colour
// without another lookup. CachedPen holds a copy instead, so it compares the version as well as
// the brush and width.
QBrush CheckerboardBrush(const QColor& color) {
  // The drawing is 100 × 100 with two 50 × 50 cells, fitted into each 24 × 24 tile.
  QImage tile(24, 24, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has uninitialised pixels, and the two quarters left unpainted must be clear.
  tile.fill(Qt::transparent);
  QPainter painter(&tile);
  painter.fillRect(QRectF(0, 0, 12, 12), color);
  painter.fillRect(QRectF(12, 12, 12, 12), color);
  painter.end();
  return QBrush(tile);
}

// --- Cached pens -----------------------------------------------------------------------------------------------

const QPen& CachedPen::Get(const QBrush& brush, double width) const {
  const std::uint64_t version = ThemeResources::Application().Version();
  // The version starts at all ones while the resources count up from zero, so the first call makes
  // the pen; Invalidate restores that value to force a remake.
  if (version_ != version || pen_.widthF() != width || pen_.brush() != brush) {
    pen_ = QPen(brush, width);
    version_ = version;
  }
  return pen_;
}

// --- Resources ------------------------------------------------------------------------------------------

void BrushResource::Resolve(ResourceDictionary& resources) {
  if (!FollowsColor()) {
    return;
  }
  // Starting from transparent means a colour that is missing, or an entry of another kind, clears
  // the brush instead of leaving its previous colour.
  QColor color(Qt::transparent);
  if (const auto found = resources.TryGetResource(ResourceKey::String(colorKey_));
      found && found->Kind == ResourceKind::Color) {
    color = found->Value.value<QColor>();
  }
  // The colour is read afresh each time, so opacity does not compound over repeated calls: alpha
  // 0.5 with opacity 0.5 gives 0.25 after each one.
  color.setAlphaF(color.alphaF() * opacity_);
  // Assigns into the existing member, because BrushValue references and the brush cache hold its
  // address.
  brush_ = QBrush(color);
}

ThemeResources& ThemeResources::Application() {
  static ThemeResources resources;
  return resources;
}

ThemeResources::ThemeResources(bool withPalette) : resources_(std::make_shared<ResourceDictionary>()) {
  resources_->Merge(themes::Generic());
  if (withPalette) {
    // Merged after Generic, so its entries are found ahead of Generic's.
    resources_->Merge(themes::Dark());
  }
}

std::optional<QColor> ThemeResources::Color(std::string_view key) const {
  const auto found = Find(ResourceKey::String(std::string(key)));
  if (!found || found->Kind != ResourceKind::Color) {
    return std::nullopt;
  }
  return found->Value.value<QColor>();
}

void ThemeResources::SetColor(std::string_view key, const QColor& color) {
  resources_->Set(ResourceKey::String(std::string(key)), Resource{ResourceKind::Color, color});
  OnColorsChanged();
}

void ThemeResources::RemoveColor(std::string_view key) {
  resources_->Remove(ResourceKey::String(std::string(key)));
  OnColorsChanged();
}

void ThemeResources::ResetPalette() {
  for (const ResourceKey& key : resources_->Keys()) {
    resources_->Remove(key);
  }
  // One notification after the loop spares the brushes and listeners an update per removed key.
  OnColorsChanged();
}

void ThemeResources::OnColorsChanged() {
  // Every brush made so far that follows a colour takes it again, in place.
  resources_->ForEachMade([this](const ResourceKey&, Resource& resource) {
    if (resource.Value.userType() == qMetaTypeId<std::shared_ptr<BrushResource>>()) {
      resource.Value.value<std::shared_ptr<BrushResource>>()->Resolve(*resources_);
    }
  });
  // Raised after the brushes are resolved and before Changed, so a handler that asks for a pen
  // already sees new colours and a new version.
  ++version_;
  Changed();
}

const QBrush& ThemeResources::Brush(std::string_view key) const {
  if (const auto it = brushes_.find(key); it != brushes_.end()) {
    return *it->second;
  }
  const ResourceKey resourceKey = ResourceKey::String(std::string(key));
  const auto found = Find(resourceKey);
  if (!found || found->Value.userType() != qMetaTypeId<std::shared_ptr<BrushResource>>()) {
    // Thrown before anything is cached, so a key that fails now is looked up again next time.
    throw ResourceNotFoundError(resourceKey);
  }
  // The entry keeps the brush object for as long as the resources live.
  const QBrush* brush = &found->Value.value<std::shared_ptr<BrushResource>>()->Brush();
  brushes_.emplace(std::string(key), brush);
  return *brush;
}

std::shared_ptr<const ControlTheme> ThemeResources::FindTheme(const std::string& key) const {
  // The type key is tried first; an entry there that is not a control theme does not end the
  // search, and the string key still gets its turn.
  for (const ResourceKey& resourceKey : {ResourceKey::Type(key), ResourceKey::String(key)}) {
    if (const auto found = Find(resourceKey); found && found->Kind == ResourceKind::ControlTheme) {
      return found->Value.value<std::shared_ptr<const ControlTheme>>();
    }
  }
  return nullptr;
}

QBrush ResolveBrushSetter(const QVariant& value) {
  if (value.userType() == qMetaTypeId<ThemeResourceKey>()) {
    // An unknown key throws ResourceNotFoundError here instead of falling through to no brush.
    return ThemeResources::Application().Brush(value.value<ThemeResourceKey>().Key);
  }
  if (value.userType() == qMetaTypeId<std::shared_ptr<BrushResource>>()) {
    const auto brush = value.value<std::shared_ptr<BrushResource>>();
    return brush ? brush->Brush() : QBrush(Qt::NoBrush);
  }
  if (value.userType() == QMetaType::QBrush) {
    return value.value<QBrush>();
  }
  if (value.userType() == QMetaType::QColor) {
    return QBrush(value.value<QColor>());
  }
  return Qt::NoBrush;
}

BrushValue BrushSetter(const QVariant& value) {
  if (value.userType() == qMetaTypeId<ThemeResourceKey>()) {
    return ThemeBrush(value.value<ThemeResourceKey>().Key);
  }
  if (value.userType() == qMetaTypeId<std::shared_ptr<BrushResource>>()) {
    // The entry lives as long as the resources that made it.
    if (const auto brush = value.value<std::shared_ptr<BrushResource>>()) return BrushValue::Resource(brush->Brush());
    return BrushValue();
  }
  // The remaining kinds become a brush held by the value itself, which later palette changes do
  // not touch.
  return ResolveBrushSetter(value);
}

std::optional<Thickness> ThicknessSetter(const QVariant& value) {
  if (value.userType() == QMetaType::Double || value.userType() == QMetaType::Int) {
    return Thickness::Uniform(value.toDouble());
  }
  if (value.userType() != QMetaType::QString) {
    return std::nullopt;
  }
  QString text = value.toString();
  text.replace(QLatin1Char(','), QLatin1Char(' '));
  const QStringList parts = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  std::vector<double> numbers;
  for (const QString& part : parts) {
    bool ok = false;
    numbers.push_back(part.toDouble(&ok));
    if (!ok) {
      return std::nullopt;
    }
  }
  switch (numbers.size()) {
    case 1: return Thickness::Uniform(numbers[0]);
    case 2: return Thickness{numbers[0], numbers[1], numbers[0], numbers[1]};
    case 4: return Thickness{numbers[0], numbers[1], numbers[2], numbers[3]};
    // Empty text gives no numbers and ends here, as do three numbers or more than four.
    default: return std::nullopt;
  }
}

BorderPaths MakeBorderPaths(const QRectF& outer, Thickness widths, double radius) {
  BorderPaths paths;
  const QRectF inner = outer.adjusted(widths.Left, widths.Top, -widths.Right, -widths.Bottom);
  QPainterPath outside;
  outside.addRoundedRect(outer, radius, radius);
  // Half the widest side is taken off the radius, stopping at zero: radius 8 with a widest side of
  // 4 leaves 6, while radius 3 with a widest side of 8 leaves square corners.
  const double innerRadius = std::max(0.0, radius - std::max({widths.Left, widths.Top, widths.Right, widths.Bottom}) / 2);
  // When the widths use up the whole rectangle, Inner stays empty and the subtraction leaves Ring
  // as the full outer shape.
  if (inner.isValid()) {
    paths.Inner.addRoundedRect(inner, innerRadius, innerRadius);
  }
  paths.Ring = outside.subtracted(paths.Inner);
  return paths;
}

}  // namespace quorb::canvas
