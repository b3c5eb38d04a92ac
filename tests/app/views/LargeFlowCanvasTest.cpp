// A flow large enough that its cards and connections come over several turns of the event loop: what a person
// does meanwhile (select all, delete and undo, fit, close the tab) leaves the canvas matching the flow.
#include "app/views/MainWindowFixture.h"
#include "app/views/NodeCanvas.h"
#include "editor-control/ItemContainer.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <string>

namespace quorb::views {
namespace {

using testing::WaitFor;

constexpr int kNodes = 1200;

// kNodes text.format nodes in rows of 40, each but a row's first fed by its left neighbour.
std::string LargeFlow() {
  std::string text = R"({"schemaVersion": "0.1", "id": "f_large", "name": "Large", "nodes": [)";
  for (int i = 0; i < kNodes; ++i) {
    text += std::string(i ? "," : "") + R"({"id": "n)" + std::to_string(i) +
            R"(", "typeId": "text.format", "parameters": {"inputCount": "2", "template": "{in1}"}, "ui": {"x": )" +
            std::to_string((i % 40) * 240) + R"(, "y": )" + std::to_string((i / 40) * 160) + "}}";
  }
  text += R"(], "connections": [)";
  bool first = true;
  for (int i = 1; i < kNodes; ++i) {
    if (i % 40 == 0) continue;
    text += std::string(first ? "" : ",") + R"({"id": "c)" + std::to_string(i) + R"(", "fromNode": "n)" +
            std::to_string(i - 1) + R"(", "fromPort": "result", "toNode": "n)" + std::to_string(i) +
            R"(", "toPort": "in1"})";
    first = false;
  }
  return text + "]}\n";
}

class LargeFlowCanvas : public testing::MainWindowFixture {
protected:
  // Opens a new copy of the flow in a tab of its own.
  void Open() {
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("large%1.quorbflow").arg(++copies));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(LargeFlow()));
    file.close();
    bool opened = false;
    shell->OpenByPathAsync(path, [&] { opened = true; });
    ASSERT_TRUE(WaitFor([&] { return opened; }));
    ASSERT_EQ(Editor().Nodes().Count(), static_cast<std::size_t>(kNodes));
  }

  // Once every card and line is made: each node has its card where the node is, each connection its line.
  void ExpectCanvasMatchesTheFlow() {
    NodeCanvas& canvas = window->Canvas();
    ASSERT_TRUE(WaitFor([&] { return canvas.AreContainersSettled(); }));
    editor::GraphEditorViewModel& editor = Editor();
    EXPECT_EQ(canvas.ItemCount(), static_cast<int>(editor.Nodes().Count()));
    for (const auto& node : editor.Nodes()) {
      auto* container = dynamic_cast<canvas::ItemContainer*>(canvas.ContainerFromItem(node.get()));
      ASSERT_NE(container, nullptr) << node->Id().toStdString();
      EXPECT_EQ(container->Location().X, node->Location().x());
      EXPECT_EQ(container->Location().Y, node->Location().y());
      EXPECT_EQ(container->IsSelected(), node->IsSelected()) << node->Id().toStdString();
    }
    for (const auto& connection : editor.Connections()) {
      EXPECT_NE(canvas.ShapeOf(*connection), nullptr) << connection->Id().toStdString();
    }
  }

  QTemporaryDir folder;
  int copies = 0;
};

TEST_F(LargeFlowCanvas, WhatIsDoneWhileCardsComeLeavesTheCanvasMatchingTheFlow) {
  const struct {
    const char* name;
    std::function<void()> act;
  } cases[] = {
      {"nothing", [] {}},
      {"select all",
       [&] {
         ASSERT_TRUE(Editor().SelectAllCommand().Execute());
         EXPECT_EQ(Editor().SelectedNodes().Count(), static_cast<std::size_t>(kNodes));
       }},
      {"delete the last node and undo",
       [&] {
         editor::GraphEditorViewModel& editor = Editor();
         editor.SelectedNodes().ResetTo({editor.Nodes().At(kNodes - 1)});
         ASSERT_TRUE(editor.RemoveSelectedNodesCommand().Execute());
         ASSERT_TRUE(WaitFor([&] { return editor.Nodes().Count() == static_cast<std::size_t>(kNodes - 1); }));
         ASSERT_TRUE(editor.UndoCommand().Execute());
         EXPECT_EQ(editor.Nodes().Count(), static_cast<std::size_t>(kNodes));
       }},
      {"fit to the screen", [&] { window->Canvas().FitToScreen(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    c.act();
    ExpectCanvasMatchesTheFlow();
  }
}

TEST_F(LargeFlowCanvas, ClosingTheTabWhileCardsComeStopsThem) {
  Open();
  ASSERT_TRUE(shell->CloseTabCommand().Execute(shell->ActiveDocument()));
  ASSERT_TRUE(WaitFor([&] { return shell->Documents().Count() == 1; }));
  NodeCanvas& canvas = window->Canvas();
  EXPECT_EQ(canvas.ItemCount(), 0);
  EXPECT_TRUE(canvas.AreContainersSettled());
  // The turns the closed flow had asked for find nothing to make.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(canvas.ItemsHost().childItems().size(), 0);
}

}  // namespace
}  // namespace quorb::views
