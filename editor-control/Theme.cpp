// The dark palette, the brush table, the control themes and the application's theme resources.
#include "editor-control/Theme.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <stdexcept>

namespace quorb::canvas {
namespace {

// A brush key a colour-layer setter points at; resolved against the resources when a control applies it.
QVariant Ref(const char* brushKey) { return QVariant::fromValue(ThemeResourceKey{brushKey}); }
QVariant Solid(QRgb color) { return QVariant::fromValue(QBrush(QColor::fromRgba(color))); }
QVariant SolidWithOpacity(QRgb color, double opacity) {
  QColor c = QColor::fromRgba(color);
  c.setAlphaF(c.alphaF() * opacity);
  return QVariant::fromValue(QBrush(c));
}

using Setters = std::vector<std::pair<std::string, QVariant>>;

std::shared_ptr<const ControlTheme> MakeTheme(std::string type, Setters setters,
                                              std::shared_ptr<const ControlTheme> basedOn = nullptr) {
  return std::make_shared<const ControlTheme>(ControlTheme{std::move(type), std::move(basedOn), std::move(setters)});
}

}  // namespace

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

QBrush CheckerboardBrush(const QColor& color) {
  // The drawing is 100 × 100 with two 50 × 50 cells, fitted into each 24 × 24 tile.
  QImage tile(24, 24, QImage::Format_ARGB32_Premultiplied);
  tile.fill(Qt::transparent);
  QPainter painter(&tile);
  painter.fillRect(QRectF(0, 0, 12, 12), color);
  painter.fillRect(QRectF(12, 12, 12, 12), color);
  painter.end();
  return QBrush(tile);
}

// --- Cached pens -----------------------------------------------------------------------------------------------

const QPen& CachedPen::Get(const QBrush& brush, double width) const {
  const std::uint64_t version = ThemeResources::Application().Version();
  if (version_ != version || pen_.widthF() != width || pen_.brush() != brush) {
    pen_ = QPen(brush, width);
    version_ = version;
  }
  return pen_;
}

// --- Resources ------------------------------------------------------------------------------------------

ThemeResources& ThemeResources::Application() {
  static ThemeResources resources;
  return resources;
}

ThemeResources::ThemeResources() {
  ResetPalette();

  // Structural themes: templates' fixed values and fallback colours equal to the dark palette.
  const auto structural = [this](const std::string& key, const std::string& type, Setters setters,
                                 std::shared_ptr<const ControlTheme> basedOn = nullptr) {
    structural_[key] = MakeTheme(type, std::move(setters), std::move(basedOn));
  };
  structural("SelectionRectangleStyle", "Rectangle",
             {{"Stroke", Solid(0xFF1E90FFu)}, {"StrokeThickness", 1.0}, {"Fill", SolidWithOpacity(0xFF1E90FFu, 0.1)}});
  structural("PushedAreaStyle", "Rectangle",
             {{"Stroke", Solid(0xFF74747Cu)}, {"StrokeThickness", 1.0}, {"Fill", SolidWithOpacity(0xFF74747Cu, 0.2)}});
  structural("MeshlyEditor", "MeshlyEditor",
             {{"ClipToBounds", true},
              {"Foreground", Solid(0xFFFFFFFFu)},
              {"Background", Solid(0xFF1E1E1Eu)},
              {"IsTabStop", false},
              {"EnableRealtimeSelection", true},
              {"DisplayConnectionsOnTop", false},
              {"SelectionRectangleStyle", QString("SelectionRectangleStyle")},
              {"PushedAreaStyle", QString("PushedAreaStyle")}});
  structural("ItemContainer", "ItemContainer",
             {{"BorderThickness", 1.0},
              {"SelectedBorderThickness", 2.0},
              {"BorderBrush", Solid(0xFF1E90FFu)},
              {"SelectedBrush", Solid(0xFFFFA500u)},
              {"HighlightBrush", QVariant::fromValue(CheckerboardBrush(QColor::fromRgba(0xFF1E90FFu)))},
              {"IsTabStop", false}});
  structural("DecoratorContainer", "DecoratorContainer", {{"IsTabStop", false}});
  structural("Node", "Node",
             {{"Background", Solid(0xFF2D2D30u)},
              {"ContentBrush", Solid(0xFF2D2D30u)},
              {"HeaderBrush", Solid(0xFF1E1E1Eu)},
              {"FooterBrush", Solid(0xFF1E1E1Eu)},
              {"Foreground", Solid(0xFFFFFFFFu)},
              {"BorderBrush", Solid(0x00FFFFFFu)},
              {"MinHeight", 15.0},
              {"MinWidth", 15.0}});
  structural("KnotNode", "KnotNode",
             {{"Background", Solid(0x00FFFFFFu)},
              {"Foreground", Solid(0xFF1E90FFu)},
              {"BorderBrush", Solid(0x00FFFFFFu)},
              {"Padding", QString("15,5,15,5")}});
  structural("GroupingNode", "GroupingNode",
             {{"Background", SolidWithOpacity(0xFF3E3E42u, 0.5)},
              {"Foreground", Solid(0xFFFFFFFFu)},
              {"HeaderBrush", Solid(0xFF1E1E1Eu)},
              {"BorderBrush", Solid(0x00FFFFFFu)},
              {"Padding", QString("7,3,7,3")},
              {"MinHeight", 30.0},
              {"MinWidth", 150.0}});
  structural("StateNode", "StateNode",
             {{"Padding", QString("7,5,7,5")},
              {"BorderThickness", 10.0},
              {"BorderBrush", Solid(0xFF484848u)},
              {"Background", Solid(0xFF171717u)},
              {"Foreground", Solid(0xFFFFFFFFu)},
              {"HighlightBrush", Solid(0xFFD6D3D6u)},
              {"CornerRadius", 3.0}});
  structural("Connector", "Connector",
             {{"BorderBrush", Solid(0xFF1E90FFu)},
              {"Foreground", Solid(0xFFFFFFFFu)},
              {"Background", Solid(0x00FFFFFFu)},
              {"Width", 14.0},
              {"Height", 14.0}});
  for (const char* type : {"NodeInput", "NodeOutput"}) {
    structural(type, type,
               {{"BorderBrush", Solid(0xFF1E90FFu)},
                {"Background", Solid(0xFF2D2D30u)},
                {"Foreground", Solid(0xFFFFFFFFu)},
                {"Padding", QString("4,2,4,2")}});
  }
  structural("PendingConnection", "PendingConnection",
             {{"ClipToBounds", false},
              {"IsHitTestVisible", false},
              {"Background", Solid(0xFF121212u)},
              {"Foreground", Solid(0xFFFFFFFFu)},
              {"Stroke", Solid(0xFF1E90FFu)},
              {"BorderBrush", Solid(0xFF000000u)},
              {"EnablePreview", false},
              {"StrokeThickness", 3.0},
              {"BorderThickness", 1.0},
              {"IsVisibleProperty", false},
              {"StrokeDashArray", QVariant::fromValue(QVector<qreal>{4, 4})},
              {"Padding", 5.0},
              {"EnableSnapping", true}});
  structural("CuttingLine", "CuttingLine",
             {{"StrokeThickness", 3.0},
              {"StrokeDashArray", QVariant::fromValue(QVector<qreal>{2, 1})},
              {"Stroke", Solid(0xFFFF0000u)},
              {"Fill", Solid(0xFFFF0000u)}});
  structural("BaseConnection", "BaseConnection", {{"Opacity", 1.0}});
  const auto connection = [&](const char* type, double spacing) {
    structural(type, type,
               {{"StrokeThickness", 3.0}, {"Stroke", Solid(0xFF1E90FFu)}, {"Fill", Solid(0xFF1E90FFu)}, {"Spacing", spacing}},
               structural_.at("BaseConnection"));
  };
  connection("Connection", 20);
  connection("LineConnection", 30);
  connection("CircuitConnection", 30);
  connection("StepConnection", 30);
  structural("ViewportRectStyle", "Rectangle",
             {{"Stroke", Solid(0xFF74747Cu)}, {"StrokeThickness", 3.0}, {"Fill", SolidWithOpacity(0xFF74747Cu, 0.2)}});
  structural("Minimap", "Minimap",
             {{"Padding", 10.0}, {"Background", SolidWithOpacity(0xFF121212u, 0.7)}, {"ViewportStyle", QString("ViewportRectStyle")}});
  structural("MinimapItem", "MinimapItem", {{"Background", SolidWithOpacity(0xFF1E90FFu, 0.8)}});

  // The colour layer: the same keys, based on the structural themes, pointing colours at the palette brushes.
  const auto layer = [this](const std::string& key, const std::string& type, Setters setters) {
    const auto base = structural_.find(key);
    layer_[key] = MakeTheme(type, std::move(setters), base == structural_.end() ? nullptr : base->second);
  };
  const auto standalone = [this](const std::string& key, Setters setters) {
    layer_[key] = MakeTheme("Rectangle", std::move(setters));
  };
  standalone("MeshlyEditor.SelectionRectangleStyle",
             {{"StrokeThickness", 1.0},
              {"Stroke", Ref("MeshlyEditor.SelectionRectangleStrokeBrush")},
              {"Fill", Ref("MeshlyEditor.SelectionRectangleBackgroundBrush")}});
  standalone("MeshlyEditor.PushedAreaStyle",
             {{"StrokeThickness", 1.0},
              {"Stroke", Ref("MeshlyEditor.PushedAreaStrokeBrush")},
              {"Fill", Ref("MeshlyEditor.PushedAreaBackgroundBrush")}});
  layer("MeshlyEditor", "MeshlyEditor",
        {{"Background", Ref("MeshlyEditor.BackgroundBrush")},
         {"Foreground", Ref("MeshlyEditor.ForegroundBrush")},
         {"SelectionRectangleStyle", QString("MeshlyEditor.SelectionRectangleStyle")},
         {"PushedAreaStyle", QString("MeshlyEditor.PushedAreaStyle")}});
  layer("ItemContainer", "ItemContainer",
        {{"HighlightBrush", Ref("ItemContainer.HighlightBrush")},
         {"BorderBrush", Ref("ItemContainer.BorderBrush")},
         {"SelectedBrush", Ref("ItemContainer.SelectedBrush")}});
  layer("DecoratorContainer", "DecoratorContainer", {{"RenderTransformOrigin", QPointF(0, 0)}});
  layer("Node", "Node",
        {{"Background", Ref("Node.BackgroundBrush")},
         {"Foreground", Ref("Node.ForegroundBrush")},
         {"ContentBrush", Ref("Node.ContentBrush")},
         {"HeaderBrush", Ref("Node.HeaderBrush")},
         {"FooterBrush", Ref("Node.FooterBrush")},
         {"BorderBrush", Ref("Node.BorderBrush")},
         {":has-header Foreground", Ref("Node.HeaderForegroundBrush")}});
  layer("StateNode", "StateNode",
        {{"Background", Ref("StateNode.BackgroundBrush")},
         {"Foreground", Ref("StateNode.ForegroundBrush")},
         {"BorderBrush", Ref("StateNode.BorderBrush")},
         {"HighlightBrush", Ref("StateNode.HighlightBrush")}});
  layer("GroupingNode", "GroupingNode",
        {{"Background", Ref("GroupingNode.BackgroundBrush")},
         {"Foreground", Ref("GroupingNode.ForegroundBrush")},
         {"HeaderBrush", Ref("GroupingNode.HeaderBrush")},
         {"BorderBrush", Ref("GroupingNode.BorderBrush")}});
  for (const char* type : {"KnotNode", "Connector", "NodeInput", "NodeOutput"}) {
    const std::string t = type;
    layer(t, t,
          {{"Background", Ref((t + ".BackgroundBrush").c_str())},
           {"Foreground", Ref((t + ".ForegroundBrush").c_str())},
           {"BorderBrush", Ref((t + ".BorderBrush").c_str())}});
  }
  for (const char* type : {"Connection", "LineConnection", "CircuitConnection", "StepConnection"}) {
    const std::string t = type;
    layer(t, t, {{"Stroke", Ref((t + ".StrokeBrush").c_str())}, {"Fill", Ref((t + ".StrokeBrush").c_str())}});
  }
  layer("PendingConnection", "PendingConnection",
        {{"Stroke", Ref("PendingConnection.StrokeBrush")},
         {"BorderBrush", Ref("PendingConnection.BorderBrush")},
         {"Foreground", Ref("PendingConnection.ForegroundBrush")},
         {"Background", Ref("PendingConnection.BackgroundBrush")}});
  layer("CuttingLine", "CuttingLine",
        {{"Fill", Ref("MeshlyEditor.CuttingLineBackgroundBrush")}, {"Stroke", Ref("MeshlyEditor.CuttingLineStrokeBrush")}});
  standalone("Minimap.ViewportStyle",
             {{"Stroke", Ref("Minimap.ViewportStrokeBrush")},
              {"StrokeThickness", 3.0},
              {"Fill", Ref("Minimap.ViewportBackgroundBrush")},
              {"StrokeJoin", QVariant::fromValue(static_cast<int>(Qt::RoundJoin))},
              {"StrokeLineCap", QVariant::fromValue(static_cast<int>(Qt::RoundCap))}});
  layer("Minimap", "Minimap",
        {{"Background", Ref("Minimap.BackgroundBrush")}, {"ViewportStyle", QString("Minimap.ViewportStyle")}});
  layer("MinimapItem", "MinimapItem", {{"Background", Ref("MinimapItem.BackgroundBrush")}});
}

std::optional<QColor> ThemeResources::Color(std::string_view key) const {
  const auto it = colors_.find(key);
  if (it == colors_.end()) {
    return std::nullopt;
  }
  return it->second;
}

void ThemeResources::SetColor(std::string_view key, const QColor& color) {
  colors_[std::string(key)] = color;
  Resolve();
}

void ThemeResources::RemoveColor(std::string_view key) {
  const auto it = colors_.find(key);
  if (it != colors_.end()) {
    colors_.erase(it);
  }
  Resolve();
}

void ThemeResources::ResetPalette() {
  colors_.clear();
  for (const PaletteEntry& entry : DarkPalette()) {
    colors_[entry.Key] = QColor::fromRgba(entry.Color);
  }
  Resolve();
}

void ThemeResources::Resolve() {
  const auto& table = BrushTable();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (!table[i].ColorKey) {
      continue;
    }
    // A brush whose colour is not defined anywhere draws nothing: no structural colour comes back.
    QColor color = Color(table[i].ColorKey).value_or(QColor(Qt::transparent));
    color.setAlphaF(color.alphaF() * table[i].Opacity);
    brushes_[i] = QBrush(color);
  }
  // The highlight tiles the item container's border brush.
  brushes_[BrushIndex("ItemContainer.HighlightBrush")] =
      CheckerboardBrush(brushes_[BrushIndex("ItemContainer.BorderBrush")].color());
  ++version_;
  Changed();
}

