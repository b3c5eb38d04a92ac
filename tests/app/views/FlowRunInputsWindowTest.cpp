// FlowRunInputsWindow: texts and sizes, the rows and their bindings, and how the dialog's answer is given.
#include "app/views/FlowRunInputsWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <functional>
#include <memory>

namespace quorb::views {
namespace {

using editor::FlowRunInputsViewModel;

// Only these three fields are set; the rest of the descriptor keeps its defaults.
PortDescriptor Port(std::string name, PortKind kind, bool required) {
  PortDescriptor port;
  port.Name = std::move(name);
  port.Kind = kind;
  port.Required = required;
  return port;
}

// Runs the dialog modally and does `whileOpen` once it shows; returns what exec gave.
bool RunModal(QDialog& dialog, const std::function<void()>& whileOpen) {
  // Queued before exec, because exec blocks until the dialog closes; the zero timer fires on the
  // first turn of exec's own event loop. With the dialog as context, a timer still pending when it
  // is destroyed never fires.
  QTimer::singleShot(0, &dialog, whileOpen);
  // Bounded: a dialog nothing answers is closed after a few seconds.
  QTimer::singleShot(5000, &dialog, [&dialog] { dialog.done(-1); });
  // The timeout's -1 is not Accepted, so an unanswered dialog reads as false here.
  return dialog.exec() == QDialog::Accepted;
}

class FlowRunInputsWindowTest : public ::testing::Test {
protected:
  // The tests rely on this order: row 0 is required text, row 1 required JSON, row 2 the only
  // optional one. Declared before window_, which is built from it.
  std::shared_ptr<FlowRunInputsViewModel> inputs_ = std::make_shared<FlowRunInputsViewModel>(
      std::vector<PortDescriptor>{Port("city", PortKind::Text, true), Port("options", PortKind::Json, true),
                                  Port("limit", PortKind::Json, false)});
  FlowRunInputsWindow window_{inputs_};

  // The index must be one of 0 to 2: itemAt gives null beyond the last row, and the result is
  // dereferenced unchecked.
  QWidget& Row(int index) { return *window_.RowsHost().layout()->itemAt(index)->widget(); }
};

TEST_F(FlowRunInputsWindowTest, TextsSizesAndButtons) {
  window_.show();
  EXPECT_EQ(window_.windowTitle(), "Run flow");
  EXPECT_EQ(window_.Heading().text(), "Flow variables");
  EXPECT_EQ(window_.Heading().font().weight(), QFont::Bold);
  EXPECT_EQ(window_.Hint().text(), "Enter values for the flow input. Optional variables are omitted unless included.");
  EXPECT_TRUE(window_.Hint().wordWrap());
  // 0xFF888888 is read as ARGB: opaque, with 0x88 (136) in each colour channel.
  EXPECT_EQ(window_.Hint().palette().color(QPalette::WindowText), QColor(0xFF888888));
  EXPECT_EQ(window_.CancelButton().text(), "Cancel");
  EXPECT_EQ(window_.RunButton().text(), "Run");
  EXPECT_GE(window_.CancelButton().width(), 80);
  EXPECT_GE(window_.RunButton().width(), 80);
  EXPECT_TRUE(window_.RunButton().isDefault());
  EXPECT_FALSE(window_.CancelButton().isDefault());
  // Push buttons in a QDialog are autoDefault unless told otherwise, and such a button takes over
  // the default when focused; with it off, Return does not move to Cancel.
  EXPECT_FALSE(window_.CancelButton().autoDefault());
  EXPECT_GT(window_.RunButton().x(), window_.CancelButton().x());
  // Sized to its content, at least 480 wide, and not resizable.
  EXPECT_GE(window_.width(), FlowRunInputsWindow::kMinimumWidth);
  EXPECT_EQ(window_.minimumSize(), window_.maximumSize());
  EXPECT_EQ(window_.Heading().geometry().left(), 16);
}

TEST_F(FlowRunInputsWindowTest, OnlyOptionalRowsHaveAnIncludeBoxAndTheRowsBindBothWays) {
  window_.show();
  ASSERT_EQ(window_.RowsHost().layout()->count(), 3);
  // A child of a hidden window is never visible, so this says something only because the window
  // was shown first. Required rows do own the box; it is just hidden.
  EXPECT_FALSE(Row(0).findChild<QCheckBox*>("Include")->isVisible());
  EXPECT_FALSE(Row(1).findChild<QCheckBox*>("Include")->isVisible());
  QCheckBox& include = *Row(2).findChild<QCheckBox*>("Include");
  EXPECT_TRUE(include.isVisible());
  EXPECT_FALSE(include.isChecked());
  EXPECT_EQ(Row(2).findChild<QLabel*>("Name")->text(), "limit");
  EXPECT_EQ(Row(2).findChild<QLabel*>("Kind")->text(), "Json");
  EXPECT_EQ(Row(0).findChild<QLabel*>("Kind")->text(), "Text");
  EXPECT_EQ(Row(0).findChild<QLabel*>("Name")->width(), 120);

  // The two required inputs count even while empty; "limit" is left out until its box is ticked,
  // which makes it three below.
  EXPECT_EQ(inputs_->GetValues().size(), 2u);
  include.setChecked(true);
  Row(2).findChild<RunInputTextBox*>("Value")->setPlainText("10");
  Row(0).findChild<RunInputTextBox*>("Value")->setPlainText("Oslo\nNorway");
  const auto values = inputs_->GetValues();
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values.at("limit").Kind(), ValueKind::JsonElement);
  EXPECT_EQ(values.at("city"), Value(std::string("Oslo\nNorway")));

