// "Themes/Brushes": the brushes, each following a palette colour through a dynamic reference, and the tiled
// highlight drawn in the item container's border brush.
#include "editor-control/themes/Themes.h"

#include "editor-control/themes/ThemeParts.h"

namespace quorb::canvas {

// Turns a constant table into a dictionary of brushes: a row pairs a brush key with a palette
// colour key and an opacity, and Brushes() registers a function per row that makes the brush from
// the dictionary passed to it. Two brushes can share a colour and differ in opacity, as the
// selection rectangle's stroke (1) and background (0.1) do. The row with a null colour key takes
// the checkerboard path instead. The row count is tied to kBrushCount: one row too many does not
// compile, while a missing one leaves a trailing default row that Brushes() would still register.
const std::array<BrushEntry, kBrushCount>& BrushTable() {
  static constexpr std::array<BrushEntry, kBrushCount> kBrushes{{
      {"MeshlyEditor.BackgroundBrush", "MeshlyEditor.BackgroundColor", 1},
      {"MeshlyEditor.ForegroundBrush", "MeshlyEditor.ForegroundColor", 1},
      {"MeshlyEditor.SelectionRectangleStrokeBrush", "MeshlyEditor.SelectionRectangleColor", 1},
      {"MeshlyEditor.SelectionRectangleBackgroundBrush", "MeshlyEditor.SelectionRectangleColor", 0.1},
      {"MeshlyEditor.PushedAreaStrokeBrush", "MeshlyEditor.PushedAreaColor", 1},
      {"MeshlyEditor.PushedAreaBackgroundBrush", "MeshlyEditor.PushedAreaColor", 0.2},
      {"MeshlyEditor.CuttingLineStrokeBrush", "MeshlyEditor.CuttingLineColor", 1},
      {"MeshlyEditor.CuttingLineBackgroundBrush", "MeshlyEditor.CuttingLineColor", 1},
      {"ItemContainer.BorderBrush", "ItemContainer.BorderColor", 1},
      {"ItemContainer.HighlightBrush", nullptr, 1},
      {"ItemContainer.SelectedBrush", "ItemContainer.SelectedColor", 1},
      {"Node.BackgroundBrush", "Node.BackgroundColor", 1},
      {"Node.ContentBrush", "Node.ContentColor", 1},
      {"Node.ForegroundBrush", "Node.ForegroundColor", 1},
      {"Node.HeaderForegroundBrush", "Node.HeaderForegroundColor", 1},
      {"Node.BorderBrush", "Node.BorderColor", 1},
      {"Node.HeaderBrush", "Node.HeaderColor", 1},
      {"Node.FooterBrush", "Node.FooterColor", 1},
      {"StateNode.BackgroundBrush", "StateNode.BackgroundColor", 1},
      {"StateNode.ForegroundBrush", "StateNode.ForegroundColor", 1},
      {"StateNode.BorderBrush", "StateNode.BorderColor", 1},
      {"StateNode.HighlightBrush", "StateNode.HighlightColor", 1},
      {"GroupingNode.BackgroundBrush", "GroupingNode.BackgroundColor", 0.5},
      {"GroupingNode.ForegroundBrush", "GroupingNode.ForegroundColor", 1},
      {"GroupingNode.HeaderBrush", "GroupingNode.HeaderColor", 1},
      {"GroupingNode.BorderBrush", "GroupingNode.BorderColor", 1},
      {"KnotNode.BackgroundBrush", "KnotNode.BackgroundColor", 0.5},
      {"KnotNode.ForegroundBrush", "KnotNode.ForegroundColor", 1},
      {"KnotNode.BorderBrush", "KnotNode.BorderColor", 1},
      {"Connector.BackgroundBrush", "Connector.BackgroundColor", 1},
      {"Connector.ForegroundBrush", "Connector.ForegroundColor", 1},
      {"Connector.BorderBrush", "Connector.BorderColor", 1},
      {"NodeInput.BackgroundBrush", "NodeInput.BackgroundColor", 1},
      {"NodeInput.ForegroundBrush", "NodeInput.ForegroundColor", 1},
      {"NodeInput.BorderBrush", "NodeInput.BorderColor", 1},
      {"NodeOutput.BackgroundBrush", "NodeOutput.BackgroundColor", 1},
      {"NodeOutput.ForegroundBrush", "NodeOutput.ForegroundColor", 1},
      {"NodeOutput.BorderBrush", "NodeOutput.BorderColor", 1},
      {"Connection.StrokeBrush", "Connection.StrokeColor", 1},
      {"LineConnection.StrokeBrush", "LineConnection.StrokeColor", 1},
      {"CircuitConnection.StrokeBrush", "CircuitConnection.StrokeColor", 1},
      {"StepConnection.StrokeBrush", "StepConnection.StrokeColor", 1},
      {"PendingConnection.StrokeBrush", "PendingConnection.StrokeColor", 1},
      {"PendingConnection.BorderBrush", "PendingConnection.BorderColor", 1},
      {"PendingConnection.ForegroundBrush", "PendingConnection.ForegroundColor", 1},
      {"PendingConnection.BackgroundBrush", "PendingConnection.BackgroundColor", 1},
      {"Minimap.BackgroundBrush", "Minimap.BackgroundColor", 0.7},
      {"Minimap.ViewportStrokeBrush", "Minimap.ViewportStrokeColor", 1},
      {"Minimap.ViewportBackgroundBrush", "Minimap.ViewportBackgroundColor", 0.2},
      {"MinimapItem.BackgroundBrush", "MinimapItem.BackgroundColor", 0.8},
  }};
  return kBrushes;
}

namespace themes {

// Each call builds a new dictionary with brush objects of its own, so two theme trees made from it
// share no brushes. The dictionary holds no colours: the palette has to be reachable from the root
// of the tree it ends up in.
std::shared_ptr<ResourceDictionary> Brushes() {
  auto dictionary = std::make_shared<ResourceDictionary>("Themes/Brushes");
  for (const BrushEntry& entry : BrushTable()) {
    // This test must come before the colour key is copied below, because constructing a
    // std::string from a null pointer is undefined.
    if (!entry.ColorKey) {
      // The checker takes the border brush by static reference, once: it does not follow later recolourings.
      dictionary->Add(ResourceKey::String(entry.Key), [](ResourceDictionary& self) {
        // The reference goes through self, so the border brush comes from the entry this same loop
        // registers. If the value found is not a BrushResource, the pointer is empty and the next
        // line falls back to transparent.
        const auto border = parts::Static(self, "ItemContainer.BorderBrush").value<std::shared_ptr<BrushResource>>();
        // The colour is copied out of the brush here, which is what cuts the checker off from the
        // palette afterwards. With the dark palette the copy is 0xFF1E90FF.
        const QColor color = border ? border->Brush().color() : QColor(Qt::transparent);
        return parts::BrushResourceEntry(ResourceKind::DrawingBrush, std::make_shared<BrushResource>(CheckerboardBrush(color)));
      });
      continue;
    }
    // Copies for the function below, which outlives this pass of the loop.
    const std::string colorKey = entry.ColorKey;
    const double opacity = entry.Opacity;
    dictionary->Add(ResourceKey::String(entry.Key), [colorKey, opacity](ResourceDictionary& self) {
      auto brush = std::make_shared<BrushResource>(colorKey, opacity);
      // The colour is looked up from the root, not from this dictionary, since the palette is a
      // separate dictionary that is not merged here. It must happen before the next line moves the
      // pointer away. For Minimap.BackgroundBrush the dark palette gives 0xFF121212, used at
      // opacity 0.7.
      brush->Resolve(self.Root());
      return parts::BrushResourceEntry(ResourceKind::SolidColorBrush, std::move(brush));
    });
  }
  return dictionary;
}

}  // namespace themes
}  // namespace quorb::canvas
