// "Themes/Controls": the colour layer. Each type-keyed theme is based on the theme of its own key, which (its own
// entry being made) is found past this dictionary: the structural theme of "Themes/Styles/Controls". Brush values
// are static references into the merged "Themes/Brushes" unless said dynamic.
#include "editor-control/themes/Themes.h"

#include "editor-control/themes/ThemeParts.h"

#include <QPointF>

namespace quorb::canvas::themes {
namespace {

using namespace parts;

// A colour-layer theme of `type`, based on the theme its own key finds.
void Layer(ResourceDictionary& dictionary, const char* type,
           std::function<ThemeSetters(ResourceDictionary&)> setters,
           std::function<std::vector<NestedStyle>(ResourceDictionary&)> styles = {}) {
  // The function registered below is kept by the dictionary, so it holds its own copy of the name
  // and does not depend on the caller's pointer.
  const std::string target = type;
  dictionary.Add(ResourceKey::Type(type), [target, setters, styles](ResourceDictionary& self) {
    // Whatever this layer does not set is left to the base. For "Node" the base carries MinHeight
    // 15, the template and the connector templates, while this layer replaces the brushes.
    auto base = BaseTheme(self, target.c_str());
    // An empty std::function throws when called, so a layer without nested styles gets an empty
    // list here. Moving base is unaffected by the order in which the arguments are evaluated, as
    // neither setters nor styles uses it.
    return ThemeEntry(target, std::move(base), setters(self), styles ? styles(self) : std::vector<NestedStyle>{});
  });
}

// Background, Foreground and BorderBrush from "<type>.BackgroundBrush" and the like.
void ThreeBrushLayer(ResourceDictionary& dictionary, const char* type) {
  // The type name doubles as the prefix of the brush keys: "KnotNode" leads to
  // "KnotNode.BackgroundBrush", "KnotNode.ForegroundBrush" and "KnotNode.BorderBrush". A type
  // passed here needs all three rows in the brush table.
  const std::string t = type;
  Layer(dictionary, type, [t](ResourceDictionary& self) -> ThemeSetters {
    return {{"Background", Static(self, (t + ".BackgroundBrush").c_str())},
            {"Foreground", Static(self, (t + ".ForegroundBrush").c_str())},
            {"BorderBrush", Static(self, (t + ".BorderBrush").c_str())}};
  });
}

// Stroke and Fill both from "<type>.StrokeBrush".
void StrokeLayer(ResourceDictionary& dictionary, const char* type) {
  // "StepConnection" gives "StepConnection.StrokeBrush". The key is built once and captured by
  // value, so both setters name the same brush and the outline and filling cannot drift apart.
  const std::string brush = std::string(type) + ".StrokeBrush";
  Layer(dictionary, type, [brush](ResourceDictionary& self) -> ThemeSetters {
    return {{"Stroke", Static(self, brush.c_str())}, {"Fill", Static(self, brush.c_str())}};
  });
}

// A rectangle theme based on nothing.
void Rectangle(ResourceDictionary& dictionary, const char* key, std::function<ThemeSetters(ResourceDictionary&)> setters) {
  // Registered under a string key, not a type key, so a theme has to refer to it by name. Having
  // no base, it must set everything it needs itself, the stroke thickness included.
  dictionary.Add(ResourceKey::String(key),
                 [setters](ResourceDictionary& self) { return ThemeEntry("Rectangle", nullptr, setters(self)); });
}

}  // namespace

// The registered functions refer to brushes that arrive with the merge at the end, so nothing
// should be fetched from the dictionary before this returns. A new type with colours of its own
// needs palette rows, brush rows and a layer here, under matching names.
std::shared_ptr<ResourceDictionary> Controls() {
  auto dictionary = std::make_shared<ResourceDictionary>("Themes/Controls");
  ResourceDictionary& d = *dictionary;
  // Stroke and fill come from one palette colour, at opacity 1 and 0.1.
  Rectangle(d, "MeshlyEditor.SelectionRectangleStyle", [](ResourceDictionary& self) -> ThemeSetters {
    return {{"StrokeThickness", 1.0},
            {"Stroke", Static(self, "MeshlyEditor.SelectionRectangleStrokeBrush")},
            {"Fill", Static(self, "MeshlyEditor.SelectionRectangleBackgroundBrush")}};
  });
  Rectangle(d, "MeshlyEditor.PushedAreaStyle", [](ResourceDictionary& self) -> ThemeSetters {
    return {{"StrokeThickness", 1.0},
            {"Stroke", Static(self, "MeshlyEditor.PushedAreaStrokeBrush")},
            {"Fill", Static(self, "MeshlyEditor.PushedAreaBackgroundBrush")}};
  });
  // The two rectangle styles replace the ones the structural theme sets. Their keys carry the
  // "MeshlyEditor." prefix, which keeps them apart from the unprefixed "SelectionRectangleStyle"
  // and "PushedAreaStyle" of the structural dictionary.
  Layer(d, "MeshlyEditor", [](ResourceDictionary& self) -> ThemeSetters {
    return {{"Background", Static(self, "MeshlyEditor.BackgroundBrush")},
            {"Foreground", Static(self, "MeshlyEditor.ForegroundBrush")},
            {"SelectionRectangleStyle", Static(self, "MeshlyEditor.SelectionRectangleStyle")},
            {"PushedAreaStyle", Static(self, "MeshlyEditor.PushedAreaStyle")}};
  });
  // Dynamic gets the key alone, without self, so the border and selected brushes are not looked up
  // while this theme is made. The highlight is looked up now, and its checker already holds a
  // fixed colour.
  Layer(d, "ItemContainer", [](ResourceDictionary& self) -> ThemeSetters {
    return {{"HighlightBrush", Static(self, "ItemContainer.HighlightBrush")},
            {"BorderBrush", Dynamic("ItemContainer.BorderBrush")},
            {"SelectedBrush", Dynamic("ItemContainer.SelectedBrush")}};
  });
  // The structural theme gives this container a render transform bound to the editor's viewport
  // transform; the origin (0, 0) makes it act about the top left corner and not the centre.
  Layer(d, "DecoratorContainer",
        [](ResourceDictionary&) -> ThemeSetters { return {{"RenderTransformOrigin", QPointF(0, 0)}}; });
  Layer(
      d, "Node",
      [](ResourceDictionary& self) -> ThemeSetters {
        return {{"Background", Static(self, "Node.BackgroundBrush")},
                {"Foreground", Static(self, "Node.ForegroundBrush")},
                {"ContentBrush", Static(self, "Node.ContentBrush")},
                {"HeaderBrush", Static(self, "Node.HeaderBrush")},
                {"FooterBrush", Static(self, "Node.FooterBrush")},
                {"BorderBrush", Static(self, "Node.BorderBrush")}};
      },
      [](ResourceDictionary& self) -> std::vector<NestedStyle> {
        // A node with a header changes its Foreground to the header's brush. Both colours are
        // white in the dark palette, so the switch shows only once one of them is recoloured.
        return {{{":has-header"}, "", {{"Foreground", Static(self, "Node.HeaderForegroundBrush")}}}};
      });
  // HighlightBrush has no visible effect by itself: the structural theme's isOverElement style
  // binds the border part's background to it.
  Layer(d, "StateNode", [](ResourceDictionary& self) -> ThemeSetters {
    return {{"Background", Static(self, "StateNode.BackgroundBrush")},
            {"Foreground", Static(self, "StateNode.ForegroundBrush")},
            {"BorderBrush", Static(self, "StateNode.BorderBrush")},
            {"HighlightBrush", Static(self, "StateNode.HighlightBrush")}};
  });
  Layer(d, "GroupingNode", [](ResourceDictionary& self) -> ThemeSetters {
    return {{"Background", Static(self, "GroupingNode.BackgroundBrush")},
            {"Foreground", Static(self, "GroupingNode.ForegroundBrush")},
            {"HeaderBrush", Static(self, "GroupingNode.HeaderBrush")},
            {"BorderBrush", Static(self, "GroupingNode.BorderBrush")}};
  });
  // These types need the same three brushes and nothing else from the colour layer.
  for (const char* type : {"KnotNode", "Connector", "NodeInput", "NodeOutput"}) {
    ThreeBrushLayer(d, type);
  }
  // BaseConnection is absent because it has no stroke brush. The four still get its opacity and
  // cursor styles, through their structural themes.
  for (const char* type : {"Connection", "LineConnection", "CircuitConnection", "StepConnection"}) {
    StrokeLayer(d, type);
  }
  Layer(d, "PendingConnection", [](ResourceDictionary& self) -> ThemeSetters {
    return {{"Stroke", Static(self, "PendingConnection.StrokeBrush")},
            {"BorderBrush", Static(self, "PendingConnection.BorderBrush")},
            {"Foreground", Static(self, "PendingConnection.ForegroundBrush")},
            {"Background", Static(self, "PendingConnection.BackgroundBrush")}};
  });
  // StrokeLayer does not fit here: it would look for "CuttingLine.StrokeBrush", whereas the brush
  // table keeps these two brushes under the editor's prefix.
  Layer(d, "CuttingLine", [](ResourceDictionary& self) -> ThemeSetters {
    return {{"Fill", Static(self, "MeshlyEditor.CuttingLineBackgroundBrush")},
            {"Stroke", Static(self, "MeshlyEditor.CuttingLineStrokeBrush")}};
  });
  // The pen enumerations are wrapped explicitly because QVariant has no constructor for them.
  Rectangle(d, "Minimap.ViewportStyle", [](ResourceDictionary& self) -> ThemeSetters {
    return {{"Stroke", Static(self, "Minimap.ViewportStrokeBrush")},
            {"StrokeThickness", 3.0},
            {"Fill", Static(self, "Minimap.ViewportBackgroundBrush")},
            {"StrokeJoin", QVariant::fromValue(Qt::RoundJoin)},
            {"StrokeLineCap", QVariant::fromValue(Qt::RoundCap)}};
  });
  Layer(d, "Minimap", [](ResourceDictionary& self) -> ThemeSetters {
    return {{"Background", Static(self, "Minimap.BackgroundBrush")},
            {"ViewportStyle", Static(self, "Minimap.ViewportStyle")}};
  });
  Layer(d, "MinimapItem", [](ResourceDictionary& self) -> ThemeSetters {
    return {{"Background", Static(self, "MinimapItem.BackgroundBrush")}};
  });
  // Merging makes the brush keys reachable through self in the functions above. Since Brushes()
  // builds a new dictionary on each call, these brushes belong to this colour layer alone.
  dictionary->Merge(Brushes());
  return dictionary;
}

}  // namespace quorb::canvas::themes