  // Now from the model to the widgets. No events are processed in between, so the bindings must
  // update at once.
  inputs_->Rows()[1]->SetValue("{}");
  EXPECT_EQ(Row(1).findChild<RunInputTextBox*>("Value")->toPlainText(), "{}");
  inputs_->Rows()[2]->SetInclude(false);
  EXPECT_FALSE(include.isChecked());
}

TEST_F(FlowRunInputsWindowTest, OnlyRunAnswersTrue) {
  struct Case {
    const char* name;
    std::function<void(FlowRunInputsWindow&)> act;
    bool expected;
  };
  const Case cases[] = {
      {"Run", [](FlowRunInputsWindow& w) { w.RunButton().click(); }, true},
      {"Cancel", [](FlowRunInputsWindow& w) { w.CancelButton().click(); }, false},
      {"frame close", [](FlowRunInputsWindow& w) { w.close(); }, false},
      {"Escape", [](FlowRunInputsWindow& w) {
         QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(&w, &escape);
       }, false},
      {"Enter on the include box", [](FlowRunInputsWindow& w) {
         // The last box belongs to "limit", the only row where it is visible and so able to take
         // focus.
         auto* box = w.RowsHost().findChildren<QCheckBox*>("Include").last();
         box->setFocus();
         QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
         // A check box ignores Return, so the event travels up to the dialog, which clicks its
         // default button, Run.
         QApplication::sendEvent(box, &enter);
       }, true},
  };
  for (const Case& c : cases) {
    // A new dialog for each case, so no earlier answer carries over; the inputs are shared.
    FlowRunInputsWindow dialog(inputs_);
    EXPECT_EQ(RunModal(dialog, [&] { c.act(dialog); }), c.expected) << c.name;
    EXPECT_EQ(dialog.Result(), c.expected) << c.name;
  }
}

TEST_F(FlowRunInputsWindowTest, ReturnInAValueBoxIsALineBreak) {
  FlowRunInputsWindow dialog(inputs_);
  const bool result = RunModal(dialog, [&] {
    auto* box = dialog.RowsHost().findChildren<RunInputTextBox*>("Value").first();
    box->setFocus();
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(box, &a);
    QApplication::sendEvent(box, &enter);
    QApplication::sendEvent(box, &a);
    // Checked before Cancel is clicked: had Return reached the default button, the dialog would
    // already be closed.
    EXPECT_TRUE(dialog.isVisible());
    dialog.CancelButton().click();
  });
  EXPECT_FALSE(result);
  // Typing reaches the model at once, and cancelling does not take it back.
  EXPECT_EQ(inputs_->Rows()[0]->Value(), "a\na");
}

TEST_F(FlowRunInputsWindowTest, OpensCentredOnItsOwner) {
  QWidget owner;
  owner.setGeometry(100, 80, 900, 700);
  owner.show();
  FlowRunInputsWindow dialog(inputs_, &owner);
  QPoint centre;
  RunModal(dialog, [&] {
    // Taken while the dialog is open, when its frame has its shown position.
    centre = dialog.frameGeometry().center();
    dialog.close();
  });
  const QPoint ownerCentre = owner.frameGeometry().center();
  // Integer centres round, so up to 4 pixels are allowed, across and down added together.
  EXPECT_LE((centre - ownerCentre).manhattanLength(), 4);
  // exec makes a dialog modal only while it runs and then restores the earlier setting, so true
  // here means the window is modal by itself.
  EXPECT_TRUE(dialog.isModal());
}

}  // namespace
}  // namespace quorb::views
