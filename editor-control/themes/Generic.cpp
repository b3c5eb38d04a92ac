// "Themes/Generic" and the addressing of the five dictionaries by path.
#include "editor-control/themes/Themes.h"

namespace quorb::canvas::themes {

std::shared_ptr<ResourceDictionary> Generic() {
  auto dictionary = std::make_shared<ResourceDictionary>("Themes/Generic");
  // The colour layer is merged last, so it answers first for the keys both define.
  dictionary->Merge(StylesControls());
  dictionary->Merge(Controls());
  return dictionary;
}

std::shared_ptr<ResourceDictionary> Load(std::string_view path) {
  if (path == "Themes/Generic") return Generic();
  if (path == "Themes/Styles/Controls") return StylesControls();
  if (path == "Themes/Controls") return Controls();
  if (path == "Themes/Brushes") return Brushes();
  if (path == "Themes/Dark") return Dark();
  return nullptr;
}

}  // namespace quorb::canvas::themes
