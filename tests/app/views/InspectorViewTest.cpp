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

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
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
  static std::pair<WrappedText*, WrappedText*> Columns(QWidget* row) {
    auto* pair = qobject_cast<LabelValueRow*>(row);
    if (!pair) return {nullptr, nullptr};
    return {&pair->Label(), &pair->Value()};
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
    EXPECT_EQ(label->Text(), parameter->Label());
    EXPECT_EQ(value->Text(), parameter->DisplayValue());
    // A label and value that fit share a line, the label as wide as its text; every value keeps its words.
    if (label->NaturalWidth() + 8 + value->NaturalWidth() <= row->width()) {
      EXPECT_EQ(label->width(), label->NaturalWidth());
      EXPECT_EQ(value->x() - label->geometry().right() - 1, 8);
      EXPECT_EQ(value->y(), label->y());
      EXPECT_EQ(row->height(), std::max(label->height(), value->height()) + 4);
    }
    EXPECT_GE(value->width(), value->WidestWord()) << parameter->Label().toStdString();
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
  EXPECT_EQ(label->Text(), QStringLiteral("out: result"));
  EXPECT_EQ(value->Text(), longValue);
  QCoreApplication::processEvents();
  // A word longer than the panel goes below its label and breaks inside itself instead of widening the panel.
  EXPECT_LE(view->LastRunRows().width(), InspectorView::kWidth - 24);
  EXPECT_EQ(value->width(), row->width());
  EXPECT_GE(value->y(), label->geometry().bottom() + 1);
  EXPECT_GT(value->height(), 3 * value->fontMetrics().height());
  EXPECT_EQ(row->height(), value->geometry().bottom() + 1 + 2);
  EXPECT_TRUE(Near(testing::Brightest(Grab(*value)), kQuorbTextColor));

  // Leaving the selection and coming back rebuilds nothing that did not change.
  editor->SetSelectedNode(nullptr);
  editor->SetSelectedNode(node);
  EXPECT_EQ(view->LastRunRows().RowAt(0), row);
}

// Rows of the inspector's width: a value breaks between words, and inside a word only when that word alone is
// wider than the row; the label makes room by wrapping, and the value goes below it when even that is not
// enough. Checked against each text's own measures, so whatever the font.
TEST_F(InspectorViewTest, RowsBreakValuesBetweenWords) {
  struct Case {
    QString label, value;
  };
  const QString words = QStringLiteral("several short words that need more than one line beside their label");
  const Case cases[] = {
      {QStringLiteral("in: a"), QStringLiteral("true")},
      {QStringLiteral("Optional inputs (tolerate skipped/empty)"), QStringLiteral("true")},
      {QStringLiteral("Optional inputs (tolerate skipped/empty) and then some more words"), QStringLiteral("false")},
      {QStringLiteral("out: result"), words},
      {QStringLiteral("Optional inputs (tolerate skipped/empty)"), words},
      {QStringLiteral("out: path"), QStringLiteral("/a/rather/long/path/to/one/file/in/a/folder.txt")},
      {QStringLiteral("out: result"), QStringLiteral("y").repeated(120)},
  };
  RowList list;
  list.setFixedWidth(InspectorView::kWidth - 24);
  for (const Case& c : cases) list.Add(MakePortValueRow(editor::PortValueRow{c.label, c.value}));
  list.show();
  list.setFixedHeight(list.heightForWidth(list.width()));
  QCoreApplication::processEvents();
  for (int i = 0; i < list.Count(); ++i) {
    SCOPED_TRACE(cases[i].label.toStdString() + " | " + cases[i].value.toStdString());
    QWidget* row = list.RowAt(i);
    const auto [label, value] = Columns(row);
    ASSERT_NE(value, nullptr);
    const int width = row->width();
    ASSERT_GT(width, 0);
    const bool beside = value->y() == label->y();
    // Both inside the row and apart from each other.
    EXPECT_TRUE(QRect(0, 0, width, row->height()).contains(label->geometry()));
    EXPECT_TRUE(QRect(0, 0, width, row->height()).contains(value->geometry()));
    EXPECT_FALSE(label->geometry().intersects(value->geometry()));
    if (beside) {
      EXPECT_GE(value->x() - label->geometry().right() - 1, 8);
    }
    // The value's widest word fits its line, unless that word is wider than the whole row.
    if (value->WidestWord() <= width) {
      EXPECT_GE(value->width(), value->WidestWord());
    } else {
      EXPECT_EQ(value->width(), width);
    }
    // The label breaks only between its words too.
    EXPECT_GE(label->width(), std::min(label->WidestWord(), width));
  }
  // A one-word value stays on one line, as high as it is laid out unwrapped.
  for (int i : {0, 1, 2}) {
    const WrappedText& value = *Columns(list.RowAt(i)).second;
    EXPECT_EQ(value.height(), value.heightForWidth(10 * value.NaturalWidth() + 100)) << value.Text().toStdString();
  }
}

