// "Themes/Dark": the palette, one colour per key.
#include "editor-control/themes/Themes.h"

#include "editor-control/Theme.h"

namespace quorb::canvas {

// Supplies the colours that the brush dictionary refers to by key, as a constant table that Dark()
// turns into colour entries. Values are written 0xAARRGGBB: 0xFF1E90FF is opaque with red 30,
// green 144 and blue 255, and 0x00FFFFFF is fully transparent. Opacity below 1 for a brush belongs
// in the brush table, not here, so that one colour can serve a solid stroke and a faint fill. The
// keys must match the colour keys of the brush table letter for letter, as the two are joined by
// name alone.
const std::array<PaletteEntry, kPaletteSize>& DarkPalette() {
  static constexpr std::array<PaletteEntry, kPaletteSize> kPalette{{
      {"MeshlyEditor.BackgroundColor", 0xFF1E1E1Eu},
      {"MeshlyEditor.ForegroundColor", 0xFFFFFFFFu},
      {"MeshlyEditor.SelectionRectangleColor", 0xFF1E90FFu},
      {"MeshlyEditor.PushedAreaColor", 0xFF74747Cu},
      {"MeshlyEditor.CuttingLineColor", 0xFFFF0000u},
      {"ItemContainer.BorderColor", 0xFF1E90FFu},
      {"ItemContainer.SelectedColor", 0xFFFFA500u},
      {"Node.BackgroundColor", 0xFF2D2D30u},
      {"Node.ContentColor", 0xFF2D2D30u},
      {"Node.ForegroundColor", 0xFFFFFFFFu},
      {"Node.HeaderForegroundColor", 0xFFFFFFFFu},
      {"Node.HeaderColor", 0xFF1E1E1Eu},
      {"Node.FooterColor", 0xFF1E1E1Eu},
      {"Node.BorderColor", 0x00FFFFFFu},
      {"StateNode.BackgroundColor", 0xFF171717u},
      {"StateNode.ForegroundColor", 0xFFFFFFFFu},
      {"StateNode.BorderColor", 0xFF484848u},
      {"StateNode.HighlightColor", 0xFFD6D3D6u},
      {"GroupingNode.BackgroundColor", 0xFF3E3E42u},
      {"GroupingNode.ForegroundColor", 0xFFFFFFFFu},
      {"GroupingNode.HeaderColor", 0xFF1E1E1Eu},
      {"GroupingNode.BorderColor", 0x00FFFFFFu},
      {"KnotNode.BackgroundColor", 0x00FFFFFFu},
      {"KnotNode.ForegroundColor", 0xFF1E90FFu},
      {"KnotNode.BorderColor", 0x00FFFFFFu},
      {"Connector.BackgroundColor", 0x00FFFFFFu},
      {"Connector.ForegroundColor", 0xFFFFFFFFu},
      {"Connector.BorderColor", 0xFF1E90FFu},
      {"NodeInput.BackgroundColor", 0xFF2D2D30u},
      {"NodeInput.ForegroundColor", 0xFFFFFFFFu},
      {"NodeInput.BorderColor", 0xFF1E90FFu},
      {"NodeOutput.BackgroundColor", 0xFF2D2D30u},
      {"NodeOutput.ForegroundColor", 0xFFFFFFFFu},
      {"NodeOutput.BorderColor", 0xFF1E90FFu},
      {"Connection.StrokeColor", 0xFF1E90FFu},
      {"LineConnection.StrokeColor", 0xFF1E90FFu},
      {"CircuitConnection.StrokeColor", 0xFF1E90FFu},
      {"StepConnection.StrokeColor", 0xFF1E90FFu},
      {"PendingConnection.StrokeColor", 0xFF1E90FFu},
      {"PendingConnection.BorderColor", 0xFF000000u},
      {"PendingConnection.ForegroundColor", 0xFFFFFFFFu},
      {"PendingConnection.BackgroundColor", 0xFF121212u},
      {"Minimap.BackgroundColor", 0xFF121212u},
      {"Minimap.ViewportStrokeColor", 0xFF74747Cu},
      {"Minimap.ViewportBackgroundColor", 0xFF74747Cu},
      {"MinimapItem.BackgroundColor", 0xFF1E90FFu},
  }};
  return kPalette;
}

namespace themes {

// Generic() does not merge this palette, so it has to be supplied alongside the generic theme for
// the brushes to find their colours.
std::shared_ptr<ResourceDictionary> Dark() {
  auto dictionary = std::make_shared<ResourceDictionary>("Themes/Dark");
  for (const PaletteEntry& entry : DarkPalette()) {
    // The number is copied so that the function below captures a plain value and not the loop's
    // reference.
    const QRgb color = entry.Color;
    dictionary->Add(ResourceKey::String(entry.Key), [color](ResourceDictionary&) {
      // fromRgba keeps the alpha byte. Building the colour from the QRgb directly would drop it,
      // and entries such as Node.BorderColor (0x00FFFFFF) would turn from invisible to opaque
      // white.
      return Resource{ResourceKind::Color, QColor::fromRgba(color)};
    });
  }
  return dictionary;
}

}  // namespace themes
}  // namespace quorb::canvas
