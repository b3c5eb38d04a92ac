// "Themes/Styles/Controls": the structural themes (templates, sizes, nested styles and fixed colours equal to the
// dark palette), the data and control templates they use, fixed brushes and the value converters. Static
// references made here find this dictionary's own entries first.
#include "editor-control/themes/Themes.h"

#include "editor-control/Connections.h"
#include "editor-control/Connector.h"
#include "editor-control/Converters.h"
#include "editor-control/MeshlyEditor.h"
#include "editor-control/NodeControls.h"
#include "editor-control/themes/ThemeParts.h"

#include <QGraphicsScene>
#include <QLinearGradient>

namespace quorb::canvas::themes {
namespace {

using namespace parts;

using SettersOf = std::function<ThemeSetters(ResourceDictionary&)>;
using StylesOf = std::function<std::vector<NestedStyle>(ResourceDictionary&)>;

// Registers a function that builds the theme of a control type from the dictionary it is given:
// the base theme if one is named, then the setters, then the nested styles. The groups below add
// their entries through this, KeyedTheme and Value, or through Add directly. Because the setters
// run when an entry is made and not when it is registered, a theme may refer to a key that a later
// group adds.
void TypeTheme(ResourceDictionary& d, const char* type, SettersOf setters, StylesOf styles = {},
               const char* basedOnType = nullptr) {
  const std::string target = type;
  // A null base becomes an empty string, since a std::string cannot be built from null; the
  // function below turns it back into "no base".
  const std::string base = basedOnType ? basedOnType : "";
  d.Add(ResourceKey::Type(type), [target, base, setters, styles](ResourceDictionary& self) {
    // An omitted styles function is empty and would throw if called, hence the test.
    return ThemeEntry(target, base.empty() ? nullptr : BaseTheme(self, base.c_str()), setters(self),
                      styles ? styles(self) : std::vector<NestedStyle>{});
  });
}

// For themes that are picked by name. The key and the target type are separate:
// "DefaultHeaderContainerStyle" applies to a Border. There is no base, so the setters have to be
// complete.
void KeyedTheme(ResourceDictionary& d, const char* key, const char* targetType, SettersOf setters) {
  const std::string target = targetType;
  d.Add(ResourceKey::String(key),
        [target, setters](ResourceDictionary& self) { return ThemeEntry(target, nullptr, setters(self)); });
}

// For entries that need nothing from the dictionary. One that refers to another entry has to use
// Add directly to get self, as ItemContainer.HighlightBrush does.
void Value(ResourceDictionary& d, const char* key, std::function<Resource()> make) {
  d.Add(ResourceKey::String(key), [make](ResourceDictionary&) { return make(); });
}

// The highlight band's fade: alpha 0x22 at both ends, 0x88 from 30 % to 70 %, along the element's bounds.
Resource Fade(bool vertical) {
  // The gradient runs from (0, 0) to (0, 1) when vertical and to (1, 0) otherwise.
  QLinearGradient gradient(0, 0, vertical ? 0 : 1, vertical ? 1 : 0);
  // Makes the coordinates fractions of the painted element's bounds. Without it the whole fade
  // would be squeezed into a single unit.
  gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
  // The colour stays white and the alpha alone changes. Halfway up the first slope, at 0.15, it is
  // (34 + 136) ÷ 2 = 85.
  gradient.setColorAt(0, QColor::fromRgba(0x22FFFFFFu));
  gradient.setColorAt(0.3, QColor::fromRgba(0x88FFFFFFu));
  gradient.setColorAt(0.7, QColor::fromRgba(0x88FFFFFFu));
  gradient.setColorAt(1, QColor::fromRgba(0x22FFFFFFu));
  return BrushResourceEntry(ResourceKind::LinearGradientBrush, std::make_shared<BrushResource>(QBrush(gradient)));
}

// Finds the editor by way of the scene's views, because a graphics item has no direct link to the
// widget showing it. The answer is null when the item is in no scene yet or no view of the scene
// is an editor; with several editors on one scene, the first in the view list wins.
MeshlyEditor* EditorOf(const QGraphicsItem& host) {
  if (const QGraphicsScene* scene = host.scene()) {
    for (QGraphicsView* view : scene->views()) {
      if (auto* editor = qobject_cast<MeshlyEditor*>(view)) return editor;
    }
  }
  return nullptr;
}

// --- Grouping and state nodes ---

void AddNodeKinds(ResourceDictionary& d) {
  TypeTheme(d, "GroupingNode", [](ResourceDictionary&) -> ThemeSetters {
    // The fixed colours repeat the dark palette and the opacities repeat the brush table, here
    // 0xFF3E3E42 at 0.5. A change there has to be repeated here if this dictionary is to look the
    // same without the colour layer.
    return {{"Background", Solid(0xFF3E3E42u, 0.5)},
            {"Foreground", Solid(0xFFFFFFFFu)},
            {"HeaderBrush", Solid(0xFF1E1E1Eu)},
            {"BorderBrush", Solid(0x00FFFFFFu)},
            {"Padding", QString("7,3,7,3")},
            {"VerticalAlignment", QString("Center")},
            {"HorizontalAlignment", QString("Center")},
            {"MinHeight", 30.0},
            {"MinWidth", 150.0},
            {"Template", Template("GroupingNode", {"PART_Header", "PART_Content", "PART_ResizeThumb"})}};
  });
  TypeTheme(
      d, "StateNode",
      [](ResourceDictionary&) -> ThemeSetters {
        return {{"Padding", QString("7,5,7,5")},
                {"BorderThickness", 10.0},
                {"BorderBrush", Solid(0xFF484848u)},
                {"Background", Solid(0xFF171717u)},
                {"Foreground", Solid(0xFFFFFFFFu)},
                {"HighlightBrush", Solid(0xFFD6D3D6u)},
                {"CornerRadius", 3.0},
                {"Template", Template("StateNode", {"Border", "PART_Content"})}};
      },
      [](ResourceDictionary&) -> std::vector<NestedStyle> {
        // Bound names the control's property and not a colour, so a HighlightBrush set by the
        // colour layer also reaches this style. The part name must be one of those listed in the
        // template above.
        return {{{"isOverElement"}, "Border", {{"Background", Bound("HighlightBrush")}}}};
      });
}

// --- Connector, pending connection, cutting line ---

void AddConnecting(ResourceDictionary& d) {
  TypeTheme(
      d, "Connector",
      [](ResourceDictionary&) -> ThemeSetters {
        return {{"BorderBrush", Solid(0xFF1E90FFu)},
                {"Foreground", Solid(0xFFFFFFFFu)},
                {"Background", Solid(0x00FFFFFFu)},
                {"Width", 14.0},
                {"Height", 14.0},
                {"Template", Template("Connector", {"Connector"})}};
      },
      [](ResourceDictionary&) -> std::vector<NestedStyle> {
        // Either state alone fills the thumb, which is why they are two entries with the same
        // setter. The fill follows BorderBrush, so recolouring the border recolours the filled
        // thumb too.
        return {{{":connected"}, "Connector", {{"Fill", Bound("BorderBrush")}}},
                {{"isOverElement"}, "Connector", {{"Fill", Bound("BorderBrush")}}}};
      });
  TypeTheme(d, "PendingConnection", [](ResourceDictionary&) -> ThemeSetters {
    // GetElementUnderMouse passes over controls that are not hit-test visible, so the pending line
    // does not come back as the element under the pointer. It also starts hidden, through
    // IsVisibleProperty.
    return {{"ClipToBounds", false},
            {"IsHitTestVisible", false},
            {"Background", Solid(0xFF121212u)},
            {"Foreground", Solid(0xFFFFFFFFu)},
            {"Stroke", Solid(0xFF1E90FFu)},
            {"BorderBrush", Solid(0xFF000000u)},
            {"EnablePreview", false},
            {"StrokeThickness", 3.0},
            {"BorderThickness", 1.0},
            {"IsVisibleProperty", false},
            {"StrokeDashArray", Dashes({4, 4})},
            {"Padding", 5.0},
            {"EnableSnapping", true},
            {"Template", Template("PendingConnection")}};
  });
  TypeTheme(d, "CuttingLine", [](ResourceDictionary&) -> ThemeSetters {
    return {{"StrokeThickness", 3.0},
            {"StrokeDashArray", Dashes({2, 1})},
            {"Stroke", Solid(0xFFFF0000u)},
            {"Fill", Solid(0xFFFF0000u)}};
  });
}

// --- Decorator container ---

void AddDecoratorContainer(ResourceDictionary& d) {
  TypeTheme(d, "DecoratorContainer", [](ResourceDictionary& self) -> ThemeSetters {
    // This converter is registered by AddEditor, which runs later; that works because this
    // function runs when the theme is made. The type asked for has to match what the entry stores,
    // const included, or QVariant answers with an empty pointer.
    const auto unscale = Static(self, "UnscaleTransformConverter").value<std::shared_ptr<const ValueConverter>>();
    // The transform is bound to the ViewportTransform of the enclosing editor and passed through
    // the converter, so it is tied to the editor's value and not fixed when the theme is made.
    return {{"IsTabStop", false},
            {"RenderTransform", QVariant::fromValue(AncestorBinding{"MeshlyEditor", "ViewportTransform", unscale})},
            {"Template", Template("DecoratorContainer")}};
  });
}

// --- Editor ---

void AddEditor(ResourceDictionary& d) {
  // A converter entry has one slot for a single-value function and one for a multi-value function.
  // This one fills the first; the two scale converters below leave it empty and fill the second,
  // matching their MultiValueConverter kind.
  Value(d, "UnscaleTransformConverter", [] {
    return ConverterEntry(ResourceKind::ValueConverter, {"UnscaleTransformConverter", UnscaleTransformConverter, {}});
  });
  Value(d, "ScaleDoubleConverter", [] {
    return ConverterEntry(ResourceKind::MultiValueConverter, {"ScaleDoubleConverter", {}, ScaleDoubleConverter});
  });
  Value(d, "ScalePointConverter", [] {
    return ConverterEntry(ResourceKind::MultiValueConverter, {"ScalePointConverter", {}, ScalePointConverter});
  });
  Value(d, "ConnectionTemplate", [] {
    // A bare line in the line connection's theme, no arrowheads, no ends: an application binds its own.
    return DataTemplateEntry(std::make_shared<const DataTemplate>([](QObject* data) -> std::unique_ptr<QGraphicsItem> {
      // The new line is handed to the caller through the unique_ptr, while the data object is
      // passed on as a plain pointer that the template does not own.
      auto line = std::make_unique<LineConnection>();
      line->SetDataContext(data);
      line->SetArrowEnds(ArrowHeadEnds::None);
      return line;
    }));
  });
  // A hosted template is used because PendingConnection needs a reference to its editor, which can
  // be found only from the item that will hold it.
  Value(d, "PendingConnectionTemplate", [] {
    return DataTemplateEntry(DataTemplate::Hosted(
        [](QObject*, QGraphicsItem& host) -> std::unique_ptr<QGraphicsItem> {
          MeshlyEditor* editor = EditorOf(host);
          // The host must already be in a scene shown by an editor when the template is applied;
          // otherwise no item is made and the caller gets null.
          if (!editor) return nullptr;
          auto pending = std::make_unique<PendingConnection>(*editor, nullptr);
          // Keeps the pending connection from taking the keyboard focus.
          pending->setFlag(QGraphicsItem::ItemIsFocusable, false);
          return pending;
        }));
  });
  // The same values that the colour layer reaches through the palette: one blue, solid for the
  // stroke and at 0.1 for the fill.
  KeyedTheme(d, "SelectionRectangleStyle", "Rectangle", [](ResourceDictionary&) -> ThemeSetters {
    return {{"Stroke", Solid(0xFF1E90FFu)}, {"StrokeThickness", 1.0}, {"Fill", Solid(0xFF1E90FFu, 0.1)}};
  });
  KeyedTheme(d, "PushedAreaStyle", "Rectangle", [](ResourceDictionary&) -> ThemeSetters {
    return {{"Stroke", Solid(0xFF74747Cu)}, {"StrokeThickness", 1.0}, {"Fill", Solid(0xFF74747Cu, 0.2)}};
  });
  TypeTheme(
      d, "MeshlyEditor",
      [](ResourceDictionary& self) -> ThemeSetters {
        // The styles and templates are taken from this dictionary's own entries by their
        // unprefixed keys. The colour layer replaces the two rectangle styles and leaves both
        // connection templates as they are.
        return {{"ClipToBounds", true},
                {"Foreground", Solid(0xFFFFFFFFu)},
                {"Background", Solid(0xFF1E1E1Eu)},
                {"IsTabStop", false},
                {"EnableRealtimeSelection", true},
                {"DisplayConnectionsOnTop", false},
                {"SelectionRectangleStyle", Static(self, "SelectionRectangleStyle")},
                {"PushedAreaStyle", Static(self, "PushedAreaStyle")},
                {"ConnectionTemplate", Static(self, "ConnectionTemplate")},
                {"PendingConnectionTemplate", Static(self, "PendingConnectionTemplate")},
                {"Template", Template("MeshlyEditor", {"PART_ItemsPresenter", "PART_ConnectionsHost"})}};
      },
      [](ResourceDictionary&) -> std::vector<NestedStyle> {
        // At -1 the connections lie behind sibling parts at 0; on top, they are raised to 0. Both
        // entries match in that state and set the same property, so the conditional one has to
        // prevail and should stay after the default.
        return {{{}, "PART_ConnectionsHost", {{"ZIndex", -1}}},
                {{":connections-on-top"}, "PART_ConnectionsHost", {{"ZIndex", 0}}}};
      });
}

// --- Item container ---

void AddItemContainer(ResourceDictionary& d) {
  // Despite its key this entry is a brush, not a colour, and the function below reads it as one.
  Value(d, "ItemContainer.HighlightColor", [] { return FixedBrushEntry(0xFF1E90FFu); });
  d.Add(ResourceKey::String("ItemContainer.HighlightBrush"), [](ResourceDictionary& self) {
    // The pointer is used directly on the next statement, so the key has to keep leading to a
    // BrushResource. Changing the entry above to a plain colour would leave this pointer empty.
    const auto color = Static(self, "ItemContainer.HighlightColor").value<std::shared_ptr<BrushResource>>();
    return BrushResourceEntry(ResourceKind::DrawingBrush,
                              std::make_shared<BrushResource>(CheckerboardBrush(color->Brush().color())));
  });
  // The setters shared by the three highlighted states. Only the border brush varies; the
  // thickness goes from the plain 1 to SelectedBorderThickness, 2 by default, and the margin
  // changes along with it. Binding them lets one container override the values without a new
  // theme.
  const auto selected = [](const char* brush) -> ThemeSetters {
    return {{"BorderBrush", Bound(brush)},
            {"Margin", Bound("SelectedMargin")},
            {"BorderThickness", Bound("SelectedBorderThickness")}};
  };
  TypeTheme(
      d, "ItemContainer",
      [](ResourceDictionary& self) -> ThemeSetters {
        return {{"BorderThickness", 1.0},
                {"SelectedBorderThickness", 2.0},
                {"BorderBrush", Solid(0xFF1E90FFu)},
                {"SelectedBrush", Solid(0xFFFFA500u)},
                {"HighlightBrush", Static(self, "ItemContainer.HighlightBrush")},
                {"IsTabStop", false},
                {"Template", Template("ItemContainer", {"Border"})}};
      },
      [selected](ResourceDictionary&) -> std::vector<NestedStyle> {
        // The first entry needs both states: selected, and no selection preview under way. A
        // preview that includes the item shows it as selected before it is. An item that is
        // selected but that a running preview leaves out matches neither of the first two entries,
        // so it shows the plain border.
        return {{{":selected", ":null-previewing-selection"}, "", selected("SelectedBrush")},
                {{":previewing-selection"}, "", selected("SelectedBrush")},
                {{"isOverElement"}, "", selected("HighlightBrush")}};
      });
}

// --- Node and knot node ---

void AddNode(ResourceDictionary& d) {
  // The default for a node's inputs: each use makes a new NodeInput around the given data object.
  // The output template below mirrors it with NodeOutput.
  Value(d, "DefaultInputConnectorTemplate", [] {
    return DataTemplateEntry(std::make_shared<const DataTemplate>([](QObject* data) -> std::unique_ptr<QGraphicsItem> {
      auto input = std::make_unique<NodeInput>();
      input->SetDataContext(data);
      return input;
    }));
  });
  Value(d, "DefaultOutputConnectorTemplate", [] {
    return DataTemplateEntry(std::make_shared<const DataTemplate>([](QObject* data) -> std::unique_ptr<QGraphicsItem> {
      auto output = std::make_unique<NodeOutput>();
      output->SetDataContext(data);
      return output;
    }));
  });
  // The header rounds its two upper corners and the footer its two lower ones, so together they
  // form one rounded outline around the node.
  KeyedTheme(d, "DefaultHeaderContainerStyle", "Border", [](ResourceDictionary&) -> ThemeSetters {
    return {{"CornerRadius", QString("3,3,0,0")}, {"Padding", QString("6,4,6,4")}};
  });
  KeyedTheme(d, "DefaultFooterContainerStyle", "Border", [](ResourceDictionary&) -> ThemeSetters {
    return {{"CornerRadius", QString("0,0,3,3")}, {"Padding", QString("6,4,6,4")}};
  });
  TypeTheme(
      d, "Node",
      [](ResourceDictionary& self) -> ThemeSetters {
        // The connector templates and container styles are static references to the entries
        // registered above. The colour layer sets none of them, so these defaults remain in force
        // under it.
        return {{"Background", Solid(0xFF2D2D30u)},
                {"ContentBrush", Solid(0xFF2D2D30u)},
                {"HeaderBrush", Solid(0xFF1E1E1Eu)},
                {"FooterBrush", Solid(0xFF1E1E1Eu)},
                {"Foreground", Solid(0xFFFFFFFFu)},
                {"BorderBrush", Solid(0x00FFFFFFu)},
                {"MinHeight", 15.0},
                {"MinWidth", 15.0},
                {"VerticalAlignment", QString("Top")},
                {"HorizontalAlignment", QString("Center")},
                {"VerticalContentAlignment", QString("Center")},
                {"HorizontalContentAlignment", QString("Center")},
                {"InputConnectorTemplate", Static(self, "DefaultInputConnectorTemplate")},
                {"OutputConnectorTemplate", Static(self, "DefaultOutputConnectorTemplate")},
                {"HeaderContainerStyle", Static(self, "DefaultHeaderContainerStyle")},
                {"FooterContainerStyle", Static(self, "DefaultFooterContainerStyle")},
                {"Template", Template("Node", {"PART_Header", "PART_Input", "PART_Output"})}};
      },
      [](ResourceDictionary&) -> std::vector<NestedStyle> {
        // The header part is hidden unless the node has a header. With :has-header both entries
        // match the same part and property, so the second has to prevail; keep it after the
        // default.
        return {{{}, "PART_Header", {{"IsVisible", false}}}, {{":has-header"}, "PART_Header", {{"IsVisible", true}}}};
      });
  Value(d, "DefaultConnectorTemplate", [] {
    return DataTemplateEntry(std::make_shared<const DataTemplate>([](QObject* data) -> std::unique_ptr<QGraphicsItem> {
      auto connector = std::make_unique<Connector>();
      connector->SetDataContext(data);
      // The connector inside a knot does not take the keyboard focus.
      connector->setFlag(QGraphicsItem::ItemIsFocusable, false);
      // The knot node's theme sets a size-all cursor. A graphics item's own cursor takes
      // precedence over its parent's, so the connector keeps the arrow while the padding around it
      // shows the move cursor.
      connector->setCursor(Qt::ArrowCursor);
      return connector;
    }));
  });
  TypeTheme(d, "KnotNode", [](ResourceDictionary& self) -> ThemeSetters {
    // The transparent background and border leave the connector as the visible part. The padding
    // adds 15 units to the left and right and 5 above and below, giving the knot an area around
    // the connector that carries the size-all cursor.
    return {{"Background", Solid(0x00FFFFFFu)},
            {"Foreground", Solid(0xFF1E90FFu)},
            {"BorderBrush", Solid(0x00FFFFFFu)},
            {"Padding", QString("15,5,15,5")},
            {"Cursor", Cursor(Qt::SizeAllCursor)},
            {"ContentTemplate", Static(self, "DefaultConnectorTemplate")},
            {"Template", Template("KnotNode")}};
  });
}

// --- Node input and output ---

void AddConnectorRows(ResourceDictionary& d) {
  // Returns the setters function for one kind of row. Inputs and outputs differ here in the thumb
  // template's key alone; colours, padding and the NodeConnector template are the same.
  const auto rowTheme = [](const char* thumb) {
    // The returned function is stored in the dictionary, long after this call has ended, so it
    // keeps a copy of the key.
    const std::string thumbKey = thumb;
    return [thumbKey](ResourceDictionary& self) -> ThemeSetters {
      return {{"BorderBrush", Solid(0xFF1E90FFu)},
              {"Background", Solid(0xFF2D2D30u)},
              {"Foreground", Solid(0xFFFFFFFFu)},
              {"Padding", QString("4,2,4,2")},
              {"ConnectorTemplate", Static(self, thumbKey.c_str())},
              {"Template", Template("NodeConnector", {"Highlight", "PART_Connector"})}};
    };
  };
  // What both rows share after their own first styles: the filled thumb and the shown highlight.
  const auto sharedStyles = [] {
    // A new list is made on each call, which lets the callers below move the styles out of it
    // without emptying the other row's.
    return std::vector<NestedStyle>{
        {{":connected"}, "PART_Connector", {{"Background", Bound("BorderBrush")}}},
        {{"isOverElement"}, "PART_Connector", {{"Background", Bound("BorderBrush")}}},
        {{":pointerover"}, "Highlight", {{"IsVisible", true}}},
        {{"isOverElement"}, "Highlight", {{"IsVisible", true}}},
    };
  };

  d.Add(ResourceKey::String("InputConnectorThumbTemplate"),
        [](ResourceDictionary&) { return ControlTemplateEntry("TemplatedControl"); });
  Value(d, "InputFadeOpacityMask", [] { return Fade(false); });
  Value(d, "FadeOpacityMaskVertical", [] { return Fade(true); });
  TypeTheme(d, "NodeInput", rowTheme("InputConnectorThumbTemplate"),
            [sharedStyles](ResourceDictionary& self) -> std::vector<NestedStyle> {
              // The 5-unit gap lies on the connector's inner side: to its right in a horizontal
              // row and below it in a vertical one. The vertical form also swaps the padding from
              // 4,2,4,2 to 2,4,2,4 and turns the highlight's fade upright.
              std::vector<NestedStyle> styles{
                  {{}, "PART_Connector", {{"Margin", QString("0,0,5,0")}}},
                  {{":vertical"}, "", {{"Padding", QString("2,4,2,4")}}},
                  {{":vertical"}, "PART_Connector", {{"Margin", QString("0,0,0,5")}}},
                  {{":vertical"}, "Highlight", {{"OpacityMask", Static(self, "FadeOpacityMaskVertical")}}},
              };
              // The temporary list lives until the loop ends, so moving from its elements is
              // valid. The shared styles come after the row's own, an order both rows keep.
              for (NestedStyle& style : sharedStyles()) styles.push_back(std::move(style));
              return styles;
            });

  d.Add(ResourceKey::String("OutputConnectorThumbTemplate"),
        [](ResourceDictionary&) { return ControlTemplateEntry("TemplatedControl"); });
  Value(d, "OutputFadeOpacityMask", [] { return Fade(false); });
  // The same fade as the input's vertical mask, under a key of its own because both rows live in
  // one dictionary.
  Value(d, "FadeOpacityMaskVerticalNodeOutput", [] { return Fade(true); });
  // Mirrors the input row: the gap is to the left of the connector, or above it when vertical,
  // since an output's connector sits on the far side of the content.
  TypeTheme(d, "NodeOutput", rowTheme("OutputConnectorThumbTemplate"),
            [sharedStyles](ResourceDictionary& self) -> std::vector<NestedStyle> {
              // No vertical padding of its own: a vertical output keeps 4,2,4,2.
              std::vector<NestedStyle> styles{
                  {{}, "PART_Connector", {{"Margin", QString("5,0,0,0")}}},
                  {{":vertical"}, "PART_Connector", {{"Margin", QString("0,5,0,0")}}},
                  {{":vertical"}, "Highlight", {{"OpacityMask", Static(self, "FadeOpacityMaskVerticalNodeOutput")}}},
              };
              for (NestedStyle& style : sharedStyles()) styles.push_back(std::move(style));
              return styles;
            });
}

// --- Connections ---

void AddConnections(ResourceDictionary& d) {
  TypeTheme(
      d, "BaseConnection", [](ResourceDictionary&) -> ThemeSetters { return {{"Opacity", 1.0}}; },
      [](ResourceDictionary&) -> std::vector<NestedStyle> {
        // Pointing at a connection fades it from opacity 1 to 0.4. The hand cursor depends on
        // IsSelectable, so a connection that cannot be selected does not look clickable.
        return {{{"isOverElement"}, "", {{"Opacity", 0.4}}},
                {{"IsSelectable=true"}, "", {{"Cursor", Cursor(Qt::PointingHandCursor)}}}};
      });
  // Makes the setters function for one connection kind. The spacing is captured by value because
  // the function is called after this lambda has returned.
  const auto shape = [](double spacing) {
    return [spacing](ResourceDictionary&) -> ThemeSetters {
      return {{"StrokeThickness", 3.0}, {"Stroke", Solid(0xFF1E90FFu)}, {"Fill", Solid(0xFF1E90FFu)}, {"Spacing", spacing}};
    };
  };
  // The empty braces stand for "no nested styles" so that the base can be given as the last
  // argument; the fading and the cursor come from BaseConnection. This kind uses a spacing of 20
  // and the other three use 30.
  TypeTheme(d, "Connection", shape(20), {}, "BaseConnection");
  TypeTheme(d, "LineConnection", shape(30), {}, "BaseConnection");
  TypeTheme(d, "CircuitConnection", shape(30), {}, "BaseConnection");
  TypeTheme(d, "StepConnection", shape(30), {}, "BaseConnection");
}

// --- Minimap ---

void AddMinimap(ResourceDictionary& d) {
  Value(d, "SubtractConverter", [] {
    return ConverterEntry(ResourceKind::MultiValueConverter, {"SubtractConverter", {}, SubtractConverter});
  });
  // These two brushes carry the opacities that the brush table gives their palette counterparts,
  // 0.7 and 0.8, and should change together with them.
  Value(d, "MinimapBackground", [] { return FixedBrushEntry(0xFF121212u, 0.7); });
  Value(d, "MinimapItemBackground", [] { return FixedBrushEntry(0xFF1E90FFu, 0.8); });
  KeyedTheme(d, "ViewportRectStyle", "Rectangle", [](ResourceDictionary&) -> ThemeSetters {
    return {{"Stroke", Solid(0xFF74747Cu)}, {"StrokeThickness", 3.0}, {"Fill", Solid(0xFF74747Cu, 0.2)}};
  });
  TypeTheme(d, "Minimap", [](ResourceDictionary& self) -> ThemeSetters {
    // The colour layer replaces Background and ViewportStyle; the padding and the template with
    // its items presenter come from here alone.
    return {{"Padding", 10.0},
            {"Background", Static(self, "MinimapBackground")},
            {"ViewportStyle", Static(self, "ViewportRectStyle")},
            {"Template", Template("Minimap", {"PART_ItemsPresenter"})}};
  });
  TypeTheme(d, "MinimapItem", [](ResourceDictionary& self) -> ThemeSetters {
    return {{"Background", Static(self, "MinimapItemBackground")}, {"Template", Template("MinimapItem")}};
  });
}

}  // namespace

// The groups use separate keys and refer to each other by name, so the order of these calls does
// not decide what a reference finds: DecoratorContainer uses a converter that AddEditor adds
// afterwards. Fetch entries only once all groups have been added.
std::shared_ptr<ResourceDictionary> StylesControls() {
  auto dictionary = std::make_shared<ResourceDictionary>("Themes/Styles/Controls");
  AddNodeKinds(*dictionary);
  AddConnecting(*dictionary);
  AddDecoratorContainer(*dictionary);
  AddEditor(*dictionary);
  AddItemContainer(*dictionary);
  AddNode(*dictionary);
  AddConnectorRows(*dictionary);
  AddConnections(*dictionary);
  AddMinimap(*dictionary);
  return dictionary;
}

}  // namespace quorb::canvas::themes