// A value of megabytes shows a preview of a bounded size and a muted line saying how much more there is; the
// whole value stays in the row and is what its "Copy value" copies.
TEST_F(InspectorViewTest, LongValuesShowABoundedPreview) {
  const QString big = QStringLiteral("0123456789abcdef").repeated(10485760 / 16);
  RowList list;
  list.setFixedWidth(InspectorView::kWidth - 24);
  list.Add(MakePortValueRow(editor::PortValueRow{QStringLiteral("out: stdout"), big}));
  // Lines: at most the preview's count of them, whatever their length.
  QString lines;
  for (int i = 0; i < 100; ++i) lines += QStringLiteral("line %1\n").arg(i);
  list.Add(MakePortValueRow(editor::PortValueRow{QStringLiteral("out: lines"), lines}));
  // A cut that would split a character made of two UTF-16 units keeps it whole or leaves it out.
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  const QString pairs = QStringLiteral("a") + emoji.repeated(WrappedText::kPreviewCharacters);
  list.Add(MakePortValueRow(editor::PortValueRow{QStringLiteral("out: pairs"), pairs}));
  list.show();
  list.setFixedHeight(list.heightForWidth(list.width()));
  QCoreApplication::processEvents();

  WrappedText& value = *Columns(list.RowAt(0)).second;
  EXPECT_EQ(value.Text(), big);
  EXPECT_EQ(value.Shown(), big.left(WrappedText::kPreviewCharacters));
  EXPECT_EQ(value.HiddenCount(), big.size() - WrappedText::kPreviewCharacters);
  // Bounded: the preview's lines and the one line below them.
  EXPECT_LT(value.height(), 60 * value.fontMetrics().height());
  EXPECT_LE(value.width(), list.width());

  const WrappedText& counted = *Columns(list.RowAt(1)).second;
  EXPECT_EQ(counted.Shown().count(u'\n'), WrappedText::kPreviewLines - 1);
  EXPECT_TRUE(counted.Shown().startsWith(QStringLiteral("line 0\n")));
  EXPECT_EQ(counted.HiddenCount(), lines.size() - counted.Shown().size());

  const WrappedText& paired = *Columns(list.RowAt(2)).second;
  EXPECT_LE(paired.Shown().size(), WrappedText::kPreviewCharacters);
  EXPECT_FALSE(paired.Shown().back().isHighSurrogate());

  // The picture: text in the text colour, and below it the muted line of what is left out.
  const QImage picture = Grab(value);
  const int line = value.fontMetrics().height();
  const QRect last(0, value.height() - line, value.width(), line);
  EXPECT_TRUE(Near(testing::Brightest(picture, last), kQuorbMutedTextColor));
  EXPECT_TRUE(Near(testing::Brightest(picture, QRect(0, 0, value.width(), line)), kQuorbTextColor));

  // "Copy value" in the value's context menu copies the whole value.
  QGuiApplication::clipboard()->clear();
  QTimer::singleShot(0, [] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Copy value"));
    menu->actions()[0]->trigger();
    menu->close();
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4), value.mapToGlobal(QPoint(4, 4)));
  QCoreApplication::sendEvent(&value, &event);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), big);
}

}  // namespace
}  // namespace quorb::views
