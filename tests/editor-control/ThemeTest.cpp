// The theme resources: palette and brush tables, run-time recolouring, and the layering of control themes.
#include "editor-control/Theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace quorb::canvas {
namespace {

// Puts the dark palette back after a test that recolours the application resources.
struct PaletteGuard {
  ~PaletteGuard() { ThemeResources::Application().ResetPalette(); }
};

struct ColorCase {
  const char* key;
  QRgb color;
};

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
  ASSERT_EQ(std::size(kPalette), DarkPalette().size());
  const ThemeResources& resources = ThemeResources::Application();
  for (std::size_t i = 0; i < std::size(kPalette); ++i) {
    SCOPED_TRACE(kPalette[i].key);
    EXPECT_STREQ(DarkPalette()[i].Key, kPalette[i].key);
    EXPECT_EQ(DarkPalette()[i].Color, kPalette[i].color);
    EXPECT_EQ(resources.Color(kPalette[i].key), QColor::fromRgba(kPalette[i].color));
  }
}

struct BrushCase {
  const char* key;
  const char* colorKey;
  double opacity;
};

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
    if (!c.colorKey) {
      EXPECT_EQ(BrushTable()[i].ColorKey, nullptr);
      continue;
    }
    EXPECT_STREQ(BrushTable()[i].ColorKey, c.colorKey);
    // The resolved brush: the colour's RGB with its alpha scaled by the brush opacity.
    const QColor expected = *resources.Color(c.colorKey);
    const QColor actual = resources.Brush(c.key).color();
    EXPECT_EQ(resources.Brush(c.key).style(), Qt::SolidPattern);
    EXPECT_EQ(actual.rgb(), expected.rgb());
    EXPECT_NEAR(actual.alphaF(), expected.alphaF() * c.opacity, 1.0 / 255);
  }
  EXPECT_EQ(keys.size(), std::size(kBrushes));
}

TEST(Theme, HighlightBrushIsA24PixelCheckerOfTheBorderColour) {
  const QBrush& brush = ThemeResources::Application().Brush("ItemContainer.HighlightBrush");
  const QImage tile = brush.textureImage();
  ASSERT_EQ(tile.size(), QSize(24, 24));
  const QRgb accent = 0xFF1E90FFu;
  EXPECT_EQ(tile.pixel(0, 0), accent);
  EXPECT_EQ(tile.pixel(11, 11), accent);
  EXPECT_EQ(tile.pixel(12, 12), accent);
  EXPECT_EQ(tile.pixel(23, 23), accent);
  EXPECT_EQ(qAlpha(tile.pixel(12, 0)), 0);
  EXPECT_EQ(qAlpha(tile.pixel(0, 12)), 0);
  EXPECT_EQ(qAlpha(tile.pixel(23, 11)), 0);
}

TEST(Theme, ReplacingAColourRecoloursTheBrushesInPlace) {
  PaletteGuard guard;
  ThemeResources& resources = ThemeResources::Application();
  const QBrush* selected = &resources.Brush("ItemContainer.SelectedBrush");
  const BrushValue held = ThemeBrush("ItemContainer.SelectedBrush");
  int changes = 0;
  const auto id = resources.Changed.Connect([&] { ++changes; });
  resources.SetColor("ItemContainer.SelectedColor", QColor(Qt::green));
  resources.Changed.Disconnect(id);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(&resources.Brush("ItemContainer.SelectedBrush"), selected);
  EXPECT_EQ(held.Get().color(), QColor(Qt::green));

  // Border colour → the checkerboard follows it.
  resources.SetColor("ItemContainer.BorderColor", QColor(Qt::red));
  EXPECT_EQ(resources.Brush("ItemContainer.HighlightBrush").textureImage().pixel(0, 0), QColor(Qt::red).rgba());

  // A colour that is gone leaves its brushes transparent; the structural colour does not come back.
  resources.RemoveColor("Node.BackgroundColor");
  EXPECT_EQ(resources.Brush("Node.BackgroundBrush").color().alpha(), 0);
}

TEST(Theme, ColourLayerIsBasedOnTheStructuralThemeOfTheSameType) {
  const ThemeResources& resources = ThemeResources::Application();
  for (const char* type : {"MeshlyEditor", "ItemContainer", "Node", "StateNode", "GroupingNode", "KnotNode", "Connector",
                           "NodeInput", "NodeOutput", "Connection", "LineConnection", "CircuitConnection",
                           "StepConnection", "PendingConnection", "CuttingLine", "Minimap", "MinimapItem",
                           "DecoratorContainer"}) {
    SCOPED_TRACE(type);
    const auto theme = resources.FindTheme(type);
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(theme->TargetType, type);
    ASSERT_NE(theme->BasedOn, nullptr);
    EXPECT_EQ(theme->BasedOn, resources.FindStructuralTheme(type));
    EXPECT_NE(theme->BasedOn, theme);
  }
  // The three rectangle themes of the colour layer stand alone.
  for (const char* key : {"MeshlyEditor.SelectionRectangleStyle", "MeshlyEditor.PushedAreaStyle", "Minimap.ViewportStyle"}) {
    SCOPED_TRACE(key);
    ASSERT_NE(resources.FindTheme(key), nullptr);
    EXPECT_EQ(resources.FindTheme(key)->BasedOn, nullptr);
  }
  EXPECT_EQ(resources.FindTheme("NoSuchControl"), nullptr);
}

TEST(Theme, SettersResolveThroughTheLayers) {
  const ThemeResources& resources = ThemeResources::Application();
  const auto node = resources.FindTheme("Node");
  // The layer's brush, the structural minimum size.
  EXPECT_EQ(ResolveBrushSetter(FindSetter(*node, "Background")).color(), QColor::fromRgba(0xFF2D2D30u));
  EXPECT_EQ(ResolveBrushSetter(FindSetter(*node, "HeaderBrush")).color(), QColor::fromRgba(0xFF1E1E1Eu));
  EXPECT_EQ(FindSetter(*node, "MinWidth").toDouble(), 15);
  const auto line = resources.FindTheme("LineConnection");
  EXPECT_EQ(FindSetter(*line, "Spacing").toDouble(), 30);
  EXPECT_EQ(FindSetter(*line, "StrokeThickness").toDouble(), 3);
  EXPECT_EQ(FindSetter(*line, "Opacity").toDouble(), 1);
  EXPECT_EQ(FindSetter(*resources.FindTheme("Connection"), "Spacing").toDouble(), 20);
  const auto band = resources.FindTheme("MeshlyEditor.SelectionRectangleStyle");
  const QColor fill = ResolveBrushSetter(FindSetter(*band, "Fill")).color();
  EXPECT_EQ(fill.rgb(), QColor::fromRgba(0xFF1E90FFu).rgb());
  EXPECT_NEAR(fill.alphaF(), 0.1, 1.0 / 255);
  const QColor item = resources.Brush("MinimapItem.BackgroundBrush").color();
  EXPECT_NEAR(item.alphaF(), 0.8, 1.0 / 255);
  const auto dashes = FindSetter(*resources.FindTheme("CuttingLine"), "StrokeDashArray").value<QVector<qreal>>();
  EXPECT_EQ(dashes, (QVector<qreal>{2, 1}));
}

TEST(Theme, ThicknessSettersTakeNumbersAndSideLists) {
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
