// How a theme chain's setters and nested styles combine.
#include "editor-control/Templates.h"

#include <algorithm>

namespace quorb::canvas {

// Both functions walk a theme's BasedOn chain, in opposite directions. EffectiveSetters lists the
// themes derived first, then replays them from the base so that later values overwrite earlier
// ones. FindStyleSetter goes from derived to base and returns at its first hit, so nothing needs
// merging.
ThemeSetters EffectiveSetters(const ControlTheme& theme) {
  std::vector<const ControlTheme*> chain;
  for (const ControlTheme* t = &theme; t; t = t->BasedOn.get()) {
    chain.push_back(t);
  }
  ThemeSetters setters;
  for (auto t = chain.rbegin(); t != chain.rend(); ++t) {
    for (const auto& setter : (*t)->Setters) {
      const auto same = std::find_if(setters.begin(), setters.end(),
                                     [&](const auto& kept) { return kept.first == setter.first; });
      if (same == setters.end()) {
        setters.push_back(setter);
      } else {
        // Overwriting in place keeps the first position: base A=1, B=2 with derived A=3 gives A=3,
        // B=2.
        same->second = setter.second;
      }
    }
  }
  return setters;
}

QVariant FindStyleSetter(const ControlTheme& theme, const std::string& part, const std::string& property,
                         const std::function<bool(const std::string&)>& hasClass) {
  for (const ControlTheme* t = &theme; t; t = t->BasedOn.get()) {
    for (auto style = t->Styles.rbegin(); style != t->Styles.rend(); ++style) {
      // A style with no classes matches in every state, since all_of holds for an empty list.
      if (style->Part != part || !std::all_of(style->Classes.begin(), style->Classes.end(), hasClass)) {
        continue;
      }
      for (auto setter = style->Setters.rbegin(); setter != style->Setters.rend(); ++setter) {
        if (setter->first == property) {
          return setter->second;
        }
      }
    }
  }
  return {};
}

}  // namespace quorb::canvas
