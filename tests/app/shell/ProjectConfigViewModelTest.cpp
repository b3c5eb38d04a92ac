// The flow-variables dialog's view model over a stand-in editor (the graph editor's variable edits are not
// built yet): listing in ordinal order, add with its one undo step, the name rule, the overwrite question,
// row edits and deletes, and failures shown as the error line.
#include "app/shell/ProjectConfigViewModel.h"

#include "core/common/Error.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quorb {
namespace {

// Keeps the variables and counts the undoable edits an editor would record.
class StandInVariablesEditor final : public IFlowVariablesEditor {
public:
  const FlowVariables& Variables() const override { return variables; }
  void SetVariable(const std::string& name, const std::string& value) override {
    // Thrown before anything changes, so a failed edit leaves both the variables and the undo
    // count as they were.
    if (failWith) throw InvalidOperationError(*failWith);
    variables.insert_or_assign(name, value);
    // Counted even when the value is the same as before, so a caller that repeats a value shows up
    // as an extra step.
    ++undoSteps;
  }
  bool RemoveVariable(const std::string& name) override {
    if (failWith) throw InvalidOperationError(*failWith);
    // An unknown name is reported as false and records no undo step.
    if (variables.erase(name) == 0) return false;
    ++undoSteps;
    return true;
  }

  FlowVariables variables;
  int undoSteps = 0;
  // While set, both edits throw with this text; reset it to let them succeed again.
  std::optional<std::string> failWith;
};

std::vector<std::string> Rows(const ProjectConfigViewModel& vm) {
  std::vector<std::string> rows;
  for (const VariableRow& row : vm.Variables()) rows.push_back(row->Name().toStdString() + "=" + row->Value().toStdString());
  return rows;
}

class ProjectConfigTest : public ::testing::Test {
protected:
  // Answers every overwrite question with `answer` and records the names asked about.
  Disposable AnswerOverwrite(bool answer) {
    // The handler answers only while the returned Disposable is alive, so the caller must keep it
    // in a variable. `vm_` must already exist.
    return vm_->ConfirmOverwrite().RegisterHandler([this, answer](const QString& name) {
      asked_.push_back(name.toStdString());
      return answer;
    });
  }
  void Type(const QString& name, const QString& value) {
    vm_->SetNewName(name);
    vm_->SetNewValue(value);
  }

