// Routed commands: the binding walk, the can-execute rules, the plain command face and the standard commands.
#include "editor-control/ApplicationCommands.h"
#include "editor-control/CommandManager.h"
#include "editor-control/Errors.h"
#include "editor-control/TestElements.h"

#include <gtest/gtest.h>

namespace quorb::canvas {
namespace {

using testing::TestElement;

// Each test registers class bindings on its own element types, since class registrations are process-wide.
class WindowA : public TestElement { using TestElement::TestElement; };
// An inherited constructor keeps the access it has in TestElement, so the using-declaration works
// from the class's private section.
class PanelB : public TestElement { using TestElement::TestElement; };
// A sibling of PanelB, not a subclass, and no class binding is registered for it.
class PanelC : public TestElement { using TestElement::TestElement; };

// One command serves the whole file. Bindings hold its address and class bindings stay registered
// for the whole process, so it is a static that outlives each test rather than a local.
RoutedCommand& TestCommand() {
  static RoutedCommand command("Test", typeid(TestElement));
  return command;
}

// A binding without a can-execute handler counts as willing as soon as it has an executed handler.
TEST(RoutedCommand, ExecutedOnlyBindingIsExecutable) {
  TestElement root;
  int executed = 0;
  root.CommandBindings().push_back(
      std::make_shared<CommandBinding>(&TestCommand(), [&](Element*, ExecutedRoutedEventArgs&) { ++executed; }));
  EXPECT_TRUE(TestCommand().CanExecute({}, &root));
  TestCommand().Execute({}, &root);
  EXPECT_EQ(executed, 1);
}

TEST(RoutedCommand, BindingWithoutHandlersCannotExecute) {
  TestElement root;
  root.CommandBindings().push_back(std::make_shared<CommandBinding>(&TestCommand()));
  EXPECT_FALSE(TestCommand().CanExecute({}, &root));
}

// The child's can-execute handler leaves the arguments untouched, and CanExecute starts out false,
// so the child refuses. The parent would agree, but the walk ends at the first element that has a
// binding able to answer, and the parent's counter stays at 0.
TEST(RoutedCommand, RefusingCanExecuteStopsTheWalkUnhandled) {
  TestElement root;
  auto& child = root.Add();
  int parentAsked = 0;
  root.CommandBindings().push_back(std::make_shared<CommandBinding>(
      &TestCommand(), [](Element*, ExecutedRoutedEventArgs&) {},
      [&](Element*, CanExecuteRoutedEventArgs& args) { ++parentAsked, args.CanExecute = true; }));
  int executed = 0;
  child.CommandBindings().push_back(std::make_shared<CommandBinding>(
      &TestCommand(), [&](Element*, ExecutedRoutedEventArgs&) { ++executed; },
      [](Element*, CanExecuteRoutedEventArgs&) {}));

  // Raised through the manager rather than the command, because the command returns only a bool
  // and the test also needs to see that Handled stayed false.
  CanExecuteRoutedEventArgs args(&TestCommand(), {});
  CommandManager::RaiseCanExecute(&child, args);
  EXPECT_FALSE(args.CanExecute);
  EXPECT_FALSE(args.Handled());
  EXPECT_EQ(parentAsked, 0);

  // Execution obeys the same refusal: the child's executed handler does not run.
  TestCommand().Execute({}, &child);
  EXPECT_EQ(executed, 0);
}

// The class binding serves as the fallback while the element has none of its own. Once it has one,
// the second run adds only "element;", so one binding runs per execution, not both.
TEST(RoutedCommand, ElementBindingWinsOverClassBinding) {
  WindowA element;
  std::string ran;
  CommandManager::RegisterClassCommandBinding<WindowA>(std::make_shared<CommandBinding>(
      &TestCommand(), [&](Element*, ExecutedRoutedEventArgs&) { ran += "class;"; }));
  TestCommand().Execute({}, &element);
  EXPECT_EQ(ran, "class;");

  element.CommandBindings().push_back(std::make_shared<CommandBinding>(
      &TestCommand(), [&](Element*, ExecutedRoutedEventArgs&) { ran += "element;"; }));
  TestCommand().Execute({}, &element);
  EXPECT_EQ(ran, "class;element;");
}

// FindBinding looks at a single element and does not climb. The variable named derived is a child
// of the panel in the tree, so the lookup on it finds nothing, while CanExecute walks up and
// reaches the panel's class binding.
TEST(RoutedCommand, ClassBindingsApplyToTheExactTypeOnly) {
  PanelB panel;
  auto& derived = panel.Add<PanelC>();
  CommandManager::RegisterClassCommandBinding<PanelB>(
      std::make_shared<CommandBinding>(&TestCommand(), [](Element*, ExecutedRoutedEventArgs&) {}));
  EXPECT_EQ(CommandManager::FindBinding(derived, TestCommand()), nullptr);
  EXPECT_NE(CommandManager::FindBinding(panel, TestCommand()), nullptr);
  // The walk still reaches the panel from its child.
  EXPECT_TRUE(TestCommand().CanExecute({}, &derived));
}

// The handler is given the element that owns the binding, here the root, while Source remains the
// leaf where the command began two levels below.
TEST(RoutedCommand, AncestorBindingIsFoundAndReceivesItsElementAndParameter) {
  TestElement root;
  auto& leaf = root.Add().Add();
  Element* seenElement = nullptr;
  std::any seenParameter;
  Element* seenSource = nullptr;
  root.CommandBindings().push_back(nullptr);  // null entries are passed over
  root.CommandBindings().push_back(
      std::make_shared<CommandBinding>(&TestCommand(), [&](Element* e, ExecutedRoutedEventArgs& args) {
        seenElement = e;
        seenParameter = args.Parameter();
        seenSource = args.Source;
      }));
  TestCommand().Execute(std::any(42), &leaf);
  EXPECT_EQ(seenElement, &root);
  EXPECT_EQ(std::any_cast<int>(seenParameter), 42);
  EXPECT_EQ(seenSource, &leaf);
}

TEST(RoutedCommand, NoTargetOrNoBindingMeansNo) {
  TestElement root;
  EXPECT_FALSE(TestCommand().CanExecute({}, nullptr));
  // This holds only while no class binding for TestCommand is registered on TestElement itself,
  // which is why the other tests register theirs on types of their own.
  EXPECT_FALSE(TestCommand().CanExecute({}, &root));
  EXPECT_NO_THROW(TestCommand().Execute({}, nullptr));
}

// Unlike a refusing binding for the same command, a binding for a different command does not end
// the walk, and the root still gets its turn.
TEST(RoutedCommand, OtherCommandsBindingsArePassedOver) {
  TestElement root;
  RoutedCommand other("Other", typeid(TestElement));
  auto& child = root.Add();
  child.CommandBindings().push_back(
      std::make_shared<CommandBinding>(&other, [](Element*, ExecutedRoutedEventArgs&) {}));
  root.CommandBindings().push_back(
      std::make_shared<CommandBinding>(&TestCommand(), [](Element*, ExecutedRoutedEventArgs&) {}));
  EXPECT_TRUE(TestCommand().CanExecute({}, &child));
}

// DoExecuted returns whether it ran the handler. Arguments already handled are left alone, a fresh
// set is marked handled by the binding itself since the handler does not do it, and a refusal from
// the binding's own can-execute handler prevents the run. The count of 1 at the end covers all
// three.
TEST(CommandBinding, DoExecutedRules) {
  TestElement element;
  int executed = 0;
  CommandBinding binding(&TestCommand(), [&](Element*, ExecutedRoutedEventArgs&) { ++executed; });

  ExecutedRoutedEventArgs handled(&TestCommand(), {});
  handled.SetHandled(true);
  EXPECT_FALSE(binding.DoExecuted(&element, handled));

  ExecutedRoutedEventArgs fresh(&TestCommand(), {});
  EXPECT_TRUE(binding.DoExecuted(&element, fresh));
  EXPECT_TRUE(fresh.Handled());
  EXPECT_EQ(executed, 1);

  CommandBinding refusing(&TestCommand(), [&](Element*, ExecutedRoutedEventArgs&) { ++executed; },
                          [](Element*, CanExecuteRoutedEventArgs& args) { args.CanExecute = false; });
  ExecutedRoutedEventArgs refused(&TestCommand(), {});
  EXPECT_FALSE(refusing.DoExecuted(&element, refused));
  EXPECT_EQ(executed, 1);

  CanExecuteRoutedEventArgs already(&TestCommand(), {});
  already.SetHandled(true);
  // Arguments that arrive handled give true, even from a binding whose own handler refuses.
  EXPECT_TRUE(refusing.DoCanExecute(&element, already));
}

TEST(RoutedCommand, ArgumentsRequireACommand) {
  // Caught by hand because EXPECT_THROW checks only the type, and the parameter's name matters
  // here too. FAIL is reached only if the constructor does not throw.
  try {
    CanExecuteRoutedEventArgs args(nullptr, {});
    FAIL();
  } catch (const ArgumentNullError& e) {
    EXPECT_EQ(e.ParamName(), "command");
  }
  EXPECT_THROW(ExecutedRoutedEventArgs(nullptr, {}), ArgumentNullError);
}

TEST(RoutedCommand, PlainFaceRoutesToCurrentTargetAndRequeryIsCanExecuteChanged) {
  int executed = 0;
  {
    // The inner block ends the target's life before the check that follows it.
    TestElement target;
    target.CommandBindings().push_back(
        std::make_shared<CommandBinding>(&TestCommand(), [&](Element*, ExecutedRoutedEventArgs&) { ++executed; }));
    EXPECT_FALSE(TestCommand().CanExecute(std::any{}));
    // The plain overloads take no target and use this one, which is static and so shared by all
    // routed commands.
    RoutedCommand::SetCurrentTarget(&target);
    EXPECT_TRUE(TestCommand().CanExecute(std::any{}));
    TestCommand().Execute(std::any{});
    EXPECT_EQ(executed, 1);
  }
  // A destroyed target is no longer current.
  EXPECT_EQ(RoutedCommand::CurrentTarget(), nullptr);

  int changed = 0;
  const auto id = TestCommand().AddCanExecuteChanged([&] { ++changed; });
  CommandManager::InvalidateRequerySuggested();
  // The command outlives this test, so a subscriber left behind would later write to a local that
  // is gone. Removal right after the first notice also shows that notices arrive at once: no event
  // loop runs here, and a deferred one would leave the count at 0.
  TestCommand().RemoveCanExecuteChanged(id);
  CommandManager::InvalidateRequerySuggested();
  EXPECT_EQ(changed, 1);
}

TEST(RoutedCommand, RoutedEventNames) {
  EXPECT_EQ(RoutedCommand::CanExecuteEvent().Name, "CanExecuteEvent");
  EXPECT_EQ(RoutedCommand::ExecutedEvent().Name, "ExecutedEvent");
  EXPECT_EQ(RoutedCommand::ExecutedEvent().Strategy, RoutingStrategy::Bubble);
}

TEST(ApplicationCommands, TextsNamesAndLinuxGestures) {
  struct Case {
    // A reference, so that the checks run on the shared command itself and not on a copy.
    RoutedUICommand& command;
    const char* name;
    const char* text;
    KeyGesture gesture;
  };
  const KeyModifiers ctrl = KeyModifiers::Control;
  const Case cases[] = {
      {ApplicationCommands::Delete(), "Delete", "Delete", {Key::Delete, KeyModifiers::None}},
      {ApplicationCommands::Copy(), "Copy", "Copy", {Key::C, ctrl}},
      {ApplicationCommands::Cut(), "Cut", "Cut", {Key::X, ctrl}},
      {ApplicationCommands::Paste(), "Paste", "Paste", {Key::V, ctrl}},
      {ApplicationCommands::SelectAll(), "SelectAll", "Select all", {Key::A, ctrl}},
      {ApplicationCommands::Undo(), "Undo", "Undo", {Key::Z, ctrl}},
      {ApplicationCommands::Redo(), "Redo", "Redo", {Key::Y, ctrl}},
      {ApplicationCommands::Find(), "Find", "Find", {Key::F, ctrl}},
      {ApplicationCommands::Replace(), "Replace", "Replace", {Key::H, ctrl}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.command.Name(), c.name);
    EXPECT_EQ(c.command.Text(), c.text);
    EXPECT_EQ(c.command.OwnerType(), std::type_index(typeid(ApplicationCommands)));
    // Fatal, because the next line indexes the first gesture; the null check after the cast is
    // fatal for the same reason, as the pointer is then used.
    ASSERT_EQ(c.command.Gestures().size(), 1u) << c.name;
    const auto* key = dynamic_cast<const InputKeyGesture*>(c.command.Gestures()[0].get());
    ASSERT_NE(key, nullptr) << c.name;
    EXPECT_EQ(key->Gesture(), c.gesture) << c.name;
    EXPECT_TRUE(key->Matches(nullptr, testing::KeyPress(c.gesture.Key, c.gesture.Modifiers))) << c.name;
  }
  // Each call must return the same object, since bindings refer to a command by its address.
  EXPECT_EQ(&ApplicationCommands::Copy(), &ApplicationCommands::Copy());
}

}  // namespace
}  // namespace quorb::canvas
