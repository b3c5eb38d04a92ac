// The gesture family and the default gesture table.
#include "editor-control/EditorGestures.h"
#include "editor-control/Errors.h"
#include "editor-control/MouseEventArgs.h"
#include "editor-control/TestElements.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace quorb::canvas {
namespace {

using testing::KeyPress;
using testing::Press;
using testing::Release;
using U = PointerUpdateKind;
using M = KeyModifiers;

using EventFactory = std::function<std::shared_ptr<RoutedEventArgs>()>;

// Hands back a factory instead of an event, so a table row can be written down early and its event
// is only built when the loop reaches that row. The capture is by value because the parameters are
// gone by then. Left out, `clicks` means a single press and `modifiers` means none held.
EventFactory PressOf(U kind, int clicks = 1, M modifiers = M::None) {
  return [=] { return std::make_shared<PointerPressedEvent>(Press(kind, clicks, modifiers)); };
}
// Takes no click count, unlike PressOf: a release is read as a single click of its button, as the
// release rows of MouseActionOfEvents pin down.
EventFactory ReleaseOf(U kind, M modifiers = M::None) {
  return [=] { return std::make_shared<PointerReleasedEvent>(Release(kind, modifiers)); };
}
EventFactory KeyOf(Key key, M modifiers = M::None) {
  return [=] { return std::make_shared<KeyEvent>(KeyPress(key, modifiers)); };
}
// A mouse-button argument wrapping a press, as the interaction states see it.
EventFactory ButtonArgsOf(U kind, int clicks = 1, M modifiers = M::None) {
  // Two objects have to outlive this call, the press and the argument made from it, yet the
  // factory can return only one pointer. They are therefore allocated together and owned as one.
  return [=] {
    // `event` must stay declared before `args`: members are initialised in declaration order, and
    // the initialiser of `args` reads `event`.
    struct Both {
      PointerPressedEvent event;
      MouseButtonEventArgs args{event};
    };
    auto both = std::make_shared<Both>();
    both->event = Press(kind, clicks, modifiers);
    // The argument made along with the struct was built from a default event, so it is built again
    // now that the real press is in place.
    both->args = MouseButtonEventArgs(both->event);
    // Aliasing constructor: the pointer leads to `args` but shares ownership of the whole struct,
    // so the press stays alive for as long as the caller keeps the argument.
    return std::shared_ptr<RoutedEventArgs>(both, &both->args);
  };
}

// One row of the default table check. `gesture` is a function of the table, not a stored gesture,
// so the entry is looked up in whatever table is passed when the row runs.
struct TableCase {
  std::string name;
  std::function<const InputGesture&(EditorGestures&)> gesture;
  EventFactory event;
  // The expected outcome. Rows with false matter as much as the others: they catch a gesture that
  // matches too much.
  bool matches;
};

// Every plain gesture entry of a table, in one fixed order (a group's Select is made of the group's own
// entries, so it is left as it is).
std::vector<GestureRef*> Entries(EditorGestures& g) {
  // The pointers lead to the slots inside `g`, not to the entry objects the slots refer to. They
  // are valid only while `g` lives, and assigning to `g` afterwards changes what they reach.
  std::vector<GestureRef*> all;
  // Adds five entries per selection group. With the two lists of eight below, a table gives 5 + 8
  // + 5 + 8 + 5 = 31 pointers; index 0 is the editor's Replace and index 5 its Cut.
  const auto selection = [&all](SelectionGestures& s) {
    for (GestureRef* r : {&s.Replace, &s.Remove, &s.Append, &s.Invert, &s.Cancel}) all.push_back(r);
  };
  selection(g.Editor.Selection);
  for (GestureRef* r : {&g.Editor.Cut, &g.Editor.Pan, &g.Editor.PushItems, &g.Editor.ZoomIn, &g.Editor.ZoomOut,
                        &g.Editor.ResetLocation, &g.Editor.FitToScreen, &g.Editor.Cancel}) {
    all.push_back(r);
  }
  selection(g.ItemContainer.Selection);
  for (GestureRef* r : {&g.ItemContainer.Drag, &g.ItemContainer.Cancel, &g.Connector.Disconnect, &g.Connector.Connect,
                        &g.Connector.Cancel, &g.Connection.Split, &g.Connection.Disconnect, &g.Minimap.DragViewport}) {
    all.push_back(r);
  }
  selection(g.Connection.Selection);
  // TearDown pairs two tables by index, so a gesture entry added to the groups needs a place in
  // this function too, or a test that rebinds it leaks the new gesture into later tests.
  return all;
}

// The tests rebind and replace entries; afterwards the table holds its own entry objects again (the editor
// commands keep those) with their default gestures.
class GestureTable : public ::testing::Test {
protected:
  // Copying the table copies its references, so `saved_` shares the entry objects with the live
  // table. It remembers which objects were there, not the gestures they held.
  void SetUp() override { saved_ = EditorGestures::Instance(); }
  // Restores in two steps, because tests change the table in two ways. The assignment undoes
  // replaced groups and changed modifier settings; the loop undoes SetValue, which altered the
  // very objects `saved_` shares.
  void TearDown() override {
    EditorGestures defaults;
    EditorGestures& table = EditorGestures::Instance();
    // Has to come before the loop. If a test had rebound Cut and then replaced the Editor group,
    // resetting first would reach the replacement's Cut, and the saved one would come back still
    // rebound.
    table = saved_;
    const std::vector<GestureRef*> entries = Entries(table);
    const std::vector<GestureRef*> values = Entries(defaults);
    // Both lists come from Entries, so they have equal length and order. Only the value inside
    // each entry is replaced; the entry object keeps its identity.
    for (std::size_t i = 0; i < entries.size(); ++i) (*entries[i])->SetValue((*values[i])->Value());
  }

private:
  EditorGestures saved_;
};

// Checks the table row by row against single events. Modifiers are compared exactly: Ctrl+left
// matches the editor's Select through Invert, while Ctrl+Shift+left matches none of its four
// members.
TEST_F(GestureTable, DefaultsMatchTheirGestures) {
  const M ctrlShift = M::Control | M::Shift;
  const std::vector<TableCase> cases = {
      {"Editor.Pan right", [](auto& g) -> auto& { return *g.Editor.Pan; }, PressOf(U::RightButtonPressed), true},
      {"Editor.Pan middle", [](auto& g) -> auto& { return *g.Editor.Pan; }, PressOf(U::MiddleButtonPressed), true},
      {"Editor.Pan right release", [](auto& g) -> auto& { return *g.Editor.Pan; }, ReleaseOf(U::RightButtonReleased), true},
      {"Editor.Pan left", [](auto& g) -> auto& { return *g.Editor.Pan; }, PressOf(U::LeftButtonPressed), false},
      {"Editor.Pan right+Shift", [](auto& g) -> auto& { return *g.Editor.Pan; }, PressOf(U::RightButtonPressed, 1, M::Shift), false},
      {"Editor.PushItems", [](auto& g) -> auto& { return *g.Editor.PushItems; }, PressOf(U::LeftButtonPressed, 1, ctrlShift), true},
      {"Editor.PushItems ctrl only", [](auto& g) -> auto& { return *g.Editor.PushItems; }, PressOf(U::LeftButtonPressed, 1, M::Control), false},
      {"Editor.Cancel right", [](auto& g) -> auto& { return *g.Editor.Cancel; }, PressOf(U::RightButtonPressed), true},
      {"Editor.Cancel right release", [](auto& g) -> auto& { return *g.Editor.Cancel; }, ReleaseOf(U::RightButtonReleased), true},
      {"Editor.Cancel escape", [](auto& g) -> auto& { return *g.Editor.Cancel; }, KeyOf(Key::Escape), true},
      {"Editor.Cancel shift+escape", [](auto& g) -> auto& { return *g.Editor.Cancel; }, KeyOf(Key::Escape, M::Shift), false},
      {"Editor.Cancel left", [](auto& g) -> auto& { return *g.Editor.Cancel; }, PressOf(U::LeftButtonPressed), false},
      {"Editor.Cut left+Alt+Shift", [](auto& g) -> auto& { return *g.Editor.Cut; }, PressOf(U::LeftButtonPressed, 1, M::Alt | M::Shift), false},
      {"Editor.Cut left", [](auto& g) -> auto& { return *g.Editor.Cut; }, PressOf(U::LeftButtonPressed), false},
      {"Editor.Cut right", [](auto& g) -> auto& { return *g.Editor.Cut; }, ButtonArgsOf(U::RightButtonPressed), false},
      {"Editor.Replace left", [](auto& g) -> auto& { return *g.Editor.Selection.Replace; }, PressOf(U::LeftButtonPressed), true},
      {"Editor.Replace left+Shift", [](auto& g) -> auto& { return *g.Editor.Selection.Replace; }, PressOf(U::LeftButtonPressed, 1, M::Shift), false},
      {"Editor.Append left+Shift", [](auto& g) -> auto& { return *g.Editor.Selection.Append; }, PressOf(U::LeftButtonPressed, 1, M::Shift), true},
      {"Editor.Remove left+Alt", [](auto& g) -> auto& { return *g.Editor.Selection.Remove; }, PressOf(U::LeftButtonPressed, 1, M::Alt), true},
      {"Editor.Invert left+Ctrl", [](auto& g) -> auto& { return *g.Editor.Selection.Invert; }, PressOf(U::LeftButtonPressed, 1, M::Control), true},
      {"Editor.Select left+Ctrl", [](auto& g) -> auto& { return *g.Editor.Selection.Select; }, PressOf(U::LeftButtonPressed, 1, M::Control), true},
      {"Editor.Select left+Ctrl+Shift", [](auto& g) -> auto& { return *g.Editor.Selection.Select; }, PressOf(U::LeftButtonPressed, 1, ctrlShift), false},
      {"Editor.Select right", [](auto& g) -> auto& { return *g.Editor.Selection.Select; }, PressOf(U::RightButtonPressed), false},
      {"Editor.Selection.Cancel escape", [](auto& g) -> auto& { return *g.Editor.Selection.Cancel; }, KeyOf(Key::Escape), true},
      {"Editor.ZoomIn ctrl+OemPlus", [](auto& g) -> auto& { return *g.Editor.ZoomIn; }, KeyOf(Key::OemPlus, M::Control), true},
      {"Editor.ZoomIn ctrl+Add", [](auto& g) -> auto& { return *g.Editor.ZoomIn; }, KeyOf(Key::Add, M::Control), true},
      {"Editor.ZoomIn OemPlus", [](auto& g) -> auto& { return *g.Editor.ZoomIn; }, KeyOf(Key::OemPlus), false},
      {"Editor.ZoomOut ctrl+OemMinus", [](auto& g) -> auto& { return *g.Editor.ZoomOut; }, KeyOf(Key::OemMinus, M::Control), true},
      {"Editor.ZoomOut ctrl+Subtract", [](auto& g) -> auto& { return *g.Editor.ZoomOut; }, KeyOf(Key::Subtract, M::Control), true},
      {"Editor.ResetLocation Home", [](auto& g) -> auto& { return *g.Editor.ResetLocation; }, KeyOf(Key::Home), true},
      {"Editor.ResetLocation shift+Home", [](auto& g) -> auto& { return *g.Editor.ResetLocation; }, KeyOf(Key::Home, M::Shift), false},
      {"Editor.FitToScreen shift+Home", [](auto& g) -> auto& { return *g.Editor.FitToScreen; }, KeyOf(Key::Home, M::Shift), true},
      {"ItemContainer.Select right", [](auto& g) -> auto& { return *g.ItemContainer.Selection.Select; }, PressOf(U::RightButtonPressed), true},
      {"ItemContainer.Select left+Alt", [](auto& g) -> auto& { return *g.ItemContainer.Selection.Select; }, PressOf(U::LeftButtonPressed, 1, M::Alt), true},
      {"ItemContainer.Drag left", [](auto& g) -> auto& { return *g.ItemContainer.Drag; }, PressOf(U::LeftButtonPressed), true},
      {"ItemContainer.Drag right", [](auto& g) -> auto& { return *g.ItemContainer.Drag; }, PressOf(U::RightButtonPressed), false},
      {"ItemContainer.Cancel escape", [](auto& g) -> auto& { return *g.ItemContainer.Cancel; }, KeyOf(Key::Escape), true},
      {"Connector.Disconnect left+Alt", [](auto& g) -> auto& { return *g.Connector.Disconnect; }, PressOf(U::LeftButtonPressed, 1, M::Alt), true},
      {"Connector.Disconnect left", [](auto& g) -> auto& { return *g.Connector.Disconnect; }, PressOf(U::LeftButtonPressed), false},
      {"Connector.Connect left", [](auto& g) -> auto& { return *g.Connector.Connect; }, PressOf(U::LeftButtonPressed), true},
      {"Connector.Connect left double", [](auto& g) -> auto& { return *g.Connector.Connect; }, PressOf(U::LeftButtonPressed, 2), false},
      {"Connector.Cancel right", [](auto& g) -> auto& { return *g.Connector.Cancel; }, PressOf(U::RightButtonPressed), true},
      {"Connection.Split left double", [](auto& g) -> auto& { return *g.Connection.Split; }, PressOf(U::LeftButtonPressed, 2), true},
      {"Connection.Split left double args", [](auto& g) -> auto& { return *g.Connection.Split; }, ButtonArgsOf(U::LeftButtonPressed, 2), true},
      {"Connection.Split left", [](auto& g) -> auto& { return *g.Connection.Split; }, PressOf(U::LeftButtonPressed), false},
      {"Connection.Split left release", [](auto& g) -> auto& { return *g.Connection.Split; }, ReleaseOf(U::LeftButtonReleased), false},
      {"Connection.Disconnect left+Alt", [](auto& g) -> auto& { return *g.Connection.Disconnect; }, PressOf(U::LeftButtonPressed, 1, M::Alt), true},
      {"Connection.Replace left", [](auto& g) -> auto& { return *g.Connection.Selection.Replace; }, PressOf(U::LeftButtonPressed), true},
      {"Minimap.DragViewport left", [](auto& g) -> auto& { return *g.Minimap.DragViewport; }, PressOf(U::LeftButtonPressed), true},
  };
  for (const auto& c : cases) {
    // Kept in a local so that the event outlives the Matches call that receives it by reference.
    auto event = c.event();
    // The first argument is null throughout these tests, so the outcome rests on the event alone.
    // EXPECT lets the remaining rows run after a mismatch, and the name tells which row failed.
    EXPECT_EQ(c.gesture(EditorGestures::Instance()).Matches(nullptr, *event), c.matches) << c.name;
  }
}

// These settings are plain modifier and bool values, not gestures. Entries does not list them, so
// only the table assignment in TearDown brings them back.
TEST_F(GestureTable, DefaultModifierSettings) {
  const auto& g = EditorGestures::Instance();
  EXPECT_EQ(g.Editor.PanVerticalModifier, M::None);
  EXPECT_EQ(g.Editor.PanHorizontalModifier, M::Shift);
  EXPECT_EQ(g.Editor.ZoomModifier, M::None);
  EXPECT_FALSE(g.Editor.PanWithWheel);
  EXPECT_EQ(g.GroupingNode.SwitchMovementModifier, M::Shift);
  EXPECT_EQ(g.Minimap.ZoomModifier, M::None);
}

TEST_F(GestureTable, CutIsAnUnboundKeyGesture) {
  // The entry gives out its gesture as the base type, so the cast is what proves the kind. This is
  // also why the Cut rows with mouse events above expect false.
  const auto* cut = dynamic_cast<const InputKeyGesture*>(EditorGestures::Instance().Editor.Cut->Value().get());
  // ASSERT, not EXPECT: with a null pointer the next check would dereference it.
  ASSERT_NE(cut, nullptr);
  // The outer parentheses are needed because the macro would otherwise split its arguments at the
  // comma inside the braces.
  EXPECT_EQ(cut->Gesture(), (KeyGesture{Key::None, M::None}));
}

TEST_F(GestureTable, RebindingTakesEffectAtTheNextPress) {
  // The same press is used before and after each change, so a different answer can only come from
  // the table.
  const auto press = Press(U::LeftButtonPressed, 1, M::Alt | M::Shift);
  EXPECT_FALSE(EditorGestures::Instance().Editor.Cut->Matches(nullptr, press));

  EditorGestures::Instance().Editor.Cut->SetValue(std::make_shared<MouseGesture>(MouseAction::LeftClick, M::Alt | M::Shift));
  EXPECT_TRUE(EditorGestures::Instance().Editor.Cut->Matches(nullptr, press));

  // Select holds the four references themselves, so rebinding one rebinds Select.
  auto& selection = EditorGestures::Instance().Editor.Selection;
  // Moves Append from Shift+left to Shift+middle by changing the value inside the shared
  // reference.
  selection.Append->SetValue(std::make_shared<MouseGesture>(MouseAction::MiddleClick, M::Shift));
  EXPECT_TRUE(selection.Select->Matches(nullptr, Press(U::MiddleButtonPressed, 1, M::Shift)));
  // Shift+left matched Select only through Append. Replace, Remove and Invert want no modifier,
  // Alt and Ctrl, so nothing is left to accept it.
  EXPECT_FALSE(selection.Select->Matches(nullptr, Press(U::LeftButtonPressed, 1, M::Shift)));

  // Replacing a whole group takes effect for whoever reads the table next.
  EditorGestures::Instance().Editor = MeshlyEditorGestures{};
  // The new group brings its own entry objects with default gestures, so the Alt+Shift+left
  // binding set above is no longer reached through the table.
  EXPECT_FALSE(EditorGestures::Instance().Editor.Cut->Matches(nullptr, press));
}

// With no members, All has nothing that could fail and so accepts any event, while Any has nothing
// that could succeed. Code that builds a gesture from a list that may be empty depends on this
// difference.
TEST(Gestures, EmptyAllMatchesEverythingEmptyAnyNothing) {
  const MultiGesture all(MatchMode::All, {});
  const AnyGesture any({});
  const auto press = Press(U::LeftButtonPressed);
  const auto key = KeyPress(Key::A);
  const PointerEvent move;
  // The element type is spelled out because the three addresses have different types and the list
  // could not be deduced.
  for (const RoutedEventArgs* e : std::initializer_list<const RoutedEventArgs*>{&press, &key, &move}) {
    EXPECT_TRUE(all.Matches(nullptr, *e));
    EXPECT_FALSE(any.Matches(nullptr, *e));
    EXPECT_FALSE(MultiGesture::Empty()->Matches(nullptr, *e));
    EXPECT_FALSE(InputGestureRef().Matches(nullptr, *e));
  }
  // Compares the pointers: a reference without a gesture holds the shared Empty instance rather
  // than null, so Matches can be called on it without a check.
  EXPECT_EQ(InputGestureRef().Value(), MultiGesture::Empty());
}

TEST(Gestures, AllNeedsEveryMemberAnyNeedsOne) {
  auto left = std::make_shared<MouseGesture>(MouseAction::LeftClick);
  auto escape = std::make_shared<InputKeyGesture>(Key::Escape);
  // The same gesture twice is allowed; each member is tested against the event separately.
  const MultiGesture all(MatchMode::All, {left, left});
  // Can never match: one event would have to be a left click and an Escape key press at once.
  const MultiGesture mixed(MatchMode::All, {left, escape});
  const AnyGesture any({escape, left});
  const auto press = Press(U::LeftButtonPressed);
  EXPECT_TRUE(all.Matches(nullptr, press));
  EXPECT_FALSE(mixed.Matches(nullptr, press));
  // Escape is listed first and fails here, so the match has to come from a later member.
  EXPECT_TRUE(any.Matches(nullptr, press));
  EXPECT_TRUE(any.Matches(nullptr, KeyPress(Key::Escape)));
}

TEST(Gestures, MouseActionOfEvents) {
  struct Case {
    std::string name;
    EventFactory event;
    MouseAction action;
  };
  // Presses map by button and click count: 1 gives a click, 2 a double click, and 3 gives None
  // rather than falling back to either. A raw wheel event counts as WheelClick, but the wheel
  // argument type does not.
  const std::vector<Case> cases = {
      {"left press", PressOf(U::LeftButtonPressed), MouseAction::LeftClick},
      {"left double press", PressOf(U::LeftButtonPressed, 2), MouseAction::LeftDoubleClick},
      {"left triple press", PressOf(U::LeftButtonPressed, 3), MouseAction::None},
      {"right double press", PressOf(U::RightButtonPressed, 2), MouseAction::RightDoubleClick},
      {"middle double press", PressOf(U::MiddleButtonPressed, 2), MouseAction::MiddleDoubleClick},
      {"x button press", PressOf(U::XButton1Pressed), MouseAction::None},
      {"left release", ReleaseOf(U::LeftButtonReleased), MouseAction::LeftClick},
      {"middle release", ReleaseOf(U::MiddleButtonReleased), MouseAction::MiddleClick},
      {"right release", ReleaseOf(U::RightButtonReleased), MouseAction::RightClick},
      {"button args right", ButtonArgsOf(U::RightButtonPressed), MouseAction::RightClick},
      {"button args middle double", ButtonArgsOf(U::MiddleButtonPressed, 2), MouseAction::MiddleDoubleClick},
      {"wheel", [] { return std::make_shared<PointerWheelEvent>(); }, MouseAction::WheelClick},
      {"wheel args", [] { return std::make_shared<MouseWheelEventArgs>(nullptr); }, MouseAction::None},
      {"move", [] { return std::make_shared<PointerEvent>(); }, MouseAction::None},
      {"key", KeyOf(Key::A), MouseAction::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MouseGesture::GetMouseAction(*c.event()), c.action) << c.name;
  }
}

TEST(Gestures, WheelGestureComparesModifiers) {
  const MouseGesture wheel(MouseAction::WheelClick, M::Control);
  PointerWheelEvent event;
  event.Modifiers = M::Control;
  EXPECT_TRUE(wheel.Matches(nullptr, event));
  // Control is still held, but the extra Shift makes the set differ, so the gesture must not
  // match.
  event.Modifiers = M::Control | M::Shift;
  EXPECT_FALSE(wheel.Matches(nullptr, event));
}

TEST(Gestures, KeyGesturesIgnorePointerEvents) {
  // Key::None is the awkward case: a pointer event has no key, and must not be taken for a key
  // event whose key is None.
  const InputKeyGesture none(Key::None);
  EXPECT_FALSE(none.Matches(nullptr, Press(U::LeftButtonPressed)));
  EXPECT_FALSE(none.Matches(nullptr, PointerEvent{}));
  // A real key event carrying None does match, which shows that the refusals above come from the
  // type of the event.
  EXPECT_TRUE(none.Matches(nullptr, KeyPress(Key::None)));
}

TEST(Gestures, MouseGestureRefusesActionsOutsideTheEnumeration) {
  // 7 is the highest action accepted, so 7 and 8 test both sides of the upper bound; -1 below
  // tests the lower one.
  EXPECT_NO_THROW(MouseGesture(static_cast<MouseAction>(7)));
  // A try block instead of EXPECT_THROW, because the parameter name carried by the exception is
  // checked too.
  try {
    MouseGesture gesture(static_cast<MouseAction>(8));
    // Reached only if the constructor did not throw; FAIL then also leaves the test at once.
    FAIL() << "action 8 was accepted";
  } catch (const InvalidEnumArgumentError& e) {
    EXPECT_EQ(e.ParamName(), "mouseAction");
  }
  EXPECT_THROW(MouseGesture(static_cast<MouseAction>(-1)), InvalidEnumArgumentError);
}

}  // namespace
}  // namespace quorb::canvas
