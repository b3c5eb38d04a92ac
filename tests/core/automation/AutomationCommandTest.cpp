// Command records: equality by type and members, Line included, verbs, printed form and hashing.
#include <gtest/gtest.h>

#include <functional>

#include "core/automation/AutomationCommands.h"

namespace quorb::automation {
namespace {

// Compares, copies, prints and hashes command records, mostly through their common base. Two
// commands are equal only if their concrete type, members and Line all match. WithLine returns a
// stamped copy behind a pointer, so the tests dereference it to compare records and not addresses.
TEST(AutomationCommand, EqualityNeedsTheSameTypeAndLine) {
  const AttachCommand attach(ScriptValue{"notepad"});
  EXPECT_EQ(attach, AttachCommand(ScriptValue{"notepad"}));
  EXPECT_FALSE(*attach.WithLine(1) == *attach.WithLine(2));
  EXPECT_EQ(*attach.WithLine(3), *AttachCommand(ScriptValue{"notepad"}).WithLine(3));
  EXPECT_FALSE(attach == TypeCommand(ScriptValue{"notepad"}));
  // Same verb word, different records.
  EXPECT_FALSE(static_cast<const AutomationCommand&>(FocusMainCommand()) ==
               static_cast<const AutomationCommand&>(FocusWindowCommand(ScriptValue{""})));
  // Both commands hold the same two values, so only the type can tell them apart.
  EXPECT_FALSE(MoveCommand(ScriptValue{"1"}, ScriptValue{"2"}) == DragToCommand(ScriptValue{"1"}, ScriptValue{"2"}));
}

TEST(AutomationCommand, WithLineLeavesTheOriginal) {
  const MoveCommand move(ScriptValue{"1"}, ScriptValue{"2"});
  const AutomationCommandPtr stamped = move.WithLine(7);
  EXPECT_EQ(move.Line, 0);
  EXPECT_EQ(stamped->Line, 7);
  // The copy keeps its concrete type although it is returned through a base pointer.
  EXPECT_EQ(stamped->TypeName(), "MoveCommand");
}

TEST(AutomationCommand, WindowStateVerbIsTheStateName) {
  // One class covers several window states, so the verb comes from the member and not from the
  // type.
  EXPECT_EQ(WindowStateCommand(WindowStateKind::closeWindow).Verb(), "closeWindow");
  EXPECT_EQ(WindowStateCommand(WindowStateKind::maximize).Verb(), "maximize");
  EXPECT_FALSE(WindowStateCommand(WindowStateKind::minimize) == WindowStateCommand(WindowStateKind::restore));
}

TEST(AutomationCommand, PrintedForm) {
  EXPECT_EQ(FocusMainCommand().ToString(), "FocusMainCommand { Line = 0, Verb = focus }");
  // Absent optionals print as nothing after the equals sign, and Line shows the stamped 4. HasVars
  // follows from the raw text: "${s}" gives True and "OK" gives False.
  EXPECT_EQ(AssertCommand(std::nullopt, std::nullopt, ScriptValue{"${s}"}, "contains", ScriptValue{"OK"})
                .WithLine(4)
                ->ToString(),
            "AssertCommand { Line = 4, Verb = assert, Selector = , Property = , "
            "Value = ScriptValue { Raw = ${s}, HasVars = True }, Op = contains, "
            "CompareTo = ScriptValue { Raw = OK, HasVars = False } }");
  EXPECT_EQ(GetClipboardCommand("c").ToString(), "GetClipboardCommand { Line = 0, Verb = getClipboard, Into = c }");
}

TEST(AutomationCommand, HashFollowsEquality) {
  const std::hash<AutomationCommand> hash;
  EXPECT_EQ(hash(KeysCommand(ScriptValue{"ctrl+s"})), hash(KeysCommand(ScriptValue{"ctrl+s"})));
  // Equality alone does not require different hashes here; this and the next check show that Line
  // and the type both feed the hash.
  EXPECT_NE(hash(*KeysCommand(ScriptValue{"ctrl+s"}).WithLine(1)), hash(KeysCommand(ScriptValue{"ctrl+s"})));
  EXPECT_NE(hash(KeyDownCommand(ScriptValue{"a"})), hash(KeyUpCommand(ScriptValue{"a"})));
  SelectorTemplate selector;
  selector.Id = ScriptValue{"a"};
  EXPECT_EQ(std::hash<SelectorTemplate>{}(selector), std::hash<SelectorTemplate>{}(SelectorTemplate{selector}));
}

TEST(AutomationCommand, SelectorTemplateComputedMembers) {
  SelectorTemplate scalar;
  // A selector with just Scalar set counts as scalar; "#a" contains no variable.
  scalar.Scalar = ScriptValue{"#a"};
  EXPECT_TRUE(scalar.IsScalar());
  EXPECT_FALSE(scalar.HasVars());
  SelectorTemplate compound;
  compound.Name = ScriptValue{"x"};
  // One member with a variable is enough: Name is plain, yet "${i}" makes the whole selector
  // report variables.
  compound.Index = ScriptValue{"${i}"};
  EXPECT_FALSE(compound.IsScalar());
  EXPECT_TRUE(compound.HasVars());
}

}  // namespace
}  // namespace quorb::automation
