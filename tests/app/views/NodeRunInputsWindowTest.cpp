// NodeRunInputsWindow: texts and sizes, prefilled rows bound both ways, growing value boxes and the answer.
#include "app/views/NodeRunInputsWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <memory>

namespace quorb::views {
namespace {

using editor::NodeRunInputsViewModel;

// exec blocks until the dialog ends, so `whileOpen` is queued first and runs inside the dialog's
// own event loop. Both timers have the dialog as their context, so the long one is dropped if the
// dialog is destroyed before it fires and its captured reference is not used afterwards.
bool RunModal(QDialog& dialog, const std::function<void()>& whileOpen) {
  QTimer::singleShot(0, &dialog, whileOpen);
  // Bounded: a dialog nothing answers is closed after a few seconds.
  QTimer::singleShot(5000, &dialog, [&dialog] { dialog.done(-1); });
  return dialog.exec() == QDialog::Accepted;
}

// Each port becomes a row, in the given order; `prefill` is matched to the rows by port name.
std::shared_ptr<NodeRunInputsViewModel> Inputs(std::vector<QString> ports, DebugInputs prefill = {}) {
  return std::make_shared<NodeRunInputsViewModel>("Fetch page", ports, prefill);
}

TEST(NodeRunInputsWindow, ANodeWithoutInputsStillRuns) {
  NodeRunInputsWindow window(Inputs({}));
  window.show();
  EXPECT_EQ(window.windowTitle(), "Run this node");
  EXPECT_EQ(window.Heading().text(), "Fetch page");
  EXPECT_EQ(window.Heading().font().weight(), QFont::Bold);
  EXPECT_EQ(window.Hint().text(), "Edit the inputs and run just this node. Values are text.");
  EXPECT_EQ(window.Hint().palette().color(QPalette::WindowText), QColor(0xFF888888));
  EXPECT_GE(window.width(), NodeRunInputsWindow::kMinimumWidth);
  EXPECT_LT(window.width(), FlowRunInputsWindow::kMinimumWidth);
  // No ports means no rows at all, not an empty one, and the Run button still works.
  EXPECT_EQ(window.RowsHost().layout()->count(), 0);
  EXPECT_TRUE(window.RunButton().isDefault());

  // A new dialog for each way of ending, so that neither starts with the result of the other.
  NodeRunInputsWindow dialog(Inputs({}));
  EXPECT_TRUE(RunModal(dialog, [&] { dialog.RunButton().click(); }));
  NodeRunInputsWindow closed(Inputs({}));
  EXPECT_FALSE(RunModal(closed, [&] { closed.close(); }));
}

TEST(NodeRunInputsWindow, RowsStartFromTheLastRunAndEditExactlyTheirEntry) {
  // Only "url" has a value from the last run, so "headers" must start empty.
  auto inputs = Inputs({"url", "headers"}, DebugInputs{{"url", Value(std::string("https://example.test"))}});
  NodeRunInputsWindow window(inputs);
  window.show();
  ASSERT_EQ(window.RowsHost().layout()->count(), 2);
  // Boxes and labels are found by object name, in the order of the rows, so index 0 is "url" in
  // both lists.
  auto values = window.RowsHost().findChildren<RunInputTextBox*>("Value");
  auto names = window.RowsHost().findChildren<QLabel*>("Name");
  ASSERT_EQ(values.size(), 2);
  EXPECT_EQ(names[0]->text(), "url");
  EXPECT_EQ(names[0]->width(), 120);
  EXPECT_EQ(values[0]->toPlainText(), "https://example.test");
  EXPECT_EQ(values[1]->toPlainText(), "");

  // Typing goes from the box to its own entry; the other entry must keep its value. Setting a
  // row's value further down checks the way back, into the box.
  values[1]->setPlainText("a: b");
  const auto got = inputs->GetInputs();
  EXPECT_EQ(got.at("url"), "https://example.test");
  EXPECT_EQ(got.at("headers"), "a: b");
  inputs->Rows()[0]->SetValue("changed");
  EXPECT_EQ(values[0]->toPlainText(), "changed");
}

TEST(NodeRunInputsWindow, AValueBoxGrowsTo120AndThenScrolls) {
  NodeRunInputsWindow window(Inputs({"body"}));
  window.show();
  RunInputTextBox& box = *window.RowsHost().findChild<RunInputTextBox*>("Value");
  // The height of an empty box is the reference: three lines must give more than this, and
  // emptying the box must return to exactly this.
  const int oneLine = box.height();
  const int dialogHeight = window.height();

  box.setPlainText("one\ntwo\nthree");
  QApplication::processEvents();
  EXPECT_GT(box.height(), oneLine);
  EXPECT_LT(box.height(), RunInputTextBox::kMaxHeight);
  // The dialog grows with the box instead of squeezing it.
  EXPECT_GT(window.height(), dialogHeight);

  // Forty lines are far more than fit in the greatest height, so the box stops growing there and
  // its scroll bar gets a range.
  QString many;
  for (int i = 0; i < 40; ++i) many += QStringLiteral("line %1\n").arg(i);
  box.setPlainText(many);
  QApplication::processEvents();
  EXPECT_EQ(box.height(), RunInputTextBox::kMaxHeight);
  EXPECT_GT(box.verticalScrollBar()->maximum(), 0);

  box.setPlainText("");
  QApplication::processEvents();
  EXPECT_EQ(box.height(), oneLine);
}

}  // namespace
}  // namespace quorb::views
