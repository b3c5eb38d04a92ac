// The theme dictionaries entry by entry, their lookup and merge rules, run-time recolouring, and the reading
// of setters and nested styles.
#include "editor-control/Connections.h"
#include "editor-control/Connector.h"
#include "editor-control/Errors.h"
#include "editor-control/NodeControls.h"
#include "editor-control/Theme.h"
#include "editor-control/themes/Themes.h"

#include <QLinearGradient>

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace quorb::canvas {
namespace {

// Keeps expected copies of the theme's colours, brushes and dictionary entries and compares the
// loaded theme with them in order, then checks the lookup rules on small dictionaries built by
// hand. The two tables are used twice, against the source tables and against the dictionaries made
// from them, so a deliberate theme change has to be repeated here. For the dictionaries, a
// resource is boiled down to a short text and compared with the expected text. The tests that
// recolour make their own ThemeResources; the shared application resources are just read.
struct ColorCase {
  const char* key;
  QRgb color;
};

// The order is part of the check, since entries are compared by index; a new colour has to go to
// the same place as in the theme. Values are alpha, red, green, blue, so 0x00FFFFFF is a fully
// transparent white and not the same as no colour.
const ColorCase kPalette[] = {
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
};

TEST(Theme, PaletteKeysAndValuesInOrder) {
  // Has to be fatal: the loop indexes the theme's table with this table's length, so a shorter one
  // would be read past its end.
  ASSERT_EQ(std::size(kPalette), DarkPalette().size());
  const ThemeResources& resources = ThemeResources::Application();
  for (std::size_t i = 0; i < std::size(kPalette); ++i) {
    SCOPED_TRACE(kPalette[i].key);
    EXPECT_STREQ(DarkPalette()[i].Key, kPalette[i].key);
    EXPECT_EQ(DarkPalette()[i].Color, kPalette[i].color);
    // fromRgba keeps the alpha, whereas building a QColor straight from the number would make it
    // opaque and lose the transparent entries.
    EXPECT_EQ(resources.Color(kPalette[i].key), QColor::fromRgba(kPalette[i].color));
  }
}

// Expected source of one brush. A null colorKey marks a brush that follows no colour, and opacity
// is the factor put on the colour's own alpha.
struct BrushCase {
  const char* key;
  const char* colorKey;
  double opacity;
};

// Several brushes can share a colour and differ in opacity: the selection rectangle's stroke uses
// it in full, its fill at 0.1. The row with the null key is the checkerboard. As with the colours,
// the rows are compared by index.
const BrushCase kBrushes[] = {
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
};

TEST(Theme, BrushKeysColoursAndOpacities) {
  ASSERT_EQ(std::size(kBrushes), BrushTable().size());
  const ThemeResources& resources = ThemeResources::Application();
  std::set<std::string> keys;
  for (std::size_t i = 0; i < std::size(kBrushes); ++i) {
    const BrushCase& c = kBrushes[i];
    SCOPED_TRACE(c.key);
    keys.insert(c.key);
    EXPECT_STREQ(BrushTable()[i].Key, c.key);
    EXPECT_DOUBLE_EQ(BrushTable()[i].Opacity, c.opacity);
    // The checkerboard has no colour of its own to resolve, so the row ends after confirming that
    // the theme's table has no key for it either.
    if (!c.colorKey) {
      EXPECT_EQ(BrushTable()[i].ColorKey, nullptr);
      continue;
    }
    EXPECT_STREQ(BrushTable()[i].ColorKey, c.colorKey);
    // The resolved brush: the colour's RGB with its alpha scaled by the brush opacity.
    const QColor expected = *resources.Color(c.colorKey);
    const QColor actual = resources.Brush(c.key).color();
    EXPECT_EQ(resources.Brush(c.key).style(), Qt::SolidPattern);
    // The tint must be unchanged and the alpha must be the product: Minimap.BackgroundBrush has an
    // opaque colour at 0.7 and gives 0.7, while KnotNode.BackgroundBrush has alpha 0 and stays at
    // 0 × 0.5 = 0. The tolerance is one step of an 8-bit alpha.
    EXPECT_EQ(actual.rgb(), expected.rgb());
    EXPECT_NEAR(actual.alphaF(), expected.alphaF() * c.opacity, 1.0 / 255);
  }
  // The set drops repeated keys, so a smaller size reveals a key that was entered twice.
  EXPECT_EQ(keys.size(), std::size(kBrushes));
}

// --- The five dictionaries ---------------------------------------------------------------------------------

QString Hex(QColor c) { return c.name(c.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb).toUpper(); }

// What an entry is, in a word or two: enough to tell every entry of a table from a wrong one.
std::string Describe(const Resource& resource) {
  QString text;
  switch (resource.Kind) {
    case ResourceKind::Color:
      text = "colour " + Hex(resource.Value.value<QColor>());
      break;
    case ResourceKind::SolidColorBrush: {
      const auto brush = resource.Value.value<std::shared_ptr<BrushResource>>();
      QColor color = brush->Brush().color();
      // The brush's colour already carries its opacity in the alpha. It is made opaque for the
      // text and the opacity is written behind it, which turns a dark brush at 0.7 into \"brush
      // #121212 @0.7\".
      color.setAlpha(255);
      text = brush->FollowsColor() ? QString("brush of %1").arg(QString::fromStdString(brush->ColorKey()))
                                   : "brush " + Hex(color);
      if (brush->Opacity() != 1) text += QString(" @%1").arg(brush->Opacity());
      break;
    }
    case ResourceKind::DrawingBrush: {
      // A texture brush has no single colour, so the tile's width and its top-left pixel stand for
      // the pattern, as in \"checker 24 #1E90FF\". The rest of the tile is not compared here.
      const QImage tile = resource.Value.value<std::shared_ptr<BrushResource>>()->Brush().textureImage();
      text = QString("checker %1 %2").arg(tile.width()).arg(Hex(tile.pixelColor(0, 0)));
      break;
    }
    case ResourceKind::LinearGradientBrush: {
      // The cast relies on the resource kind: the base gradient class has no final stop. An end at
      // (1, 0) means left to right, and a different end is reported as downwards.
      const auto* gradient = static_cast<const QLinearGradient*>(
          resource.Value.value<std::shared_ptr<BrushResource>>()->Brush().gradient());
      text = gradient->finalStop() == QPointF(1, 0) ? "fade across" : "fade down";
      for (const auto& [at, color] : gradient->stops()) text += QString(" %1:%2").arg(at).arg(Hex(color));
      break;
    }
    case ResourceKind::ControlTheme: {
      const auto theme = resource.Value.value<std::shared_ptr<const ControlTheme>>();
      // Lists the setters' names in order but not their values, so a changed value passes here and
      // has to be caught by the lookup tests. The base theme and the number of nested styles are
      // added when there are some.
      QStringList setters;
      for (const auto& setter : theme->Setters) setters << QString::fromStdString(setter.first);
      text = QString("theme %1: %2").arg(QString::fromStdString(theme->TargetType), setters.join(','));
      if (theme->BasedOn) text += " <- " + QString::fromStdString(theme->BasedOn->TargetType);
      if (!theme->Styles.empty()) text += QString(" +%1 styles").arg(theme->Styles.size());
      break;
    }
    case ResourceKind::ControlTemplate:
      text = "template " + QString::fromStdString(resource.Value.value<std::shared_ptr<const ControlTemplate>>()->TargetType);
      break;
    case ResourceKind::DataTemplate: {
      // Builds an item without data to see what the template makes; the item is destroyed at the
      // end of this case.
      const auto made = resource.Value.value<std::shared_ptr<const DataTemplate>>()->Build(nullptr);
      const QGraphicsItem* item = made.get();
      text = "makes ";
      // A null item is a valid answer and gets its own text. For the others Connector is asked
      // last, because dynamic_cast also succeeds for derived types and would hide a more special
      // one.
      if (!item) text += "nothing without a host";
      else if (dynamic_cast<const LineConnection*>(item)) text += "LineConnection";
      else if (dynamic_cast<const NodeInput*>(item)) text += "NodeInput";
      else if (dynamic_cast<const NodeOutput*>(item)) text += "NodeOutput";
      else if (dynamic_cast<const Connector*>(item)) text += "Connector";
      else text += "something else";
      break;
    }
    case ResourceKind::ValueConverter:
    // Both kinds hold the same payload type and differ in the kind alone, so the prefix is what
    // tells a single converter from one with several inputs.
    case ResourceKind::MultiValueConverter:
      text = (resource.Kind == ResourceKind::ValueConverter ? "converter " : "multi-converter ") +
             QString::fromStdString(resource.Value.value<std::shared_ptr<const ValueConverter>>()->Name);
      break;
  }
  return text.toStdString();
}

struct EntryCase {
  ResourceKey key;
  std::string what;
};

// Type keys and string keys stay different even when the names are equal, so a table has to use
// the right helper for each entry.
ResourceKey T(const char* type) { return ResourceKey::Type(type); }
ResourceKey K(const char* key) { return ResourceKey::String(key); }

// Searches depth first, the dictionary itself before the ones merged into it, and returns null
// when no path matches. Themes/Brushes, for example, is found two levels below Themes/Generic,
// inside Themes/Controls.
ResourceDictionary* FindByPath(ResourceDictionary& dictionary, const std::string& path) {
  if (dictionary.Path() == path) return &dictionary;
  for (const auto& merged : dictionary.MergedDictionaries()) {
    if (ResourceDictionary* found = FindByPath(*merged, path)) return found;
  }
  return nullptr;
}

// Every own entry of the dictionary at `path`, in order, made where an application merges it (Generic, then
// Dark), so that static references and colours resolve as they do for the controls.
void ExpectEntries(const char* path, const std::vector<EntryCase>& expected) {
  SCOPED_TRACE(path);
  // Fresh resources for each call, so entries already made or recoloured elsewhere cannot
  // influence the texts.
  ThemeResources resources;
  ResourceDictionary* dictionary = FindByPath(resources.Dictionary(), path);
  ASSERT_NE(dictionary, nullptr);
  const std::vector<ResourceKey> keys = dictionary->Keys();
  // Fatal because the loop indexes both lists with the same i. A missing entry is thus reported as
  // a wrong size first.
  ASSERT_EQ(keys.size(), expected.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(expected[i].key.Describe());
    EXPECT_EQ(keys[i], expected[i].key);
    // Asks the dictionary itself, not the whole tree. Otherwise an entry with the same key in a
    // dictionary merged later could answer in its place.
    const auto found = dictionary->TryGetResource(keys[i]);
    ASSERT_TRUE(found);
    EXPECT_EQ(Describe(*found), expected[i].what);
  }
}

TEST(ThemeDictionaries, DarkHoldsThePaletteInOrder) {
  std::vector<EntryCase> expected;
  // The expected texts come from the palette table: an opaque entry reads \"colour #1E1E1E\", a
  // transparent one keeps its alpha as \"colour #00FFFFFF\".
  for (const ColorCase& c : kPalette) expected.push_back({K(c.key), "colour " + Hex(QColor::fromRgba(c.color)).toStdString()});
  ExpectEntries("Themes/Dark", expected);
}

TEST(ThemeDictionaries, BrushesFollowTheirColoursButTheCheckerTakesTheBorderOnce) {
  std::vector<EntryCase> expected;
  for (const BrushCase& c : kBrushes) {
    std::string what = c.colorKey ? std::string("brush of ") + c.colorKey : "checker 24 #1E90FF";
    // The opacity is formatted with the same default precision that Describe uses, so 0.1 gives \"
    // @0.1\" on both sides; at 1 both leave it out.
    if (c.opacity != 1) what += " @" + QString::number(c.opacity).toStdString();
    expected.push_back({K(c.key), what});
  }
  ExpectEntries("Themes/Brushes", expected);
}

TEST(ThemeDictionaries, ControlsIsTheColourLayer) {
  // The name after the arrow is the base theme's type. It mostly repeats the entry's own name,
  // because this layer is based on the structural theme registered under the same key. The
  // rectangle styles have no arrow, so whatever they need must be among their own setters.
  ExpectEntries(
      "Themes/Controls",
      {
          {K("MeshlyEditor.SelectionRectangleStyle"), "theme Rectangle: StrokeThickness,Stroke,Fill"},
          {K("MeshlyEditor.PushedAreaStyle"), "theme Rectangle: StrokeThickness,Stroke,Fill"},
          {T("MeshlyEditor"),
           "theme MeshlyEditor: Background,Foreground,SelectionRectangleStyle,PushedAreaStyle <- MeshlyEditor"},
          {T("ItemContainer"), "theme ItemContainer: HighlightBrush,BorderBrush,SelectedBrush <- ItemContainer"},
          {T("DecoratorContainer"), "theme DecoratorContainer: RenderTransformOrigin <- DecoratorContainer"},
          {T("Node"), "theme Node: Background,Foreground,ContentBrush,HeaderBrush,FooterBrush,BorderBrush <- Node +1 styles"},
          {T("StateNode"), "theme StateNode: Background,Foreground,BorderBrush,HighlightBrush <- StateNode"},
          {T("GroupingNode"), "theme GroupingNode: Background,Foreground,HeaderBrush,BorderBrush <- GroupingNode"},
          {T("KnotNode"), "theme KnotNode: Background,Foreground,BorderBrush <- KnotNode"},
          {T("Connector"), "theme Connector: Background,Foreground,BorderBrush <- Connector"},
          {T("NodeInput"), "theme NodeInput: Background,Foreground,BorderBrush <- NodeInput"},
          {T("NodeOutput"), "theme NodeOutput: Background,Foreground,BorderBrush <- NodeOutput"},
          {T("Connection"), "theme Connection: Stroke,Fill <- Connection"},
          {T("LineConnection"), "theme LineConnection: Stroke,Fill <- LineConnection"},
          {T("CircuitConnection"), "theme CircuitConnection: Stroke,Fill <- CircuitConnection"},
          {T("StepConnection"), "theme StepConnection: Stroke,Fill <- StepConnection"},
          {T("PendingConnection"), "theme PendingConnection: Stroke,BorderBrush,Foreground,Background <- PendingConnection"},
          {T("CuttingLine"), "theme CuttingLine: Fill,Stroke <- CuttingLine"},
          {K("Minimap.ViewportStyle"), "theme Rectangle: Stroke,StrokeThickness,Fill,StrokeJoin,StrokeLineCap"},
          {T("Minimap"), "theme Minimap: Background,ViewportStyle <- Minimap"},
          {T("MinimapItem"), "theme MinimapItem: Background <- MinimapItem"},
      });
}

TEST(ThemeDictionaries, StylesControlsHoldsTheStructuralThemes) {
  // The four masks share these stops and differ in direction alone: nearly transparent at both
  // ends and stronger between 0.3 and 0.7.
  const std::string fade = " 0:#22FFFFFF 0.3:#88FFFFFF 0.7:#88FFFFFF 1:#22FFFFFF";
  ExpectEntries(
      "Themes/Styles/Controls",
      {
          {T("GroupingNode"),
           "theme GroupingNode: Background,Foreground,HeaderBrush,BorderBrush,Padding,VerticalAlignment,"
           "HorizontalAlignment,MinHeight,MinWidth,Template"},
          {T("StateNode"),
           "theme StateNode: Padding,BorderThickness,BorderBrush,Background,Foreground,HighlightBrush,CornerRadius,"
           "Template +1 styles"},
          {T("Connector"), "theme Connector: BorderBrush,Foreground,Background,Width,Height,Template +2 styles"},
          {T("PendingConnection"),
           "theme PendingConnection: ClipToBounds,IsHitTestVisible,Background,Foreground,Stroke,BorderBrush,"
           "EnablePreview,StrokeThickness,BorderThickness,IsVisibleProperty,StrokeDashArray,Padding,EnableSnapping,"
           "Template"},
          {T("CuttingLine"), "theme CuttingLine: StrokeThickness,StrokeDashArray,Stroke,Fill"},
          {T("DecoratorContainer"), "theme DecoratorContainer: IsTabStop,RenderTransform,Template"},
          {K("UnscaleTransformConverter"), "converter UnscaleTransformConverter"},
          {K("ScaleDoubleConverter"), "multi-converter ScaleDoubleConverter"},
          {K("ScalePointConverter"), "multi-converter ScalePointConverter"},
          {K("ConnectionTemplate"), "makes LineConnection"},
          {K("PendingConnectionTemplate"), "makes nothing without a host"},
          {K("SelectionRectangleStyle"), "theme Rectangle: Stroke,StrokeThickness,Fill"},
          {K("PushedAreaStyle"), "theme Rectangle: Stroke,StrokeThickness,Fill"},
          {T("MeshlyEditor"),
           "theme MeshlyEditor: ClipToBounds,Foreground,Background,IsTabStop,EnableRealtimeSelection,"
           "DisplayConnectionsOnTop,SelectionRectangleStyle,PushedAreaStyle,ConnectionTemplate,"
           "PendingConnectionTemplate,Template +2 styles"},
          {K("ItemContainer.HighlightColor"), "brush #1E90FF"},
          {K("ItemContainer.HighlightBrush"), "checker 24 #1E90FF"},
          {T("ItemContainer"),
           "theme ItemContainer: BorderThickness,SelectedBorderThickness,BorderBrush,SelectedBrush,HighlightBrush,"
           "IsTabStop,Template +3 styles"},
          {K("DefaultInputConnectorTemplate"), "makes NodeInput"},
          {K("DefaultOutputConnectorTemplate"), "makes NodeOutput"},
          {K("DefaultHeaderContainerStyle"), "theme Border: CornerRadius,Padding"},
          {K("DefaultFooterContainerStyle"), "theme Border: CornerRadius,Padding"},
          {T("Node"),
           "theme Node: Background,ContentBrush,HeaderBrush,FooterBrush,Foreground,BorderBrush,MinHeight,MinWidth,"
           "VerticalAlignment,HorizontalAlignment,VerticalContentAlignment,HorizontalContentAlignment,"
           "InputConnectorTemplate,OutputConnectorTemplate,HeaderContainerStyle,FooterContainerStyle,Template "
           "+2 styles"},
          {K("DefaultConnectorTemplate"), "makes Connector"},
          {T("KnotNode"), "theme KnotNode: Background,Foreground,BorderBrush,Padding,Cursor,ContentTemplate,Template"},
          {K("InputConnectorThumbTemplate"), "template TemplatedControl"},
          {K("InputFadeOpacityMask"), "fade across" + fade},
          {K("FadeOpacityMaskVertical"), "fade down" + fade},
          {T("NodeInput"), "theme NodeInput: BorderBrush,Background,Foreground,Padding,ConnectorTemplate,Template +8 styles"},
          {K("OutputConnectorThumbTemplate"), "template TemplatedControl"},
          {K("OutputFadeOpacityMask"), "fade across" + fade},
          {K("FadeOpacityMaskVerticalNodeOutput"), "fade down" + fade},
          {T("NodeOutput"),
           "theme NodeOutput: BorderBrush,Background,Foreground,Padding,ConnectorTemplate,Template +7 styles"},
          {T("BaseConnection"), "theme BaseConnection: Opacity +2 styles"},
          {T("Connection"), "theme Connection: StrokeThickness,Stroke,Fill,Spacing <- BaseConnection"},
          {T("LineConnection"), "theme LineConnection: StrokeThickness,Stroke,Fill,Spacing <- BaseConnection"},
          {T("CircuitConnection"), "theme CircuitConnection: StrokeThickness,Stroke,Fill,Spacing <- BaseConnection"},
          {T("StepConnection"), "theme StepConnection: StrokeThickness,Stroke,Fill,Spacing <- BaseConnection"},
          {K("SubtractConverter"), "multi-converter SubtractConverter"},
          {K("MinimapBackground"), "brush #121212 @0.7"},
          {K("MinimapItemBackground"), "brush #1E90FF @0.8"},
          {K("ViewportRectStyle"), "theme Rectangle: Stroke,StrokeThickness,Fill"},
          {T("Minimap"), "theme Minimap: Padding,Background,ViewportStyle,Template"},
          {T("MinimapItem"), "theme MinimapItem: Background,Template"},
      });
}

TEST(ThemeDictionaries, GenericMergesTheStructuralThemesThenTheColourLayer) {
  const auto generic = themes::Load("Themes/Generic");
  ASSERT_NE(generic, nullptr);
  // Generic has no entries of its own; it just merges others. The order matters, since the
  // dictionary merged last is searched first: swapping the two would let the structural themes
  // hide the colour layer.
  EXPECT_EQ(generic->Count(), 0u);
  std::vector<std::string> merged;
  for (const auto& dictionary : generic->MergedDictionaries()) merged.push_back(dictionary->Path());
  EXPECT_EQ(merged, (std::vector<std::string>{"Themes/Styles/Controls", "Themes/Controls"}));
  ASSERT_EQ(generic->MergedDictionaries()[1]->MergedDictionaries().size(), 1u);
  EXPECT_EQ(generic->MergedDictionaries()[1]->MergedDictionaries()[0]->Path(), "Themes/Brushes");
  // An unknown path gives null, not an error, so a caller has to check the result.
  EXPECT_EQ(themes::Load("Themes/Light"), nullptr);
}

// --- Lookup rules -----------------------------------------------------------------------------------------

Resource Number(int n) { return {ResourceKind::Color, n}; }

TEST(ResourceLookup, OwnEntriesThenTheLastMergedFirst) {
  ResourceDictionary root;
  auto first = std::make_shared<ResourceDictionary>("first");
  auto second = std::make_shared<ResourceDictionary>("second");
  first->Set(K("a"), Number(1));
  first->Set(K("b"), Number(1));
  second->Set(K("a"), Number(2));
  root.Merge(first);
  root.Merge(second);
  root.Set(K("own"), Number(0));
  // Both dictionaries hold \"a\", and second was merged later, so its 2 wins. \"b\" is missing
  // there, and the search falls back to first and finds 1.
  EXPECT_EQ(root.TryGetResource(K("a"))->Value.toInt(), 2);
  EXPECT_EQ(root.TryGetResource(K("b"))->Value.toInt(), 1);
  EXPECT_EQ(root.TryGetResource(K("own"))->Value.toInt(), 0);
  EXPECT_FALSE(root.TryGetResource(K("none")));
  // A type key and a string key of the same name are different keys.
  EXPECT_FALSE(root.TryGetResource(T("a")));
  // Merging a dictionary that is already merged throws, and so does adding an entry with a null
  // recipe. The two errors have different types, which callers can rely on.
  EXPECT_THROW(root.Merge(first), InvalidOperationError);
  EXPECT_THROW(first->Add(K("a"), nullptr), ArgumentError);
}

TEST(ResourceLookup, EntriesAreMadeOnceAndARecipeDoesNotFindItself) {
  // outer merges inner; inner's "x" is based on the "x" its own lookup finds: the one of outer.
  ResourceDictionary outer;
  auto inner = std::make_shared<ResourceDictionary>("inner");
  auto base = std::make_shared<ResourceDictionary>("base");
  base->Set(K("x"), Number(1));
  int made = 0;
  // The recipe counts its runs and asks for the very key it is making. The -1 would show that the
  // lookup found nothing.
  inner->Add(K("x"), [&](ResourceDictionary& self) {
    ++made;
    const auto found = self.FindStatic(K("x"));
    return Number(found ? found->Value.toInt() + 10 : -1);
  });
  outer.Merge(base);
  outer.Merge(inner);
  // While inner makes \"x\" its own entry is passed over, so the search climbs to outer and
  // reaches the 1 in base: 1 + 10 = 11. If the entry found itself, the recipe would call itself
  // without end.
  EXPECT_EQ(outer.TryGetResource(K("x"))->Value.toInt(), 11);
  EXPECT_EQ(outer.TryGetResource(K("x"))->Value.toInt(), 11);
  // Two lookups but one run: the first result is kept and handed out again.
  EXPECT_EQ(made, 1);
  // A recipe that throws leaves its entry unmade.
  inner->Add(K("bad"), [](ResourceDictionary& self) -> Resource { return self.StaticResource(K("missing")); });
  EXPECT_THROW(inner->TryGetResource(K("bad")), ResourceNotFoundError);
  // The second attempt has to fail in the same way. It shows that the failed entry was neither
  // stored as a result nor left marked as being made.
  EXPECT_THROW(inner->TryGetResource(K("bad")), ResourceNotFoundError);
}

TEST(ResourceLookup, TheColourLayerIsBasedOnTheStructuralThemeAndReferencesResolveWhereTheyAreMade) {
  ThemeResources resources;
  const auto layer = resources.FindTheme("MeshlyEditor");
  ASSERT_NE(layer, nullptr);
  ASSERT_NE(layer->BasedOn, nullptr);
  // Both themes are registered under the same type key. A lookup for the base that did not pass
  // over the entry being made would end in a theme based on itself.
  EXPECT_NE(layer->BasedOn, layer);
  // The colour layer does not set this property, so the value has to come from the base.
  // Background is set in both, and the two values must differ.
  EXPECT_EQ(FindSetter(*layer->BasedOn, "EnableRealtimeSelection"), QVariant(true));
  EXPECT_FALSE(FindSetter(*layer, "Background") == FindSetter(*layer->BasedOn, "Background"));
  // The same objects on every lookup.
  EXPECT_EQ(resources.FindTheme("MeshlyEditor"), layer);
  EXPECT_EQ(&resources.Brush("Node.HeaderBrush"), &resources.Brush("Node.HeaderBrush"));
  // The structural item container's highlight is the fixed checker of its own dictionary, the colour layer's the
  // one of the brushes.
  const auto container = resources.FindTheme("ItemContainer");
  const auto fixed = FindSetter(*container->BasedOn, "HighlightBrush").value<std::shared_ptr<BrushResource>>();
  const auto layered = FindSetter(*container, "HighlightBrush").value<std::shared_ptr<BrushResource>>();
  ASSERT_TRUE(fixed && layered);
  EXPECT_NE(fixed, layered);
  // Compares addresses: the setter and the brush lookup have to lead to the same brush object, as
  // a copy would not follow later changes.
  EXPECT_EQ(&layered->Brush(), &resources.Brush("ItemContainer.HighlightBrush"));
  // The colour layer's two dynamic setters stay references to be resolved where a control takes them.
  EXPECT_EQ(FindSetter(*container, "SelectedBrush").value<ThemeResourceKey>().Key, "ItemContainer.SelectedBrush");
  EXPECT_EQ(resources.FindTheme("NoSuchControl"), nullptr);
  // The key exists but names a colour, and asking for it as a brush throws. An unknown theme in
  // the line before gives null instead, so the two lookups need different handling by callers.
  EXPECT_THROW(resources.Brush("Node.HeaderColor"), ResourceNotFoundError);
}

TEST(ResourceLookup, ReplacingAColourRecoloursTheBrushesInPlace) {
  ThemeResources resources;
  // The address is kept, not the colour. It has to stay valid and show the new colour through
  // every change below, because controls hold on to brushes in the same way.
  const QBrush* selected = &resources.Brush("ItemContainer.SelectedBrush");
  const QImage checker = resources.Brush("ItemContainer.HighlightBrush").textureImage();
  const auto nodeTheme = resources.FindTheme("Node");
  int changes = 0;
  // Counts the notifications: one for each colour that is set. The count is compared right after
  // the two calls, before further changes add to it.
  resources.Changed.Connect([&] { ++changes; });
  resources.SetColor("ItemContainer.SelectedColor", QColor(Qt::green));
  resources.SetColor("Node.BackgroundColor", QColor(Qt::red));
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(&resources.Brush("ItemContainer.SelectedBrush"), selected);
  EXPECT_EQ(selected->color(), QColor(Qt::green));
  // Themes made before keep their brush objects, which follow.
  EXPECT_EQ(ResolveBrushSetter(FindSetter(*nodeTheme, "Background")).color(), QColor(Qt::red));
  // The checker took the border brush once: a new border colour does not redraw it.
  resources.SetColor("ItemContainer.BorderColor", QColor(Qt::red));
  EXPECT_EQ(resources.Brush("ItemContainer.HighlightBrush").textureImage(), checker);
  // Removing the application's colour brings the palette's back.
  resources.RemoveColor("Node.BackgroundColor");
  // Removing the override uncovers the palette's value again; the brush does not stay red or
  // become empty.
  EXPECT_EQ(resources.Brush("Node.BackgroundBrush").color(), QColor::fromRgba(0xFF2D2D30u));
  resources.ResetPalette();
  // Read through the pointer taken at the start, so the reset too has to recolour the existing
  // object and not replace it.
  EXPECT_EQ(selected->color(), QColor::fromRgba(0xFFFFA500u));
}

TEST(ResourceLookup, WithoutThePaletteTheBrushesHaveNoColourAndNoFallbackReturns) {
  // With false the palette is left out, while the themes and brushes are still loaded.
  ThemeResources resources(false);
  EXPECT_FALSE(resources.Color("Node.BackgroundColor"));
  // The brush is found although its colour is missing, and it is transparent. A missing colour
  // therefore does not throw, unlike a missing brush.
  EXPECT_EQ(resources.Brush("Node.BackgroundBrush").color().alpha(), 0);
  // The colour layer still replaces the structural fallback.
  EXPECT_EQ(ResolveBrushSetter(FindSetter(*resources.FindTheme("Node"), "Background")).color().alpha(), 0);
  // An application colour is followed all the same.
  resources.SetColor("Node.BackgroundColor", QColor(Qt::blue));
  // The brush was already looked up without a colour, so this shows that it still picks one up
  // that arrives later.
  EXPECT_EQ(resources.Brush("Node.BackgroundBrush").color(), QColor(Qt::blue));
}

TEST(ResourceLookup, SettersAndNestedStylesThroughTheChain) {
  const ThemeResources& resources = ThemeResources::Application();
  const auto node = resources.FindTheme("Node");
  EXPECT_EQ(ResolveBrushSetter(FindSetter(*node, "Background")).color(), QColor::fromRgba(0xFF2D2D30u));
  // MinWidth is not among the colour layer's setters for Node, so the search has to go on to the
  // structural theme.
  EXPECT_EQ(FindSetter(*node, "MinWidth").toDouble(), 15);
  const auto line = resources.FindTheme("LineConnection");
  EXPECT_EQ(FindSetter(*line, "Spacing").toDouble(), 30);
  // Found at the third step: neither the colour layer's line theme nor the structural one sets
  // Opacity, and the base connection's theme gives 1. Spacing, in contrast, is set per connection
  // type, with 30 for the line and 20 for the general connection.
  EXPECT_EQ(FindSetter(*line, "Opacity").toDouble(), 1);
  EXPECT_EQ(FindSetter(*resources.FindTheme("Connection"), "Spacing").toDouble(), 20);
  const QColor fill = ResolveBrushSetter(FindSetter(*resources.FindTheme("MeshlyEditor.SelectionRectangleStyle"), "Fill")).color();
  EXPECT_EQ(fill.rgb(), QColor::fromRgba(0xFF1E90FFu).rgb());
  EXPECT_NEAR(fill.alphaF(), 0.1, 1.0 / 255);
  EXPECT_EQ(FindSetter(*resources.FindTheme("CuttingLine"), "StrokeDashArray").value<QVector<qreal>>(),
            (QVector<qreal>{2, 1}));

  // Nested styles: the header strip shows with ":has-header"; the later matching style wins, the derived theme's
  // before the base's (a line inherits the base connection's dimming).
  const auto has = [](std::set<std::string> classes) {
    // The set is captured by value, so the returned test keeps its own copy and outlives the
    // temporary list it was made from.
    return [classes](const std::string& name) { return classes.count(name) > 0; };
  };
  // Without the class a style still answers with false, so the strip is hidden on purpose. That
  // differs from an invalid result, which means that no matching style sets the property.
  EXPECT_EQ(FindStyleSetter(*node, "PART_Header", "IsVisible", has({})), QVariant(false));
  EXPECT_EQ(FindStyleSetter(*node, "PART_Header", "IsVisible", has({":has-header"})), QVariant(true));
  EXPECT_FALSE(FindStyleSetter(*node, "", "Foreground", has({})).isValid());
  EXPECT_EQ(ResolveBrushSetter(FindStyleSetter(*node, "", "Foreground", has({":has-header"}))).color(),
            QColor::fromRgba(0xFFFFFFFFu));
  // The plain setter says 1 for the same property, so a caller has to ask the nested styles first
  // and fall back to the setters when they give nothing valid.
  EXPECT_EQ(FindStyleSetter(*line, "", "Opacity", has({"isOverElement"})).toDouble(), 0.4);
  const auto container = resources.FindTheme("ItemContainer");
  // With the three conditions together the value is a binding to the control's HighlightBrush
  // property, not a brush. This is why a hovered container shows the checkerboard even while it is
  // selected.
  EXPECT_EQ(FindStyleSetter(*container, "", "BorderBrush", has({":selected", ":null-previewing-selection", "isOverElement"}))
                .value<TemplateBinding>()
                .Property,
            "HighlightBrush");
  // Being selected is not enough: the style also asks for the class that says no preview is
  // running. This keeps a preview that excludes the container from being overruled by its
  // selection.
  EXPECT_FALSE(FindStyleSetter(*container, "", "BorderBrush", has({":selected"})).isValid());
}

TEST(ResourceLookup, EffectiveSettersKeepTheBaseOrderWithTheLayerValues) {
  const auto theme = ThemeResources::Application().FindTheme("MeshlyEditor");
  const ThemeSetters setters = EffectiveSetters(*theme);
  std::vector<std::string> names;
  for (const auto& setter : setters) names.push_back(setter.first);
  // The colour layer lists Background before Foreground, but the result has them the other way
  // round, as in the base. Keeping the base's order means that the layer replaces values in place
  // and does not append them.
  EXPECT_EQ(names, (std::vector<std::string>{"ClipToBounds", "Foreground", "Background", "IsTabStop",
                                             "EnableRealtimeSelection", "DisplayConnectionsOnTop",
                                             "SelectionRectangleStyle", "PushedAreaStyle", "ConnectionTemplate",
                                             "PendingConnectionTemplate", "Template"}));
  // The colour layer's values in the base's places.
  EXPECT_EQ(setters[2].second.value<std::shared_ptr<BrushResource>>()->ColorKey(), "MeshlyEditor.BackgroundColor");
  // Place 6 is the selection rectangle's style. The structural theme has one of its own there, and
  // the value must now be the colour layer's, the same object a lookup by key returns.
  EXPECT_EQ(setters[6].second.value<std::shared_ptr<const ControlTheme>>(),
            ThemeResources::Application().FindTheme("MeshlyEditor.SelectionRectangleStyle"));
}

TEST(Theme, ThicknessSettersTakeNumbersAndSideLists) {
  // An empty expected value means that the setter is not accepted. Two numbers are repeated, so
  // \"6 3\" becomes 6, 3, 6, 3, and commas and spaces both separate. Three numbers, a word and an
  // unset value are refused, not filled up with zeros.
  const struct {
    QVariant value;
    std::optional<Thickness> expected;
  } cases[] = {
      {5.0, Thickness::Uniform(5)},
      {QString("15,5,15,5"), Thickness{15, 5, 15, 5}},
      {QString("6 3"), Thickness{6, 3, 6, 3}},
      {QString(" 2 "), Thickness::Uniform(2)},
      {QString("1,2,3"), std::nullopt},
      {QString("wide"), std::nullopt},
      {QVariant(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.toString().toStdString());
    EXPECT_EQ(ThicknessSetter(c.value), c.expected);
  }
}

}  // namespace
}  // namespace quorb::canvas
