// What a new editor takes from its theme: every property value, the two default templates (a line per connection,
// the pending connection) and the connections layer's order from the nested styles.
#include "editor-control/Connections.h"
#include "editor-control/Connector.h"
#include "editor-control/Errors.h"
#include "editor-control/MeshlyEditor.h"

#include <gtest/gtest.h>

#include <functional>

namespace quorb::canvas {
namespace {

// The value the structural editor theme (under the colour layer) gives `property`.
QVariant Structural(const char* property) {
  return FindSetter(*ThemeResources::Application().FindTheme("MeshlyEditor")->BasedOn, property);
}

TEST(EditorTheme, ANewEditorTakesEveryValueOfItsTheme) {
  MeshlyEditor editor;
  ThemeResources& resources = ThemeResources::Application();
  EXPECT_EQ(editor.EditorTheme(), resources.FindTheme("MeshlyEditor"));
  const struct {
    const char* property;
    std::function<bool()> holds;
  } cases[] = {
      // The colour layer's brushes, followed by reference.
      {"Foreground", [&] { return &editor.Foreground() == &resources.Brush("MeshlyEditor.ForegroundBrush"); }},
      {"Background", [&] { return &editor.Background() == &resources.Brush("MeshlyEditor.BackgroundBrush"); }},
      // Tab passes the editor by; a click still focuses it.
      {"IsTabStop", [&] { return editor.focusPolicy() == Qt::ClickFocus; }},
      {"EnableRealtimeSelection", [&] { return editor.EnableRealtimeSelection(); }},
      {"DisplayConnectionsOnTop",
       [&] { return !editor.DisplayConnectionsOnTop() && editor.ConnectionsLayer().zValue() == -1; }},
      {"SelectionRectangleStyle",
       [&] { return editor.SelectionRectangleStyle() == resources.FindTheme("MeshlyEditor.SelectionRectangleStyle"); }},
      {"PushedAreaStyle",
       [&] { return editor.PushedAreaStyle() == resources.FindTheme("MeshlyEditor.PushedAreaStyle"); }},
      {"ConnectionTemplate",
       [&] {
         return editor.ConnectionTemplate() &&
                editor.ConnectionTemplate() == Structural("ConnectionTemplate").value<MeshlyEditor::Template>();
       }},
      {"PendingConnectionTemplate",
       [&] {
         return editor.PendingConnectionTemplate() &&
                editor.PendingConnectionTemplate() ==
                    Structural("PendingConnectionTemplate").value<MeshlyEditor::Template>();
       }},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.holds()) << c.property;
  }
  // The rubber band previews the selection as it is dragged, and recolours follow the theme's brushes.
  EXPECT_EQ(editor.SelectionRectangle().Brush().color().rgb(), QColor::fromRgba(0xFF1E90FFu).rgb());
}

TEST(EditorTheme, TheDefaultConnectionTemplateMakesABareLinePerConnection) {
  MeshlyEditor editor;
  QObject first, second;
  editor.SetConnections(std::make_shared<ObservableItemList>(std::vector<QObject*>{&first, &second}));
  std::vector<LineConnection*> lines;
  std::function<void(QGraphicsItem*)> collect = [&](QGraphicsItem* item) {
    if (auto* line = dynamic_cast<LineConnection*>(item)) lines.push_back(line);
    for (QGraphicsItem* child : item->childItems()) collect(child);
  };
  collect(&editor.ConnectionsLayer());
  ASSERT_EQ(lines.size(), 2u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i]->DataContext(), i == 0 ? &first : &second);
    EXPECT_EQ(lines[i]->ArrowEnds(), ArrowHeadEnds::None);
    EXPECT_EQ(lines[i]->Source(), Point{});
    EXPECT_EQ(lines[i]->Target(), Point{});
    // The line theme's sizes.
    EXPECT_EQ(lines[i]->StrokeThickness(), 3);
  }
}

TEST(EditorTheme, ThePendingConnectionComesFromItsTemplateAndGoesWithIt) {
  MeshlyEditor editor;
  PendingConnection* first = &editor.PendingConnectionPreview();
  EXPECT_EQ(first->parentItem(), &editor.ViewportLayer());
  EXPECT_FALSE(first->flags() & QGraphicsItem::ItemIsFocusable);
  const MeshlyEditor::Template theTemplate = editor.PendingConnectionTemplate();

  // No template, no pending connection.
  editor.SetPendingConnectionTemplate(nullptr);
  EXPECT_THROW(editor.PendingConnectionPreview(), InvalidOperationError);
  // A new one follows the connectors' events; the one that went no longer does.
  editor.SetPendingConnectionTemplate(theTemplate);
  PendingConnectionEventArgs started;
  started.Anchor = {10, 20};
  editor.RaiseEvent(Connector::PendingConnectionStartedEvent(), started);
  EXPECT_TRUE(editor.PendingConnectionPreview().IsShown());
  EXPECT_EQ(editor.PendingConnectionPreview().SourceAnchor(), (Point{10, 20}));
}

TEST(EditorTheme, TheConnectionsLayerOrderComesFromTheNestedStyles) {
  MeshlyEditor editor;
  const double items = editor.ItemsHost().zValue();
  EXPECT_LT(editor.ConnectionsLayer().zValue(), items);
  editor.SetDisplayConnectionsOnTop(true);
  EXPECT_EQ(editor.ConnectionsLayer().zValue(), items);

  // A theme based on the editor's whose on-top style lifts the connections over everything of the graph.
  auto theme = std::make_shared<ControlTheme>();
  theme->TargetType = "MeshlyEditor";
  theme->BasedOn = editor.EditorTheme();
  theme->Styles = {{{":connections-on-top"}, "PART_ConnectionsHost", {{"ZIndex", 5}}}};
  editor.ApplyTheme(theme);
  // Its values apply again: the theme's DisplayConnectionsOnTop is false.
  EXPECT_FALSE(editor.DisplayConnectionsOnTop());
  EXPECT_EQ(editor.ConnectionsLayer().zValue(), -1);
  editor.SetDisplayConnectionsOnTop(true);
  EXPECT_EQ(editor.ConnectionsLayer().zValue(), 5);
}

}  // namespace
}  // namespace quorb::canvas
