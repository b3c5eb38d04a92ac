// The editor's routed commands: definitions and class bindings, can-execute rules, effects and alignment.
#include "editor-control/ApplicationCommands.h"
#include "editor-control/CanvasTestItems.h"
#include "editor-control/CommandManager.h"
#include "editor-control/EditorCommands.h"
#include "editor-control/EditorGestures.h"
#include "editor-control/Errors.h"
#include "editor-control/MeshlyEditor.h"
#include "editor-control/TestElements.h"

#include <gtest/gtest.h>

#include <QTest>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorb::canvas {
namespace {

using testing::RecordingCommand;
using testing::TestNode;
using Alignment = EditorCommands::Alignment;

TEST(EditorCommands, DefinitionsAndClassBindings) {
  MeshlyEditor first;
  MeshlyEditor second;  // a second editor registers nothing more
  const MeshlyEditorGestures& gestures = EditorGestures::Instance().Editor;
  const struct {
    RoutedUICommand* command;
    const char* name;
    const char* text;
    const GestureRef* gesture;
  } commands[] = {
      {&EditorCommands::ZoomIn(), "ZoomIn", "Zoom in", &gestures.ZoomIn},
      {&EditorCommands::ZoomOut(), "ZoomOut", "Zoom out", &gestures.ZoomOut},
      {&EditorCommands::SelectAll(), "SelectAll", "Select all", nullptr},
      {&EditorCommands::BringIntoView(), "BringIntoView", "Bring location into view", &gestures.ResetLocation},
      {&EditorCommands::FitToScreen(), "FitToScreen", "Fit to screen", &gestures.FitToScreen},
      {&EditorCommands::Align(), "Align", "Align", nullptr},
  };
  // The bindings are compared by index below, so the table above must keep the order of
  // registration.
  const auto bindings = CommandManager::ClassCommandBindings(typeid(MeshlyEditor));
  ASSERT_EQ(bindings.size(), std::size(commands));
  for (std::size_t i = 0; i < std::size(commands); ++i) {
    const auto& c = commands[i];
    EXPECT_EQ(c.command->Name(), c.name);
    EXPECT_EQ(c.command->Text(), c.text);
    EXPECT_EQ(bindings[i]->Command(), c.command) << c.name;
    // Rows with a null gesture skip this check; Align's empty gesture list is asserted separately
    // at the end.
    if (c.gesture) {
      // The table's entry itself, so rebinding the entry rebinds the command.
      ASSERT_EQ(c.command->Gestures().size(), 1u) << c.name;
      EXPECT_EQ(c.command->Gestures().front(), *c.gesture) << c.name;
    }
  }
  // Compares addresses: both accessors return the same command object, not two commands with equal
  // names.
  EXPECT_EQ(&EditorCommands::SelectAll(), &ApplicationCommands::SelectAll());
  EXPECT_TRUE(EditorCommands::Align().Gestures().empty());
}

// The same handlers registered for a type that is not an editor neither enable nor execute anything.
class NotAnEditor : public testing::TestElement {};

TEST(EditorCommands, SenderMustBeAnEditor) {
  EditorCommands::Register(typeid(NotAnEditor));
  NotAnEditor element;
  EXPECT_FALSE(EditorCommands::FitToScreen().CanExecute({}, &element));
  EXPECT_FALSE(EditorCommands::ZoomIn().CanExecute({}, &element));
  // On an editor this text would fail to parse and throw a FormatError, so the absence of an
  // exception shows that the parameter is never read for another kind of sender.
  EXPECT_NO_THROW(EditorCommands::BringIntoView().Execute(std::string("not a point"), &element));
}

// Shared set-up for the command tests: a shown 600 × 400 editor bound to an item list and a
// selection list, with drag commands that write to one log. Tests add nodes through Add and then
// execute the routed commands with the editor, or an item in it, as the target.
class Commands : public ::testing::Test {
public:  // the case tables arrange the fixture through lambdas
  void SetUp() override {
    editor.resize(600, 400);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    editor.SetItemsSource(items);
    editor.SetSelectedItems(selected);
    editor.ItemsDragStartedCommand = dragStarted;
    editor.ItemsDragCompletedCommand = dragCompleted;
  }