std::size_t ThemeResources::BrushIndex(std::string_view key) {
  const auto& table = BrushTable();
  const auto it = std::find_if(table.begin(), table.end(), [key](const BrushEntry& e) { return key == e.Key; });
  if (it == table.end()) {
    throw std::out_of_range("no brush resource '" + std::string(key) + "'");
  }
  return static_cast<std::size_t>(it - table.begin());
}

const QBrush& ThemeResources::Brush(std::string_view key) const { return brushes_[BrushIndex(key)]; }

std::shared_ptr<const ControlTheme> ThemeResources::FindTheme(const std::string& key) const {
  if (const auto it = layer_.find(key); it != layer_.end()) {
    return it->second;
  }
  return FindStructuralTheme(key);
}

std::shared_ptr<const ControlTheme> ThemeResources::FindStructuralTheme(const std::string& key) const {
  const auto it = structural_.find(key);
  return it == structural_.end() ? nullptr : it->second;
}

QBrush ResolveBrushSetter(const QVariant& value) {
  if (value.userType() == qMetaTypeId<ThemeResourceKey>()) {
    return ThemeResources::Application().Brush(value.value<ThemeResourceKey>().Key);
  }
  if (value.userType() == QMetaType::QBrush) {
    return value.value<QBrush>();
  }
  if (value.userType() == QMetaType::QColor) {
    return QBrush(value.value<QColor>());
  }
  return Qt::NoBrush;
}

