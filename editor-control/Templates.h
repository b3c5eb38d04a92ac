// Data templates (how one data item is shown) and control themes (the property values a control type takes).
#pragma once

#include <QVariant>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QGraphicsItem;
class QObject;

namespace quorb::canvas {

// Builds the visual of one data item; the visual takes the item as its data context.
class DataTemplate {
public:
  using Builder = std::function<std::unique_ptr<QGraphicsItem>(QObject* data)>;

  explicit DataTemplate(Builder build) : build_(std::move(build)) {}

  // A new visual for `data`, or nullptr when the template builds nothing. UI thread only.
  std::unique_ptr<QGraphicsItem> Build(QObject* data) const { return build_ ? build_(data) : nullptr; }

private:
  Builder build_;
};

// The values a theme gives the properties of every control of its target type, after those of the theme it is
// based on.
struct ControlTheme {
  std::string TargetType;
  std::shared_ptr<const ControlTheme> BasedOn;
  std::vector<std::pair<std::string, QVariant>> Setters;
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

}  // namespace quorb::canvas