  // The returned reference survives later calls, because the vector holds pointers and growing it
  // does not move the nodes. It ends when nodes is cleared.
  TestNode& Add(Point location, Size size = {20, 20}) {
    nodes.push_back(std::make_unique<TestNode>(location, size));
    items->Add(nodes.back().get());
    return *nodes.back();
  }

  bool CanExecute(RoutedCommand& command, const std::any& parameter = {}) {
    return command.CanExecute(parameter, &editor);
  }

  // Both recorders keep a pointer to this log, so it is declared before them. Sharing one log lets
  // a test check the order of the two commands and not just their counts.
  std::vector<std::string> log;
  std::shared_ptr<RecordingCommand> dragStarted = std::make_shared<RecordingCommand>("started", &log);
  std::shared_ptr<RecordingCommand> dragCompleted = std::make_shared<RecordingCommand>("completed", &log);
  // Owns the nodes that the lists and the editor refer to by raw pointer. Members are destroyed in
  // reverse order, so the editor and both lists go before the nodes do.
  std::vector<std::unique_ptr<TestNode>> nodes;
  std::shared_ptr<ObservableItemList> items = std::make_shared<ObservableItemList>();
  std::shared_ptr<ObservableItemList> selected = std::make_shared<ObservableItemList>();
  MeshlyEditor editor;
};

TEST_F(Commands, CanExecuteRules) {
  const struct {
    const char* name;
    RoutedCommand& command;
    // Receives the fixture as an argument, so the lambdas in the table need no captures.
    std::function<void(Commands&)> arrange;
    bool expected;
  } cases[] = {
      {"zoom in below the maximum", EditorCommands::ZoomIn(), [](Commands& t) { t.editor.SetViewportZoom(1.999); },
       true},
      {"zoom in at the maximum", EditorCommands::ZoomIn(), [](Commands& t) { t.editor.SetViewportZoom(2); }, false},
      {"zoom out above the minimum", EditorCommands::ZoomOut(), [](Commands&) {}, true},
      {"zoom out at the minimum", EditorCommands::ZoomOut(), [](Commands& t) { t.editor.SetViewportZoom(0.1); },
       false},
      {"select all", EditorCommands::SelectAll(), [](Commands& t) { t.Add({0, 0}); }, true},
      {"select all while selecting", EditorCommands::SelectAll(), [](Commands& t) { t.editor.SetIsSelecting(true); },
       false},
      {"select all with single selection", EditorCommands::SelectAll(),
       [](Commands& t) { t.editor.SetCanSelectMultipleItems(false); }, false},
      {"bring into view", EditorCommands::BringIntoView(), [](Commands&) {}, true},
      {"bring into view without panning", EditorCommands::BringIntoView(),
       [](Commands& t) { t.editor.SetDisablePanning(true); }, false},
      {"fit to screen without items", EditorCommands::FitToScreen(), [](Commands&) {}, false},
      {"fit to screen with an item", EditorCommands::FitToScreen(), [](Commands& t) { t.Add({0, 0}); }, true},
      {"align one item", EditorCommands::Align(),
       [](Commands& t) { t.editor.SelectItem(&t.Add({0, 0})); }, false},
      {"align two items", EditorCommands::Align(),
       [](Commands& t) {
         // Aligning needs at least two selected items; the case before this one shows that a
         // single item is refused.
         t.editor.SelectItem(&t.Add({0, 0}));
         t.editor.SelectItem(&t.Add({50, 0}));
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh editor state for every case.
    editor.SetIsSelecting(false);
    editor.SetCanSelectMultipleItems(true);
    editor.SetDisablePanning(false);
    editor.SetViewportZoom(1);
    // The selection and the item list are emptied before the nodes are destroyed, as both hold raw
    // pointers to them.
    editor.ClearSelection();
    items->Clear();
    nodes.clear();
    c.arrange(*this);
    EXPECT_EQ(CanExecute(c.command), c.expected);
  }
}

TEST_F(Commands, ZoomFitAndSelectAllEffects) {
  // One zoom step from 1.999 would pass the maximum, so the result is limited to exactly 2.
  editor.SetViewportZoom(1.999);
  EditorCommands::ZoomIn().Execute({}, &editor);
  EXPECT_EQ(editor.ViewportZoom(), 2);
  EditorCommands::ZoomIn().Execute({}, &editor);  // refused at the maximum
  EXPECT_EQ(editor.ViewportZoom(), 2);
  EditorCommands::ZoomOut().Execute({}, &editor);
  // One step is a factor of the cube root of two, so three steps halve or double the zoom. From 2
  // a single step out gives about 1.587.
  EXPECT_NEAR(editor.ViewportZoom(), 2 * std::pow(2.0, -1.0 / 3.0), 1e-9);

  TestNode& a = Add({0, 0}, {100, 50});
  TestNode& b = Add({1000, 600}, {100, 50});
  // The new containers need a layout pass before their positions and sizes can count towards the
  // extent.
  editor.ItemsHost().Arrange();
  EditorCommands::FitToScreen().Execute({}, &editor);
  EXPECT_EQ(editor.ItemsExtent(), (Rect{0, 0, 1100, 650}));
  // The width decides: 600 ÷ 1160 ≈ 0.517 is smaller than 400 ÷ 710 ≈ 0.563, and the smaller zoom
  // shows both dimensions whole.
  EXPECT_NEAR(editor.ViewportZoom(), 600.0 / 1160.0, 1e-9);  // 1100 × 650 grown by 30 on every side

  EditorCommands::SelectAll().Execute({}, &editor);
  // The order is that of the item list, and the bound selection list receives the same items.
  EXPECT_EQ(editor.Selection(), (std::vector<QObject*>{&a, &b}));
  EXPECT_EQ(selected->Items(), (std::vector<QObject*>{&a, &b}));
}

// Points and texts name the location to centre on; a missing parameter or one of another type
// falls back to the origin.
TEST_F(Commands, BringIntoViewParameters) {
  const struct {
    const char* name;
    std::any parameter;
    Point centre;
  } cases[] = {
      {"a point", Point{-40, 70}, {-40, 70}},
      {"a text", std::string("100,200"), {100, 200}},
      {"a text with blanks", std::string(" 30 , -20 "), {30, -20}},
      {"no parameter", std::any(), {0, 0}},
      {"another kind of parameter", 42, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    editor.SetViewportLocation({-250, -150});  // centre (50, 50): short moves
    ASSERT_TRUE(CanExecute(EditorCommands::BringIntoView(), c.parameter));
    EditorCommands::BringIntoView().Execute(c.parameter, &editor);
    EXPECT_TRUE(editor.IsPanning());  // animated
    // The location is final only when the animation ends, so the centre is measured after panning
    // stops, with a limit of ten seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !editor.IsPanning(); }, 10000));
    // The centre is the top-left corner plus half the viewport. For the point (-40, 70) the
    // location therefore ends at (-340, -130).
    const Point centre = editor.ViewportLocation() + ToVector(editor.ViewportSize()) / 2;
    EXPECT_NEAR(centre.X, c.centre.X, 1e-9);
    EXPECT_NEAR(centre.Y, c.centre.Y, 1e-9);
  }
  // Malformed text is an error that leaves Execute; it does not fall back to the origin as a
  // parameter of another type does.
  EXPECT_THROW(EditorCommands::BringIntoView().Execute(std::string("100;200"), &editor), FormatError);
}

// A point is exactly two numbers separated by one comma or by blanks, with optional signs,
// exponents and outer blanks. Missing, extra or empty parts and trailing characters are refused.
TEST(EditorCommandsPoint, Parse) {
  const struct {
    const char* text;
    Point point;
  } good[] = {{"100,200", {100, 200}}, {"100 200", {100, 200}}, {"-1.5, +2e3", {-1.5, 2000}}, {" 7,8 ", {7, 8}}};
  for (const auto& c : good) {
    EXPECT_EQ(EditorCommands::ParsePoint(c.text), c.point) << c.text;
  }
  for (const char* bad : {"", "100", "100,", ",100,200", "1,2,3", "a,b", "100,,200", "1x,2"}) {
    EXPECT_THROW(EditorCommands::ParsePoint(bad), FormatError) << bad;
  }
}

// Two items at (0, 0) 100 × 50 and (300, 40) 80 × 20, selected in that order.
class Align : public Commands {
protected:
  // The base set-up must come first: it binds the item and selection lists that Add and SelectItem
  // work on.
  void SetUp() override {
    Commands::SetUp();
    first = &Add({0, 0}, {100, 50});
    second = &Add({300, 40}, {80, 20});
    editor.SelectItem(first);
    editor.SelectItem(second);
  }
  // Both point into nodes, which owns the items.
  TestNode* first = nullptr;
  TestNode* second = nullptr;
};

// Edges come from the outermost item: the lowest bottom is 40 + 20 = 60, so the first item moves
// to y 60 − 50 = 10, and the rightmost edge is 300 + 80 = 380, so it moves to x 280. Middle and
// Center use the average of the items' centres, not the middle of their common bounds, which would
// be 30 and 190. Text may be a name in lower case or a number.
TEST_F(Align, EveryAlignmentWithoutAReference) {
  const struct {
    std::any parameter;
    Point first;
    Point second;
  } cases[] = {
      {Alignment::Top, {0, 0}, {300, 0}},
      {Alignment::Left, {0, 0}, {0, 40}},
      {Alignment::Bottom, {0, 10}, {300, 40}},
      {Alignment::Right, {280, 0}, {300, 40}},
      {Alignment::Middle, {0, 12.5}, {300, 27.5}},  // target (25 + 50) ÷ 2 = 37.5
      {Alignment::Center, {145, 0}, {155, 40}},     // target (50 + 340) ÷ 2 = 195
      {std::string("middle"), {0, 12.5}, {300, 27.5}},
      {std::string("5"), {145, 0}, {155, 40}},
      {std::any(), {0, 0}, {300, 0}},  // Top by default
  };
  for (const auto& c : cases) {
    // Each alignment moves the items, so both return to their starting places before the next
    // case.
    first->SetLocation({0, 0});
    second->SetLocation({300, 40});
    log.clear();
    ASSERT_TRUE(CanExecute(EditorCommands::Align(), c.parameter));
    EditorCommands::Align().Execute(c.parameter, &editor);
    EXPECT_EQ(first->Location(), c.first);
    EXPECT_EQ(second->Location(), c.second);
    // Applications write the new positions back as after a drag.
    EXPECT_EQ(log, (std::vector<std::string>{"started", "completed"}));
  }
  // The drag-started command receives an empty parameter.
  EXPECT_FALSE(dragStarted->executed.front().has_value());
}

// The reference item stays where it is and the other one moves to its edge. Bottom uses the second
// item's edge at y 60, which puts the first at y 10; Left then uses the first item's x 0.
TEST_F(Align, RaisedFromAnItemAlignsToIt) {
  // Routed from the second item up to the editor: the item is the reference.
  EditorCommands::Align().Execute(Alignment::Bottom, second);
  EXPECT_EQ(first->Location(), (Point{0, 10}));
  EXPECT_EQ(second->Location(), (Point{300, 40}));
  EditorCommands::Align().Execute(Alignment::Left, first);
  EXPECT_EQ(second->Location(), (Point{0, 40}));
}

TEST_F(Align, OutOfRangeFailsAfterTheDragStarted) {
  // Caught by hand instead of with EXPECT_THROW, because the parameter name and the message are
  // checked too.
  try {
    EditorCommands::Align().Execute(std::string("7"), &editor);
    FAIL() << "no error";
  } catch (const ArgumentOutOfRangeError& error) {
    EXPECT_EQ(error.ParamName(), "alignment");
    EXPECT_NE(std::string(error.what()).find("7"), std::string::npos);
  }
  // The number parses, so the failure comes after the started command has run; the completed
  // command does not follow and the second item has not moved.
  EXPECT_EQ(log, (std::vector<std::string>{"started"}));
  EXPECT_EQ(second->Location(), (Point{300, 40}));
  // Text that is neither a known name nor a number fails already while it is converted.
  EXPECT_THROW(EditorCommands::AlignmentOf(std::string("diagonal")), ArgumentError);
}

// A refusal skips the command but does not stop the alignment. Each command is asked once, and the
// log stays empty because it records executions only.
TEST_F(Align, RefusedDragCommandsAreSkipped) {
  dragStarted->allow = false;
  dragCompleted->allow = false;
  EditorCommands::Align().Execute(Alignment::Top, &editor);
  EXPECT_EQ(second->Location(), (Point{300, 0}));
  EXPECT_EQ(dragStarted->asked, 1);
  EXPECT_EQ(dragCompleted->asked, 1);
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace quorb::canvas
