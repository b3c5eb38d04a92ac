// The flow-variables dialog over a stand-in editor (the graph editor's variable edits are not built yet): its
// size and look, the rows and the add row, the overwrite question and its answers, row edits as undo steps,
// deleting, the error line in its colour, and letting go of the question when it closes.
#include "ModalQuestion.h"
#include "Pixels.h"
#include "app/shell/ProjectConfigViewModel.h"
#include "app/views/ProjectConfigWindow.h"

#include "core/common/Error.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace quorb::views {
namespace {

using testing::Grab;

// Keeps the variables in memory for the view model. A step is counted only when a call gets
// through: a set that throws, or the removal of an absent name, leaves both the variables and the
// count as they were.
class StandInVariablesEditor final : public IFlowVariablesEditor {
public:
  const FlowVariables& Variables() const override { return variables; }
  void SetVariable(const std::string& name, const std::string& value) override {
    // Throwing comes before the map is touched, so a failed set neither stores the value nor
    // counts as a step.
    if (failWith) throw InvalidOperationError(*failWith);
    // One call serves both adding and overwriting, so the overwrite question has to be asked
    // before this point. Setting the same value again still counts as a step.
    variables.insert_or_assign(name, value);
    ++undoSteps;
  }
  bool RemoveVariable(const std::string& name) override {
    if (variables.erase(name) == 0) return false;
    ++undoSteps;
    return true;
  }

  FlowVariables variables;
  int undoSteps = 0;
  std::optional<std::string> failWith;
};

class ProjectConfigWindowTest : public ::testing::Test {
protected:
  // The editor is filled before the view model is built on it, with "b" ahead of "A", so the
  // listing test does not simply repeat the order given here.
  ProjectConfigWindowTest() {
    editor_.variables = {{"b", "2"}, {"A", "1"}};
    vm_ = std::make_unique<ProjectConfigViewModel>(editor_);
    window_.SetDataContext(vm_.get());
    window_.show();
    QApplication::processEvents();
  }

  // Each row as "name=value", read from the row widgets.
  std::vector<std::string> ShownRows() const {
    std::vector<std::string> rows;
    // Without the direct-children option, the labels, edits and buttons inside a row would be
    // taken for rows themselves.
    for (QWidget* row : window_.RowsPanel().findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      // A widget counts as visible only while its window is too, so this list comes back empty
      // once the window is closed. Read the rows before closing.
      if (!row->isVisible()) continue;
      rows.push_back(row->findChild<QLabel*>()->text().toStdString() + "=" +
                     row->findChild<QLineEdit*>()->text().toStdString());
    }
    return rows;
  }
  QPushButton* DeleteButtonOfRow(int index) const {
    int i = 0;
    for (QWidget* row : window_.RowsPanel().findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      // The counter moves on visible rows alone, because the test on the left short-circuits. The
      // index therefore matches the positions in ShownRows.
      if (row->isVisible() && i++ == index) return row->findChild<QPushButton*>();
    }
    // An index past the last visible row gives null, and the callers dereference the result
    // without checking.
    return nullptr;
  }
  // Typing goes in as key events, which add to what a box holds, so both boxes are cleared first.
  // A click on a disabled button does nothing, so a bad name ends here without an edit. When the
  // name exists already, the answer to the question must be prepared before this call.
  void Add(const QString& name, const QString& value) {
    window_.NameBox().clear();
    QTest::keyClicks(&window_.NameBox(), name);
    window_.ValueBox().clear();
    QTest::keyClicks(&window_.ValueBox(), value);
    window_.AddButton().click();
    QApplication::processEvents();
  }