BrushValue BrushSetter(const QVariant& value) {
  if (value.userType() == qMetaTypeId<ThemeResourceKey>()) {
    return ThemeBrush(value.value<ThemeResourceKey>().Key);
  }
  return ResolveBrushSetter(value);
}

std::optional<Thickness> ThicknessSetter(const QVariant& value) {
  if (value.userType() == QMetaType::Double || value.userType() == QMetaType::Int) {
    return Thickness::Uniform(value.toDouble());
  }
  if (value.userType() != QMetaType::QString) {
    return std::nullopt;
  }
  QString text = value.toString();
  text.replace(QLatin1Char(','), QLatin1Char(' '));
  const QStringList parts = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  std::vector<double> numbers;
  for (const QString& part : parts) {
    bool ok = false;
    numbers.push_back(part.toDouble(&ok));
    if (!ok) {
      return std::nullopt;
    }
  }
  switch (numbers.size()) {
    case 1: return Thickness::Uniform(numbers[0]);
    case 2: return Thickness{numbers[0], numbers[1], numbers[0], numbers[1]};
    case 4: return Thickness{numbers[0], numbers[1], numbers[2], numbers[3]};
    default: return std::nullopt;
  }
}

BorderPaths MakeBorderPaths(const QRectF& outer, Thickness widths, double radius) {
  BorderPaths paths;
  const QRectF inner = outer.adjusted(widths.Left, widths.Top, -widths.Right, -widths.Bottom);
  QPainterPath outside;
  outside.addRoundedRect(outer, radius, radius);
  const double innerRadius = std::max(0.0, radius - std::max({widths.Left, widths.Top, widths.Right, widths.Bottom}) / 2);
  if (inner.isValid()) {
    paths.Inner.addRoundedRect(inner, innerRadius, innerRadius);
  }
  paths.Ring = outside.subtracted(paths.Inner);
  return paths;
}

}  // namespace quorb::canvas
