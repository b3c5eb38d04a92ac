// The control library's five theme dictionaries, addressed by their resource paths. An application merges
// "Themes/Generic" and then "Themes/Dark" into its resources (ThemeResources does so).
#pragma once

#include "editor-control/ResourceDictionary.h"

#include <memory>
#include <string_view>

namespace quorb::canvas::themes {

// A new copy of the dictionary at `path`, as a resource include makes one (its merged dictionaries are new copies
// too); nullptr for a path that names no dictionary of the library. UI thread only.
std::shared_ptr<ResourceDictionary> Load(std::string_view path);

// The dictionaries one by one (what Load makes for each path). UI thread only.
// "Themes/Generic": no entries of its own; merges "Themes/Styles/Controls", then "Themes/Controls".
std::shared_ptr<ResourceDictionary> Generic();
// "Themes/Styles/Controls": the structural themes, data and control templates, fixed brushes and converters.
std::shared_ptr<ResourceDictionary> StylesControls();
// "Themes/Controls": the colour layer, each theme based on the structural one of its key; merges "Themes/Brushes".
std::shared_ptr<ResourceDictionary> Controls();
// "Themes/Brushes": the brushes, following the palette's colours.
std::shared_ptr<ResourceDictionary> Brushes();
// "Themes/Dark": the palette.
std::shared_ptr<ResourceDictionary> Dark();

}  // namespace quorb::canvas::themes