  // Members are destroyed in reverse order: the window goes first, while its view model still
  // exists, and the view model goes before the editor it was built on.
  StandInVariablesEditor editor_;
  std::unique_ptr<ProjectConfigViewModel> vm_;
  ProjectConfigWindow window_;
};

TEST_F(ProjectConfigWindowTest, AResizableWindowListingTheVariablesByName) {
  EXPECT_EQ(window_.windowTitle(), "Project Configuration");
  EXPECT_EQ(window_.size(), QSize(560, 460));
  EXPECT_NE(window_.minimumSize(), window_.maximumSize());
  EXPECT_EQ(ShownRows(), (std::vector<std::string>{"A=1", "b=2"}));
  EXPECT_EQ(window_.NameBox().placeholderText(), "NAME");
  EXPECT_EQ(window_.ValueBox().placeholderText(), "value");
  EXPECT_GE(window_.AddButton().width(), 70);
  EXPECT_GE(window_.CloseButton().width(), 90);
  EXPECT_GE(DeleteButtonOfRow(0)->width(), 70);
  EXPECT_FALSE(window_.ErrorLine().isVisible());

  // The bar's top line: black at a fifth over the window's background.
  const QImage picture = Grab(window_);
  const QRect bar(window_.CloseButton().parentWidget()->mapTo(&window_, QPoint(0, 0)),
                  window_.CloseButton().parentWidget()->size());
  const QRgb background = picture.pixel(2, bar.top() + 3);
  const QRgb line = picture.pixel(2, bar.top());
  // Black at a fifth leaves four fifths of a channel: 240 becomes 192. The tolerance lets rounding
  // be off by one.
  EXPECT_NEAR(qRed(line), qRed(background) * 0.8, 1.01);
  EXPECT_NEAR(qBlue(line), qBlue(background) * 0.8, 1.01);
  // On a very dark background the tolerance alone would pass with no line drawn: 5 and 4 are
  // within it. This check demands a visible difference.
  EXPECT_NE(line, background);
}

TEST_F(ProjectConfigWindowTest, AddIsEnabledForValidNamesOnlyAndAddsInOrder) {
  for (const char* bad : {"1abc", "my-var", " abc"}) {
    window_.NameBox().clear();
    QTest::keyClicks(&window_.NameBox(), bad);
    EXPECT_FALSE(window_.AddButton().isEnabled()) << bad;
  }
  Add("REGION", "x");
  // Capitals sort before small letters, so "REGION" lands between "A" and "b"; an order that
  // ignored case would put it last.
  EXPECT_EQ(ShownRows(), (std::vector<std::string>{"A=1", "REGION=x", "b=2"}));
  EXPECT_EQ(editor_.undoSteps, 1);
  EXPECT_TRUE(window_.NameBox().text().isEmpty());
  EXPECT_TRUE(window_.ValueBox().text().isEmpty());
  EXPECT_FALSE(window_.AddButton().isEnabled());
}

TEST_F(ProjectConfigWindowTest, AnExistingNameIsOverwrittenOnlyAfterOverwrite) {
  testing::SeenQuestion seen;
  testing::AnswerNextQuestion(&window_, "Cancel", seen);
  Add("A", "new");
  EXPECT_EQ(seen.title, "Overwrite variable");
  EXPECT_EQ(seen.message, "A variable named \"A\" already exists. Overwrite it?");
  EXPECT_EQ(seen.buttons, (QStringList{"Overwrite", "Cancel"}));
  EXPECT_FALSE(seen.resizable);
  EXPECT_LE(seen.size.width(), 420);
  EXPECT_GE(seen.narrowestButton, 90);
  const QRgb background = seen.picture.pixel(2, 2);
  // The strip starts 16 px in and leaves 16 px at either side, so a 420 px wide question is
  // searched over 388 px. Ink counts just what is brighter than the background, so it finds light
  // text on a dark ground.
  EXPECT_GT(testing::Ink(seen.picture, background, QRect(16, 16, seen.size.width() - 32, 20)), 0) << "the message is drawn";
  EXPECT_EQ(editor_.variables.at("A"), "1");
  EXPECT_EQ(window_.NameBox().text(), "A") << "the typed inputs stay";
  EXPECT_EQ(window_.ValueBox().text(), "new");

  testing::AnswerNextQuestion(&window_, QString(), seen);  // closed by its frame
  // Nothing is typed again: the click relies on the inputs having survived the cancelled question.
  window_.AddButton().click();
  EXPECT_EQ(editor_.variables.at("A"), "1");

  testing::AnswerNextQuestion(&window_, "Overwrite", seen);
  window_.AddButton().click();
  QApplication::processEvents();
  EXPECT_EQ(editor_.variables.at("A"), "new");
  EXPECT_EQ(ShownRows(), (std::vector<std::string>{"A=new", "b=2"}));
  // Cancelling and closing added no step, so the one counted here is the confirmed overwrite.
  EXPECT_EQ(editor_.undoSteps, 1);
}

TEST_F(ProjectConfigWindowTest, RowEditsAndDeletesGoToTheEditor) {
  QLineEdit* value = window_.RowsPanel().findChild<QLineEdit*>();
  value->setFocus();
  // The cursor goes to the end with nothing selected, so the keys extend "1" to "1xyz" instead of
  // replacing it or landing in front of it.
  value->end(false);
  QTest::keyClicks(value, "xyz");
  EXPECT_EQ(editor_.variables.at("A"), "1xyz");
  EXPECT_EQ(editor_.undoSteps, 3) << "one undoable edit per keystroke";

  DeleteButtonOfRow(0)->click();
  QApplication::processEvents();
  EXPECT_EQ(ShownRows(), std::vector<std::string>{"b=2"});
  EXPECT_EQ(editor_.variables.count("A"), 0u);
}

TEST_F(ProjectConfigWindowTest, AFailureShowsInTheErrorColour) {
  editor_.failWith = "The editor is busy.";
  Add("NEW", "v");
  ASSERT_TRUE(window_.ErrorLine().isVisible());
  EXPECT_EQ(window_.ErrorLine().text(), "The editor is busy.");
  const QImage picture = Grab(window_);
  const QRect area(window_.ErrorLine().mapTo(&window_, QPoint(0, 0)), window_.ErrorLine().size());
  int reddish = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = picture.pixel(x, y);
      // A match adds one. The margin of 20 per channel, such as 172 to 212 for red, accepts glyph
      // edges blended slightly with the background.
      reddish += std::abs(qRed(p) - 0xC0) <= 20 && std::abs(qGreen(p) - 0x39) <= 20 && std::abs(qBlue(p) - 0x2B) <= 20;
    }
  }
  EXPECT_GT(reddish, 0);

  editor_.failWith.reset();
  // The failed attempt stored nothing, so "NEW" is still a new name and no overwrite question gets
  // in the way of this retry.
  Add("NEW", "v");
  EXPECT_FALSE(window_.ErrorLine().isVisible());
}

TEST_F(ProjectConfigWindowTest, ClosingOrRebindingLetsGoOfTheQuestion) {
  EXPECT_TRUE(vm_->ConfirmOverwrite().HasHandler());
  StandInVariablesEditor otherEditor;
  ProjectConfigViewModel other(otherEditor);
  window_.SetDataContext(&other);
  EXPECT_FALSE(vm_->ConfirmOverwrite().HasHandler());
  EXPECT_TRUE(other.ConfirmOverwrite().HasHandler());
  // The other editor has no variables. This must be read while the window is open, since rows of a
  // closed window count as hidden anyway.
  EXPECT_TRUE(ShownRows().empty());
  window_.CloseButton().click();
  EXPECT_FALSE(window_.isVisible());
  EXPECT_FALSE(other.ConfirmOverwrite().HasHandler());
  // The other view model is a local and dies before the fixture's window, so the window is unbound
  // from it first.
  window_.SetDataContext(nullptr);
}

}  // namespace
}  // namespace quorb::views
