// Data templates (how one data item is shown), control templates (what a control builds itself of) and control
// themes (the property values a control type takes, with styles nested in them).
#pragma once

#include <QGraphicsItem>
#include <QMetaType>
#include <QVariant>

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QObject;

namespace quorb::canvas {

// Builds the visual of one data item; the visual takes the item as its data context.
class DataTemplate {
public:
  using Builder = std::function<std::unique_ptr<QGraphicsItem>(QObject* data)>;
  // A builder that needs to know where its visual goes (the item that will hold it, already in its scene).
  using HostedBuilder = std::function<std::unique_ptr<QGraphicsItem>(QObject* data, QGraphicsItem& host)>;

  explicit DataTemplate(Builder build) : build_(std::move(build)) {}
  // A template whose builder needs the item its visual goes into. UI thread only.
  static std::shared_ptr<const DataTemplate> Hosted(HostedBuilder build) {
    auto hosted = std::make_shared<DataTemplate>(Builder{});
    hosted->hostedBuild_ = std::move(build);
    return hosted;
  }

  // A new visual for `data` that will be placed in `host`, or nullptr when the template builds nothing (a hosted
  // builder builds nothing without a host). UI thread only.
  std::unique_ptr<QGraphicsItem> Build(QObject* data, QGraphicsItem* host = nullptr) const {
    if (build_) return build_(data);
    if (hostedBuild_ && host) return hostedBuild_(data, *host);
    return nullptr;
  }

private:
  Builder build_;
  HostedBuilder hostedBuild_;
};

// What a control builds itself of: the control draws and lays out its own parts; the template names the type it
// is made for and the named parts the control provides and looks up.
struct ControlTemplate {
  std::string TargetType;
  std::vector<std::string> Parts;
  bool operator==(const ControlTemplate&) const = default;
};

// A setter value bound to a property of the styled control (or of the control whose template holds the element).
struct TemplateBinding {
  std::string Property;
  bool operator==(const TemplateBinding&) const = default;
};

// A value converter entry of the resources: one of the two functions is set, by the entry's kind.
struct ValueConverter {
  std::string Name;
  std::function<std::any(const std::any&)> Convert;
  std::function<std::any(const std::vector<std::any>&)> ConvertMany;
};

// A setter value bound to a property of the nearest enclosing control of a type, through a converter.
struct AncestorBinding {
  std::string AncestorType;
  std::string Property;
  std::shared_ptr<const ValueConverter> Converter;
};

using ThemeSetters = std::vector<std::pair<std::string, QVariant>>;

// A style nested in a theme: its setters apply while the control has every class of `Classes` (pseudo-classes
// with their colon, the plain class "isOverElement", or a property condition "Property=true"), to the template
// part named `Part` (the control itself when empty).
struct NestedStyle {
  std::vector<std::string> Classes;
  std::string Part;
  ThemeSetters Setters;
};

// The values a theme gives the properties of every control of its target type, after those of the theme it is
// based on.
struct ControlTheme {
  std::string TargetType;
  std::shared_ptr<const ControlTheme> BasedOn;
  ThemeSetters Setters;
  std::vector<NestedStyle> Styles{};
};

// The value a theme gives a property: its own last setter for it, else that of the theme it is based on; an
// invalid value when none sets it. UI thread only.
inline QVariant FindSetter(const ControlTheme& theme, const std::string& property) {
  for (const ControlTheme* t = &theme; t; t = t->BasedOn.get()) {
    for (auto it = t->Setters.rbegin(); it != t->Setters.rend(); ++it) {
      if (it->first == property) {
        return it->second;
      }
    }
  }
  return {};
}

// The setters a control takes from `theme`, in the order they apply: the base theme's first, each in its own
// order, a property set again further down the chain keeping its first place with the later value, then the
// properties only the derived themes set. UI thread only.
ThemeSetters EffectiveSetters(const ControlTheme& theme);

// The value the nested styles of `theme` (and of the themes it is based on) give `property` of the part `part`
// ("" for the control itself) while the control has the classes `hasClass` accepts: the last matching style of
// the most derived theme that has one wins; an invalid value when none matches. UI thread only.
QVariant FindStyleSetter(const ControlTheme& theme, const std::string& part, const std::string& property,
                         const std::function<bool(const std::string&)>& hasClass);

}  // namespace quorb::canvas

Q_DECLARE_METATYPE(std::shared_ptr<const quorb::canvas::ControlTheme>)
Q_DECLARE_METATYPE(std::shared_ptr<const quorb::canvas::ControlTemplate>)
Q_DECLARE_METATYPE(std::shared_ptr<const quorb::canvas::DataTemplate>)
Q_DECLARE_METATYPE(quorb::canvas::TemplateBinding)
Q_DECLARE_METATYPE(quorb::canvas::AncestorBinding)
Q_DECLARE_METATYPE(std::shared_ptr<const quorb::canvas::ValueConverter>)