  // Declared before the view model, which works on this object, so that it is destroyed after it.
  StandInVariablesEditor editor_;
  std::unique_ptr<ProjectConfigViewModel> vm_;
  std::vector<std::string> asked_;
};

TEST_F(ProjectConfigTest, ListsTheEditorsVariablesInOrdinalOrder) {
  editor_.variables = {{"a", "1"}, {"B", "2"}, {"key", "3"}, {"Key", "4"}, {"_x", "5"}};
  vm_ = std::make_unique<ProjectConfigViewModel>(editor_);
  // Ordinal order compares character codes: capitals come first, then the underscore, then small
  // letters. So "_x" falls between "Key" and "a", and "Key" and "key" are separate entries.
  EXPECT_EQ(Rows(*vm_), (std::vector<std::string>{"B=2", "Key=4", "_x=5", "a=1", "key=3"}));
  EXPECT_EQ(vm_->NewName(), "");
  EXPECT_EQ(vm_->NewValue(), "");
  EXPECT_EQ(vm_->ErrorMessage(), std::nullopt);
  EXPECT_FALSE(vm_->AddCommand().CanExecute());
}

TEST_F(ProjectConfigTest, AddIsEnabledOnlyForAnIdentifierTypedExactly) {
  vm_ = std::make_unique<ProjectConfigViewModel>(editor_);
  const struct {
    const char* name;
    bool enabled;
  } cases[] = {{"REGION", true}, {"_private", true}, {"a1_b2", true}, {"x", true},   {"", false},
               {"1abc", false},  {"my-var", false},  {" abc", false}, {"abc ", false}, {"a b", false},
               {"caf\u00e9", false}, {"a\n", false}};
  for (const auto& c : cases) {
    // The name is decoded as UTF-8 so that the accented letter arrives as one letter, which the
    // rule still refuses. The name ending in a newline guards against a pattern whose end anchor
    // also matches before a final newline.
    vm_->SetNewName(QString::fromUtf8(c.name));
    EXPECT_EQ(vm_->AddCommand().CanExecute(), c.enabled) << '"' << c.name << '"';
  }
}

TEST_F(ProjectConfigTest, AddingInsertsInNameOrderClearsTheInputsAndIsOneUndoStep) {
  editor_.variables = {{"API", "a"}, {"ZONE", "z"}};
  vm_ = std::make_unique<ProjectConfigViewModel>(editor_);
  std::vector<std::string> notices;
  // Collects the name of each property announced as changed, in order.
  Disposable watch = vm_->WhenAnyChanged([&](const QString& name) { notices.push_back(name.toStdString()); });
  Type("REGION", "x");
  // Typing has already raised notices; dropping them leaves only what the command itself
  // announces.
  notices.clear();

  // True means that the command ran, not that a variable was added: a declined overwrite and a
  // failed edit return true as well.
  ASSERT_TRUE(vm_->AddCommand().Execute());
  EXPECT_EQ(Rows(*vm_), (std::vector<std::string>{"API=a", "REGION=x", "ZONE=z"}));
  EXPECT_EQ(editor_.variables.at("REGION"), "x");
  EXPECT_EQ(editor_.undoSteps, 1);
  EXPECT_EQ(vm_->NewName(), "");
  EXPECT_EQ(vm_->NewValue(), "");
  EXPECT_EQ(notices, (std::vector<std::string>{"NewName", "NewValue"})) << "no error was set, so none is cleared";
  EXPECT_FALSE(vm_->AddCommand().CanExecute());
  EXPECT_TRUE(asked_.empty());

  // Key and key are two variables.
  Type("region", "y");
  ASSERT_TRUE(vm_->AddCommand().Execute());
  // "region" lands after "ZONE" because small letters sort behind capitals.
  EXPECT_EQ(Rows(*vm_), (std::vector<std::string>{"API=a", "REGION=x", "ZONE=z", "region=y"}));
  EXPECT_TRUE(asked_.empty());
}

TEST_F(ProjectConfigTest, AnExistingNameIsOverwrittenOnlyWhenTheUserAgrees) {
  editor_.variables = {{"REGION", "old"}};
  vm_ = std::make_unique<ProjectConfigViewModel>(editor_);
  {
    // Lives only inside this block, so the refusing handler is gone before the agreeing one is
    // registered.
    Disposable no = AnswerOverwrite(false);
    Type("REGION", "new");
    ASSERT_TRUE(vm_->AddCommand().Execute());
    EXPECT_EQ(asked_, std::vector<std::string>{"REGION"});
    EXPECT_EQ(editor_.variables.at("REGION"), "old");
    EXPECT_EQ(editor_.undoSteps, 0);
    EXPECT_EQ(vm_->NewName(), "REGION") << "the typed inputs stay";
    EXPECT_EQ(vm_->NewValue(), "new");
    EXPECT_EQ(vm_->ErrorMessage(), std::nullopt);
  }
  Disposable yes = AnswerOverwrite(true);
  // Nothing is typed again: the refused attempt left REGION and "new" in the inputs, and this run
  // picks them up.
  ASSERT_TRUE(vm_->AddCommand().Execute());
  EXPECT_EQ(asked_, (std::vector<std::string>{"REGION", "REGION"}));
  EXPECT_EQ(Rows(*vm_), std::vector<std::string>{"REGION=new"});
  EXPECT_EQ(editor_.undoSteps, 1);
  EXPECT_EQ(vm_->NewName(), "");
  EXPECT_EQ(vm_->NewValue(), "");
}

TEST_F(ProjectConfigTest, RowEditsAreOneUndoStepPerChangeAndDeletesRebuildTheList) {
  editor_.variables = {{"b", "2"}, {"a", "1"}, {"c", "3"}};
  vm_ = std::make_unique<ProjectConfigViewModel>(editor_);
  // The first row is "a", whatever order the variables were given in. Holding on to the row allows
  // the check below that the list still contains the same object.
  const VariableRow row = vm_->Variables()[0];
  int valueNotices = 0;
  Disposable watch = row->WhenChanged("Value", [&] {
    ++valueNotices;
    // At the first notice the count is 1 and the editor must still have 0 steps; at the third it
    // is 3 against 2.
    EXPECT_EQ(editor_.undoSteps, valueNotices - 1) << "announced before it reaches the editor";
  });
  for (const QString& typed : {QString("1x"), QString("1xy"), QString("1xyz")}) row->SetValue(typed);
  row->SetValue("1xyz");
  EXPECT_EQ(editor_.undoSteps, 3);
  EXPECT_EQ(valueNotices, 3);
  EXPECT_EQ(editor_.variables.at("a"), "1xyz");
  EXPECT_EQ(vm_->Variables()[0], row) << "a row edit does not rebuild the list";

  ASSERT_TRUE(vm_->DeleteCommand().Execute(QStringLiteral("b")));
  EXPECT_EQ(Rows(*vm_), (std::vector<std::string>{"a=1xyz", "c=3"}));
  EXPECT_EQ(editor_.undoSteps, 4);
  // The command runs although the name is unknown; the editor returns false and the undo count
  // stays at 4.
  ASSERT_TRUE(vm_->DeleteCommand().Execute(QStringLiteral("gone")));
  EXPECT_EQ(editor_.undoSteps, 4) << "removing nothing records nothing";
}

TEST_F(ProjectConfigTest, FailuresShowTheirMessageUntilTheNextSuccessfulAdd) {
  editor_.variables = {{"a", "1"}};
  vm_ = std::make_unique<ProjectConfigViewModel>(editor_);
  // Set only after the view model is built, so the failure comes from the add itself.
  editor_.failWith = "The editor is busy.";
  Type("NEW", "v");
  ASSERT_TRUE(vm_->AddCommand().Execute());
  EXPECT_EQ(vm_->ErrorMessage(), "The editor is busy.");
  // A failed add keeps the typed inputs, so the user can try again without retyping.
  EXPECT_EQ(vm_->NewName(), "NEW");
  EXPECT_EQ(vm_->NewValue(), "v");

  editor_.failWith = "Cannot delete now.";
  ASSERT_TRUE(vm_->DeleteCommand().Execute(QStringLiteral("a")));
  // The newer failure replaces the message left by the add.
  EXPECT_EQ(vm_->ErrorMessage(), "Cannot delete now.");
  EXPECT_EQ(Rows(*vm_), std::vector<std::string>{"a=1"});

  // Overwriting without anyone to ask is a failure too.
  editor_.failWith.reset();
  Type("a", "2");
  ASSERT_TRUE(vm_->AddCommand().Execute());
  EXPECT_EQ(vm_->ErrorMessage(), "No handler is registered for this interaction.");

  // A name not in the list raises no question, so this add succeeds without a handler and clears
  // the error line.
  Type("OTHER", "x");
  ASSERT_TRUE(vm_->AddCommand().Execute());
  EXPECT_EQ(vm_->ErrorMessage(), std::nullopt);
  EXPECT_EQ(Rows(*vm_), (std::vector<std::string>{"OTHER=x", "a=1"}));
}

}  // namespace
}  // namespace quorb
