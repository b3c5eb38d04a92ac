// The inspector over a real shell and editor: its two sections, the rows' texts, layout and colours,
// and the last run, checked offscreen.
#include "app/views/InspectorView.h"

#include "app/shell/CompositionRoot.h"
#include "app/shell/FlowDocumentEditor.h"
#include "app/views/AppPalette.h"
#include "app/views/StyleSheet.h"
#include "core/dataflow/ExecutionResult.h"
#include "MainWindowFixture.h"
#include "Pixels.h"
#include "secrets/NoSecretStore.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <memory>

namespace quorb::views {
namespace {

// A shell with one blank flow, its editor holding one "text.format" node, and the inspector bound to both.
class InspectorViewTest : public ::testing::Test {
protected:
  void SetUp() override {
    shell = root.Shell();
    auto* document = dynamic_cast<FlowDocumentEditor*>(shell->Editor());
    ASSERT_NE(document, nullptr);
    editor = &document->ViewModel();
    editor->Graph().AddNode("text.format", std::string("fmt"), 40, 40);
    editor->Hydrate();
    ASSERT_EQ(editor->Nodes().Count(), 1u);
    node = editor->Nodes().At(0);
    // Inside the window's style sheet, as the main window holds it.
    host = std::make_unique<QWidget>();
    host->setStyleSheet(MainWindowStyleSheet());
    view = new InspectorView(host.get());
    view->SetShell(shell.get());
    view->SetEditor(editor);
    view->resize(InspectorView::kWidth, 900);
    host->resize(InspectorView::kWidth, 900);
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
  }
  void TearDown() override {
    host.reset();
    shell->Dispose();
  }

  // The label and the value of a two-column row.
  static std::pair<QLabel*, WrappedText*> Columns(QWidget* row) {
    return {row->findChild<QLabel*>(), row->findChild<WrappedText*>()};
  }
  // Within a few steps per channel: thin glyphs may not reach their full colour on any pixel.
  static bool Near(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 6 && std::abs(qGreen(a) - qGreen(b)) <= 6 && std::abs(qBlue(a) - qBlue(b)) <= 6;
  }
  QImage Grab(QWidget& widget) {
    QCoreApplication::processEvents();
    return testing::Grab(widget);
  }

  CompositionRoot root{testing::Offline()};
  std::shared_ptr<ShellViewModel> shell;
  editor::GraphEditorViewModel* editor = nullptr;
  editor::GraphEditorViewModel::NodePtr node;
  std::unique_ptr<QWidget> host;
  InspectorView* view = nullptr;  // in host
};

TEST_F(InspectorViewTest, FlowSectionReadsAndWritesTheActiveFlow) {
  EXPECT_TRUE(view->FlowSection().isVisible());
  EXPECT_FALSE(view->NodeSection().isVisible());
  shell->SetName(QStringLiteral("Greeter"));
  EXPECT_EQ(view->FlowNameBox().text(), QStringLiteral("Greeter"));
  view->FlowDescriptionBox().setPlainText(QStringLiteral("Says hello."));
  EXPECT_EQ(shell->Description(), QStringLiteral("Says hello."));
  // At least 60 high, and as high as its lines beyond that.
  QCoreApplication::processEvents();
  EXPECT_EQ(view->FlowDescriptionBox().height(), 60);
  view->FlowDescriptionBox().setPlainText(QStringLiteral("line\n").repeated(9));
  QCoreApplication::processEvents();
  EXPECT_GT(view->FlowDescriptionBox().height(), 10 * view->FlowDescriptionBox().fontMetrics().lineSpacing());
  EXPECT_LT(view->FlowDescriptionBox().height(), 14 * view->FlowDescriptionBox().fontMetrics().lineSpacing());
}

TEST_F(InspectorViewTest, ParameterAndPortRowsFollowTheSelectedNode) {
  editor->SetSelectedNode(node);
  QCoreApplication::processEvents();
  ASSERT_TRUE(view->NodeSection().isVisible());
  EXPECT_FALSE(view->FlowSection().isVisible());
  EXPECT_FALSE(view->PausedBlock().isVisible());
  EXPECT_EQ(view->NodeTitle().text(), node->Title());

  // One parameter row per parameter: its label muted, its display value beside it, 8 apart, 4 below the row.
  ASSERT_GT(node->Parameters().Count(), 0u);
  ASSERT_EQ(view->ParameterRows().Count(), static_cast<int>(node->Parameters().Count()));
  for (int i = 0; i < view->ParameterRows().Count(); ++i) {
    const auto& parameter = node->Parameters().At(static_cast<std::size_t>(i));
    QWidget* row = view->ParameterRows().RowAt(i);
    const auto [label, value] = Columns(row);
    ASSERT_NE(label, nullptr);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(label->text(), parameter->Label());
    EXPECT_EQ(value->Text(), parameter->DisplayValue());
    const int gap = value->x() - (label->x() + label->fontMetrics().horizontalAdvance(label->text()));
    EXPECT_GE(gap, 8);
    EXPECT_LE(gap, 9);  // the label's box may round its text's width up
    EXPECT_EQ(row->height(), value->height() + 4);
  }
  QWidget* first = view->ParameterRows().RowAt(0);
  const auto [label, value] = Columns(first);
  const QImage rows = Grab(view->ParameterRows());
  EXPECT_EQ(testing::Brightest(rows, label->geometry().translated(first->pos())), kQuorbMutedTextColor);

  // A new value reaches its row in place; the list keeps its rows.
  node->Parameters().At(0)->SetValue(QStringLiteral("7"));
  QCoreApplication::processEvents();
  EXPECT_EQ(view->ParameterRows().RowAt(0), first);
  EXPECT_EQ(value->Text(), QStringLiteral("7"));
  const QImage after = Grab(view->ParameterRows());
  EXPECT_TRUE(Near(testing::Brightest(after, value->geometry().translated(first->pos())), kQuorbTextColor));

  // One port row per port with its display text, 2 below it.
  ASSERT_EQ(view->PortRows().Count(), static_cast<int>(node->Ports().Count()));
  for (int i = 0; i < view->PortRows().Count(); ++i) {
    auto* port = qobject_cast<QLabel*>(view->PortRows().RowAt(i));
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->text(), node->Ports().At(static_cast<std::size_t>(i)).Display());
    EXPECT_EQ(port->height(), port->fontMetrics().height() + 2);
  }
  EXPECT_EQ(view->NodeStatus().text(), QStringLiteral("Idle"));
  EXPECT_FALSE(view->NodeError().isVisible());
  // The node buttons follow their commands.
  EXPECT_EQ(view->EditNodeButton().isEnabled(), editor->EditNodeCommand().CanExecute());
  EXPECT_EQ(view->RunNodeButton().isEnabled(), editor->RunNodeCommand().CanExecute());
  EXPECT_EQ(view->ReplayButton().isEnabled(), editor->ReplayNodeCommand().CanExecute());
  EXPECT_EQ(view->ViewOutputButton().isEnabled(), editor->ViewOutputCommand().CanExecute());
  EXPECT_TRUE(view->EditNodeButton().isEnabled());

