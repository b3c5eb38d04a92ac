// What the theme dictionaries are written with: fixed brushes, references, themes and templates as entries.
#pragma once

#include "editor-control/ResourceDictionary.h"
#include "editor-control/Templates.h"
#include "editor-control/Theme.h"

#include <QVector>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorb::canvas::themes::parts {

// An immutable solid-colour brush as a setter value.
inline QVariant Solid(QRgb color) { return QVariant::fromValue(QBrush(QColor::fromRgba(color))); }
// A solid-colour brush with a brush opacity (folded into its alpha) as a setter value.
inline QVariant Solid(QRgb color, double opacity) {
  QColor c = QColor::fromRgba(color);
  c.setAlphaF(c.alphaF() * opacity);
  return QVariant::fromValue(QBrush(c));
}
// A dynamic reference to a brush key, resolved where a control takes it.
inline QVariant Dynamic(const char* brushKey) { return QVariant::fromValue(ThemeResourceKey{brushKey}); }
// A static reference made from inside `self`: the value found, as it is.
inline QVariant Static(ResourceDictionary& self, const char* key) {
  return self.StaticResource(ResourceKey::String(key)).Value;
}
inline QVariant StaticType(ResourceDictionary& self, const char* type) {
  return self.StaticResource(ResourceKey::Type(type)).Value;
}
// A binding to a property of the styled control.
inline QVariant Bound(const char* property) { return QVariant::fromValue(TemplateBinding{property}); }
inline QVariant Cursor(Qt::CursorShape shape) { return QVariant::fromValue(shape); }
inline QVariant Dashes(std::initializer_list<qreal> dashes) { return QVariant::fromValue(QVector<qreal>(dashes)); }
inline QVariant Template(std::string targetType, std::vector<std::string> parts = {}) {
  return QVariant::fromValue(
      std::make_shared<const ControlTemplate>(ControlTemplate{std::move(targetType), std::move(parts)}));
}

// The theme a static reference to a type key found from `self` (a colour-layer theme's base).
inline std::shared_ptr<const ControlTheme> BaseTheme(ResourceDictionary& self, const char* type) {
  return StaticType(self, type).value<std::shared_ptr<const ControlTheme>>();
}

// Entries.
inline Resource ThemeEntry(std::string targetType, std::shared_ptr<const ControlTheme> basedOn, ThemeSetters setters,
                           std::vector<NestedStyle> styles = {}) {
  auto theme = std::make_shared<const ControlTheme>(
      ControlTheme{std::move(targetType), std::move(basedOn), std::move(setters), std::move(styles)});
  return {ResourceKind::ControlTheme, QVariant::fromValue(std::shared_ptr<const ControlTheme>(std::move(theme)))};
}
inline Resource BrushResourceEntry(ResourceKind kind, std::shared_ptr<BrushResource> brush) {
  return {kind, QVariant::fromValue(std::move(brush))};
}
inline Resource FixedBrushEntry(QRgb color, double opacity = 1) {
  QColor c = QColor::fromRgba(color);
  c.setAlphaF(c.alphaF() * opacity);
  return BrushResourceEntry(ResourceKind::SolidColorBrush, std::make_shared<BrushResource>(QBrush(c), opacity));
}
inline Resource DataTemplateEntry(std::shared_ptr<const DataTemplate> dataTemplate) {
  return {ResourceKind::DataTemplate, QVariant::fromValue(std::move(dataTemplate))};
}
inline Resource ControlTemplateEntry(std::string targetType, std::vector<std::string> parts = {}) {
  return {ResourceKind::ControlTemplate, Template(std::move(targetType), std::move(parts))};
}
inline Resource ConverterEntry(ResourceKind kind, ValueConverter converter) {
  return {kind, QVariant::fromValue(std::shared_ptr<const ValueConverter>(
                    std::make_shared<const ValueConverter>(std::move(converter))))};
}

}  // namespace quorb::canvas::themes::parts