  // Unbinding the editor leaves the flow section and disabled node buttons.
  view->SetEditor(nullptr);
  EXPECT_TRUE(view->FlowSection().isVisible());
  EXPECT_FALSE(view->NodeSection().isVisible());
  for (QPushButton* button : {&view->EditNodeButton(), &view->RunNodeButton(), &view->ReplayButton(), &view->ViewOutputButton()}) {
    EXPECT_FALSE(button->isEnabled());
  }
}

TEST_F(InspectorViewTest, LastRunShowsTheOfficialResultAndWrapsLongValues) {
  editor->SetSelectedNode(node);
  // Before any run: the caption, no official result, no rows.
  EXPECT_TRUE(view->LastRunCaption().isVisible());
  EXPECT_FALSE(view->OfficialResultBlock().isVisible());
  EXPECT_EQ(view->LastRunRows().Count(), 0);

  const QString longValue = QStringLiteral("x").repeated(300);
  auto result = std::make_shared<ExecutionResult>();
  result->PortValues[PortKey{node->Id().toStdString(), "result"}] = Value(longValue.toStdString());
  result->HasResult = true;
  result->Result = Value("done");
  editor->SetLastResult(result);

  EXPECT_TRUE(view->OfficialResultBlock().isVisible());
  EXPECT_EQ(view->OfficialResultText().toPlainText(), editor->OfficialResultJson());
  EXPECT_TRUE(view->OfficialResultText().isReadOnly());
  EXPECT_EQ(view->OfficialResultText().height(), 60);
  ASSERT_EQ(view->LastRunRows().Count(), static_cast<int>(editor->LastRunValues().size()));
  ASSERT_EQ(view->LastRunRows().Count(), 1);
  QWidget* row = view->LastRunRows().RowAt(0);
  const auto [label, value] = Columns(row);
  EXPECT_EQ(label->text(), QStringLiteral("out: result"));
  EXPECT_EQ(value->Text(), longValue);
  QCoreApplication::processEvents();
  // A word longer than the panel breaks inside itself instead of widening the panel.
  EXPECT_LE(view->LastRunRows().width(), InspectorView::kWidth - 24);
  EXPECT_GT(value->height(), 3 * value->fontMetrics().height());
  EXPECT_EQ(row->height(), value->height() + 2);
  EXPECT_TRUE(Near(testing::Brightest(Grab(*value)), kQuorbTextColor));

  // Leaving the selection and coming back rebuilds nothing that did not change.
  editor->SetSelectedNode(nullptr);
  editor->SetSelectedNode(node);
  EXPECT_EQ(view->LastRunRows().RowAt(0), row);
}

}  // namespace
}  // namespace quorb::views
