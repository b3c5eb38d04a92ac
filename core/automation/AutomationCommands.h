// The 36 command records of the automation script, one per kind of step, with their fields in declaration
// order. Optional fields are absent where the step did not give them; the readers fill them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/automation/AutomationCommand.h"
#include "core/automation/AutomationEnums.h"
#include "core/automation/ScriptValue.h"
#include "core/automation/SelectorTemplate.h"

namespace quorb::automation {

// Shows the pattern the other records follow. CommandRecord builds printing, hashing, equality and
// copying from the constants and Fields(), so a new field has to be added to kFieldNames, the
// members, the constructor and Fields(). One left out of Fields() would be missing from equality
// and the hash without any error.
struct AttachCommand final : CommandRecord<AttachCommand> {
  static constexpr std::string_view kTypeName = "AttachCommand";
  static constexpr std::string_view kVerb = "attach";
  // ToString pairs kFieldNames[i] with element i of Fields(), so the two lists need the same
  // length and order.
  static constexpr std::array<std::string_view, 1> kFieldNames{"Target"};
  ScriptValue Target;
  // The constructor does not take the script line; Line stays 0 until WithLine makes a copy that
  // carries it.
  explicit AttachCommand(ScriptValue target) : Target(std::move(target)) {}
  // std::tie holds references to this record's members, so the tuple must not outlive the record.
  auto Fields() const { return std::tie(Target); }
};

// With no fields of its own, two of these are equal exactly when their Line values match.
struct FocusMainCommand final : CommandRecord<FocusMainCommand> {
  static constexpr std::string_view kTypeName = "FocusMainCommand";
  // FocusWindowCommand has the same verb word, so code that must tell the two apart needs the
  // record type or TypeName(), not Verb().
  static constexpr std::string_view kVerb = "focus";
  // The empty array matches the empty tuple below; ToString's fold then expands to nothing, and
  // only Line and Verb are printed.
  static constexpr std::array<std::string_view, 0> kFieldNames{};
  FocusMainCommand() = default;
  auto Fields() const { return std::tie(); }
};

// Being final matters to CommandRecord: WithLine copies exactly this type and EqualsSameType casts
// to it, so a further derived type would lose its own members in both.
struct FocusWindowCommand final : CommandRecord<FocusWindowCommand> {
  static constexpr std::string_view kTypeName = "FocusWindowCommand";
  static constexpr std::string_view kVerb = "focus";
  static constexpr std::array<std::string_view, 1> kFieldNames{"TitleSubstring"};
  ScriptValue TitleSubstring;
  explicit FocusWindowCommand(ScriptValue titleSubstring) : TitleSubstring(std::move(titleSubstring)) {}
  auto Fields() const { return std::tie(TitleSubstring); }
};

// The title is required and the timeout is not, which the constructor expresses through its
// parameter types.
struct WaitWindowCommand final : CommandRecord<WaitWindowCommand> {
  static constexpr std::string_view kTypeName = "WaitWindowCommand";
  static constexpr std::string_view kVerb = "waitWindow";
  static constexpr std::array<std::string_view, 2> kFieldNames{"TitleSubstring", "TimeoutMs"};
  ScriptValue TitleSubstring;
  // Empty when the step named no timeout; no default is filled in here. An empty optional differs
  // from one that holds a value, so a step that spells out a timeout is not equal to one that
  // omits it.
  std::optional<ScriptValue> TimeoutMs;
  WaitWindowCommand(ScriptValue titleSubstring, std::optional<ScriptValue> timeoutMs)
      : TitleSubstring(std::move(titleSubstring)), TimeoutMs(std::move(timeoutMs)) {}
  auto Fields() const { return std::tie(TitleSubstring, TimeoutMs); }
};

// DragToCommand and MoveWindowCommand have the same field names and types. Equality still
// separates them by typeid, and Hash starts from kTypeName so that their seeds differ.
struct MoveCommand final : CommandRecord<MoveCommand> {
  static constexpr std::string_view kTypeName = "MoveCommand";
  static constexpr std::string_view kVerb = "move";
  static constexpr std::array<std::string_view, 2> kFieldNames{"X", "Y"};
  ScriptValue X;
  ScriptValue Y;
  // Both parameters have one type, so arguments in the wrong order would compile. Taking them by
  // value and moving spares a copy when the caller passes temporaries.
  MoveCommand(ScriptValue x, ScriptValue y) : X(std::move(x)), Y(std::move(y)) {}
  auto Fields() const { return std::tie(X, Y); }
};

// A separate record from MoveCommand, with its own field names, so the printed text shows which of
// the two forms a step used.
struct MoveRelCommand final : CommandRecord<MoveRelCommand> {
  static constexpr std::string_view kTypeName = "MoveRelCommand";
  static constexpr std::string_view kVerb = "moveRel";
  static constexpr std::array<std::string_view, 2> kFieldNames{"Dx", "Dy"};
  ScriptValue Dx;
  ScriptValue Dy;
  MoveRelCommand(ScriptValue dx, ScriptValue dy) : Dx(std::move(dx)), Dy(std::move(dy)) {}
  auto Fields() const { return std::tie(Dx, Dy); }
};

// The kind is an enum instead of a ScriptValue, so it has to be decided before the record can be
// built.
struct ClickCommand final : CommandRecord<ClickCommand> {
  static constexpr std::string_view kTypeName = "ClickCommand";
  static constexpr std::string_view kVerb = "click";
  static constexpr std::array<std::string_view, 1> kFieldNames{"Kind"};
  // A field's type must be accepted by RecordPrinter::Member, by HashCombine and by ==, since
  // CommandRecord applies all three to each element of Fields().
  ClickKind Kind;
  explicit ClickCommand(ClickKind kind) : Kind(kind) {}
  auto Fields() const { return std::tie(Kind); }
};

// Holds the same two fields as MoveCommand and nothing about a starting point or a mouse button.
struct DragToCommand final : CommandRecord<DragToCommand> {
  static constexpr std::string_view kTypeName = "DragToCommand";
  static constexpr std::string_view kVerb = "dragTo";
  static constexpr std::array<std::string_view, 2> kFieldNames{"X", "Y"};
  ScriptValue X;
  ScriptValue Y;
  DragToCommand(ScriptValue x, ScriptValue y) : X(std::move(x)), Y(std::move(y)) {}
  auto Fields() const { return std::tie(X, Y); }
};

// `Lines` is the step's own argument; the inherited `Line` is the place of the step in the script.
// Both appear in the printed record.
struct ScrollCommand final : CommandRecord<ScrollCommand> {
  static constexpr std::string_view kTypeName = "ScrollCommand";
  static constexpr std::string_view kVerb = "scroll";
  static constexpr std::array<std::string_view, 1> kFieldNames{"Lines"};
  // Kept as a ScriptValue, so this record checks neither sign nor range.
  ScriptValue Lines;
  explicit ScrollCommand(ScriptValue lines) : Lines(std::move(lines)) {}
  auto Fields() const { return std::tie(Lines); }
};

// The counterpart of ClickCommand that names its element; the same ClickKind says which click is
// meant.
struct ClickElementCommand final : CommandRecord<ClickElementCommand> {
  static constexpr std::string_view kTypeName = "ClickElementCommand";
  static constexpr std::string_view kVerb = "clickElement";
  static constexpr std::array<std::string_view, 2> kFieldNames{"Selector", "Kind"};
  SelectorTemplate Selector;
  ClickKind Kind;
  ClickElementCommand(SelectorTemplate selector, ClickKind kind) : Selector(std::move(selector)), Kind(kind) {}
  auto Fields() const { return std::tie(Selector, Kind); }
};

// The selector is the whole argument. Several records below have this shape too and differ only in
// type name and verb.
struct HoverCommand final : CommandRecord<HoverCommand> {
  static constexpr std::string_view kTypeName = "HoverCommand";
  static constexpr std::string_view kVerb = "hover";
  static constexpr std::array<std::string_view, 1> kFieldNames{"Selector"};
  SelectorTemplate Selector;
  explicit HoverCommand(SelectorTemplate selector) : Selector(std::move(selector)) {}
  auto Fields() const { return std::tie(Selector); }
};

// Only the selector and the state must be given. The constructor accepts any mix of the optional
// fields, so whoever builds the record decides which combinations are valid.
struct WaitElementCommand final : CommandRecord<WaitElementCommand> {
  static constexpr std::string_view kTypeName = "WaitElementCommand";
  static constexpr std::string_view kVerb = "waitElement";
  // The order here repeats the tie in Fields(): "State" is at index 2 and State is the third
  // reference. Swapping two entries in just one of the lists would still compile but print values
  // under the wrong names.
  static constexpr std::array<std::string_view, 6> kFieldNames{"Selector", "TimeoutMs", "State",
                                                               "Property", "Op",        "CompareTo"};
  SelectorTemplate Selector;
  std::optional<ScriptValue> TimeoutMs;
  WaitState State;
  std::optional<ElementProperty> Property;
  std::optional<std::string> Op;
  std::optional<ScriptValue> CompareTo;
  // timeoutMs and compareTo share a type, so exchanging them by mistake would compile; check the
  // positions at each call.
  WaitElementCommand(SelectorTemplate selector, std::optional<ScriptValue> timeoutMs, WaitState state,
                     std::optional<ElementProperty> property, std::optional<std::string> op,
                     std::optional<ScriptValue> compareTo)
      : Selector(std::move(selector)),
        TimeoutMs(std::move(timeoutMs)),
        State(state),
        Property(std::move(property)),
        Op(std::move(op)),
        CompareTo(std::move(compareTo)) {}
  auto Fields() const { return std::tie(Selector, TimeoutMs, State, Property, Op, CompareTo); }
};

// Same shape as SetClipboardCommand; only the record type tells whether the text is to be typed or
// put on the clipboard.
struct TypeCommand final : CommandRecord<TypeCommand> {
  static constexpr std::string_view kTypeName = "TypeCommand";
  static constexpr std::string_view kVerb = "type";
  static constexpr std::array<std::string_view, 1> kFieldNames{"Text"};
  ScriptValue Text;
  explicit TypeCommand(ScriptValue text) : Text(std::move(text)) {}
  auto Fields() const { return std::tie(Text); }
};

// The chord stays one unsplit value; this record does not check that it names real keys.
struct KeysCommand final : CommandRecord<KeysCommand> {
  static constexpr std::string_view kTypeName = "KeysCommand";
  static constexpr std::string_view kVerb = "keys";
  static constexpr std::array<std::string_view, 1> kFieldNames{"Chord"};
  ScriptValue Chord;
  explicit KeysCommand(ScriptValue chord) : Chord(std::move(chord)) {}
  auto Fields() const { return std::tie(Chord); }
};

// Press and release are separate records, and nothing here ties a keyDown to a later keyUp.
struct KeyDownCommand final : CommandRecord<KeyDownCommand> {
  static constexpr std::string_view kTypeName = "KeyDownCommand";
  static constexpr std::string_view kVerb = "keyDown";
  static constexpr std::array<std::string_view, 1> kFieldNames{"Key"};
  ScriptValue Key;
  explicit KeyDownCommand(ScriptValue key) : Key(std::move(key)) {}
  auto Fields() const { return std::tie(Key); }
};

// Mirrors KeyDownCommand field for field; with the same key and line the two are still unequal
// because their types differ.
struct KeyUpCommand final : CommandRecord<KeyUpCommand> {
  static constexpr std::string_view kTypeName = "KeyUpCommand";
  static constexpr std::string_view kVerb = "keyUp";
  static constexpr std::array<std::string_view, 1> kFieldNames{"Key"};
  ScriptValue Key;
  explicit KeyUpCommand(ScriptValue key) : Key(std::move(key)) {}
  auto Fields() const { return std::tie(Key); }
};

// Shares its field names with MoveCommand, so the verb and type name are what set a window move
// apart in printed text.
struct MoveWindowCommand final : CommandRecord<MoveWindowCommand> {
  static constexpr std::string_view kTypeName = "MoveWindowCommand";
  static constexpr std::string_view kVerb = "moveWindow";
  static constexpr std::array<std::string_view, 2> kFieldNames{"X", "Y"};
  ScriptValue X;
  ScriptValue Y;
  MoveWindowCommand(ScriptValue x, ScriptValue y) : X(std::move(x)), Y(std::move(y)) {}
  auto Fields() const { return std::tie(X, Y); }
};

// Both parameters are ScriptValues, so the compiler cannot catch a swapped pair.
struct ResizeWindowCommand final : CommandRecord<ResizeWindowCommand> {
  static constexpr std::string_view kTypeName = "ResizeWindowCommand";
  static constexpr std::string_view kVerb = "resizeWindow";
  static constexpr std::array<std::string_view, 2> kFieldNames{"W", "H"};
  ScriptValue W;
  ScriptValue H;
  ResizeWindowCommand(ScriptValue w, ScriptValue h) : W(std::move(w)), H(std::move(h)) {}
  auto Fields() const { return std::tie(W, H); }
};

// The one record here without kVerb. The `requires` test in CommandRecord::Verb fails for it and
// ComputedVerb is called instead, which lets four verb words share one type. Adding a kVerb would
// give all four states the same word.
struct WindowStateCommand final : CommandRecord<WindowStateCommand> {
  static constexpr std::string_view kTypeName = "WindowStateCommand";
  static constexpr std::array<std::string_view, 1> kFieldNames{"State"};
  // The verb derives from this field alone, so comparing and hashing State covers the verb as
  // well.
  WindowStateKind State;
  explicit WindowStateCommand(WindowStateKind state) : State(state) {}
  // The state's member name: "minimize", "maximize", "restore" or "closeWindow". Thread-safe.
  std::string_view ComputedVerb() const noexcept { return NameOf(State); }
  auto Fields() const { return std::tie(State); }
};

// Writes in the opposite direction to GetClipboardCommand: this one carries the text itself, that
// one a destination.
struct SetClipboardCommand final : CommandRecord<SetClipboardCommand> {
  static constexpr std::string_view kTypeName = "SetClipboardCommand";
  static constexpr std::string_view kVerb = "setClipboard";
  static constexpr std::array<std::string_view, 1> kFieldNames{"Text"};
  ScriptValue Text;
  explicit SetClipboardCommand(ScriptValue text) : Text(std::move(text)) {}
  auto Fields() const { return std::tie(Text); }
};

struct GetClipboardCommand final : CommandRecord<GetClipboardCommand> {
  static constexpr std::string_view kTypeName = "GetClipboardCommand";
  static constexpr std::string_view kVerb = "getClipboard";
  static constexpr std::array<std::string_view, 1> kFieldNames{"Into"};
  // A plain string, not a ScriptValue as in most argument fields; it is stored as given, and an
  // empty one is not rejected here.
  std::string Into;
  explicit GetClipboardCommand(std::string into) : Into(std::move(into)) {}
  auto Fields() const { return std::tie(Into); }
};

// Property is mandatory here, while WaitElementCommand and AssertCommand leave it optional. All
// three constructor arguments must therefore be known when the step is parsed.
struct ReadCommand final : CommandRecord<ReadCommand> {
  static constexpr std::string_view kTypeName = "ReadCommand";
  static constexpr std::string_view kVerb = "read";
  static constexpr std::array<std::string_view, 3> kFieldNames{"Selector", "Property", "Into"};
  SelectorTemplate Selector;
  ElementProperty Property;
  std::string Into;
  ReadCommand(SelectorTemplate selector, ElementProperty property, std::string into)
      : Selector(std::move(selector)), Property(property), Into(std::move(into)) {}
  auto Fields() const { return std::tie(Selector, Property, Into); }
};

// Needs no selector and records only where the title goes, so the step itself does not say which
// window is meant.
struct WindowTitleCommand final : CommandRecord<WindowTitleCommand> {
  static constexpr std::string_view kTypeName = "WindowTitleCommand";
  static constexpr std::string_view kVerb = "windowTitle";
  static constexpr std::array<std::string_view, 1> kFieldNames{"Into"};
  std::string Into;
  explicit WindowTitleCommand(std::string into) : Into(std::move(into)) {}
  auto Fields() const { return std::tie(Into); }
};

// One destination string is held for the position; how the coordinates are laid out under it is
// not decided in this record.
struct MousePosCommand final : CommandRecord<MousePosCommand> {
  static constexpr std::string_view kTypeName = "MousePosCommand";
  static constexpr std::string_view kVerb = "mousePos";
  static constexpr std::array<std::string_view, 1> kFieldNames{"Into"};
  std::string Into;
  explicit MousePosCommand(std::string into) : Into(std::move(into)) {}
  auto Fields() const { return std::tie(Into); }
};

// The field name is fixed text while the value is a ScriptValue, so only the value can take
// whatever forms ScriptValue allows.
struct OutputCommand final : CommandRecord<OutputCommand> {
  static constexpr std::string_view kTypeName = "OutputCommand";
  static constexpr std::string_view kVerb = "output";
  static constexpr std::array<std::string_view, 2> kFieldNames{"Field", "Value"};
  std::string Field;
  // Inside this struct the name Value means this member and hides the payload class quorb::Value.
  ScriptValue Value;
  OutputCommand(std::string field, ScriptValue value) : Field(std::move(field)), Value(std::move(value)) {}
  auto Fields() const { return std::tie(Field, Value); }
};

// Every field is optional, so the type itself permits even an assert with nothing set; the code
// that builds it must enforce which fields belong together. Fields left empty still take part in
// equality, the hash and the printed text.
struct AssertCommand final : CommandRecord<AssertCommand> {
  static constexpr std::string_view kTypeName = "AssertCommand";
  static constexpr std::string_view kVerb = "assert";
  static constexpr std::array<std::string_view, 5> kFieldNames{"Selector", "Property", "Value", "Op", "CompareTo"};
  std::optional<SelectorTemplate> Selector;
  std::optional<ElementProperty> Property;
  std::optional<ScriptValue> Value;
  std::optional<std::string> Op;
  std::optional<ScriptValue> CompareTo;
  // value and compareTo have the same type and stand two places apart, so a mix-up compiles and
  // would exchange the two sides of the check.
  AssertCommand(std::optional<SelectorTemplate> selector, std::optional<ElementProperty> property,
                std::optional<ScriptValue> value, std::optional<std::string> op, std::optional<ScriptValue> compareTo)
      : Selector(std::move(selector)),
        Property(std::move(property)),
        Value(std::move(value)),
        Op(std::move(op)),
        CompareTo(std::move(compareTo)) {}
  auto Fields() const { return std::tie(Selector, Property, Value, Op, CompareTo); }
};

// Its verb is focusElement, distinct from the plain "focus" that the main-window and title records
// share.
struct FocusElementCommand final : CommandRecord<FocusElementCommand> {
  static constexpr std::string_view kTypeName = "FocusElementCommand";
  static constexpr std::string_view kVerb = "focusElement";
  static constexpr std::array<std::string_view, 1> kFieldNames{"Selector"};
  SelectorTemplate Selector;
  explicit FocusElementCommand(SelectorTemplate selector) : Selector(std::move(selector)) {}
  auto Fields() const { return std::tie(Selector); }
};

// The value is required; emptying an element has its own record, ClearValueCommand, and needs no
// empty value here.
struct SetValueCommand final : CommandRecord<SetValueCommand> {
  static constexpr std::string_view kTypeName = "SetValueCommand";
  static constexpr std::string_view kVerb = "setValue";
  static constexpr std::array<std::string_view, 2> kFieldNames{"Selector", "Value"};
  SelectorTemplate Selector;
  ScriptValue Value;
  SetValueCommand(SelectorTemplate selector, ScriptValue value)
      : Selector(std::move(selector)), Value(std::move(value)) {}
  auto Fields() const { return std::tie(Selector, Value); }
};

// Carries no value, so it never equals a SetValueCommand, whatever value that one holds.
struct ClearValueCommand final : CommandRecord<ClearValueCommand> {
  static constexpr std::string_view kTypeName = "ClearValueCommand";
  static constexpr std::string_view kVerb = "clearValue";
  static constexpr std::array<std::string_view, 1> kFieldNames{"Selector"};
  SelectorTemplate Selector;
  explicit ClearValueCommand(SelectorTemplate selector) : Selector(std::move(selector)) {}
  auto Fields() const { return std::tie(Selector); }
};

// Names an element and no action details, unlike ClickElementCommand, which also needs a
// ClickKind.
struct InvokeCommand final : CommandRecord<InvokeCommand> {
  static constexpr std::string_view kTypeName = "InvokeCommand";
  static constexpr std::string_view kVerb = "invoke";
  static constexpr std::array<std::string_view, 1> kFieldNames{"Selector"};
  SelectorTemplate Selector;
  explicit InvokeCommand(SelectorTemplate selector) : Selector(std::move(selector)) {}
  auto Fields() const { return std::tie(Selector); }
};

// The wanted state is always present, so a step that leaves it out must be given one before the
// record is built.
struct ToggleCommand final : CommandRecord<ToggleCommand> {
  static constexpr std::string_view kTypeName = "ToggleCommand";
  static constexpr std::string_view kVerb = "toggle";
  static constexpr std::array<std::string_view, 2> kFieldNames{"Selector", "State"};
  SelectorTemplate Selector;
  // WaitElementCommand and WindowStateCommand also have a field called State, each with its own
  // enum type, so the values are not interchangeable.
  ToggleTarget State;
  ToggleCommand(SelectorTemplate selector, ToggleTarget state) : Selector(std::move(selector)), State(state) {}
  auto Fields() const { return std::tie(Selector, State); }
};

// Takes the element to select directly; there is no separate field for a container or an index.
struct SelectCommand final : CommandRecord<SelectCommand> {
  static constexpr std::string_view kTypeName = "SelectCommand";
  static constexpr std::string_view kVerb = "select";
  static constexpr std::array<std::string_view, 1> kFieldNames{"Selector"};
  SelectorTemplate Selector;
  explicit SelectCommand(SelectorTemplate selector) : Selector(std::move(selector)) {}
  auto Fields() const { return std::tie(Selector); }
};

// Expanding and collapsing are two types with fixed verbs, not one type with a state field as in
// ToggleCommand.
struct ExpandCommand final : CommandRecord<ExpandCommand> {
  static constexpr std::string_view kTypeName = "ExpandCommand";
  static constexpr std::string_view kVerb = "expand";
  static constexpr std::array<std::string_view, 1> kFieldNames{"Selector"};
  SelectorTemplate Selector;
  explicit ExpandCommand(SelectorTemplate selector) : Selector(std::move(selector)) {}
  auto Fields() const { return std::tie(Selector); }
};

// Differs from ExpandCommand only in its constants, so a change to the fields of one usually has
// to be repeated in the other.
struct CollapseCommand final : CommandRecord<CollapseCommand> {
  static constexpr std::string_view kTypeName = "CollapseCommand";
  static constexpr std::string_view kVerb = "collapse";
  static constexpr std::array<std::string_view, 1> kFieldNames{"Selector"};
  SelectorTemplate Selector;
  explicit CollapseCommand(SelectorTemplate selector) : Selector(std::move(selector)) {}
  auto Fields() const { return std::tie(Selector); }
};

// Aims at an element by selector, whereas ScrollCommand holds an amount and no element.
struct ScrollIntoViewCommand final : CommandRecord<ScrollIntoViewCommand> {
  static constexpr std::string_view kTypeName = "ScrollIntoViewCommand";
  static constexpr std::string_view kVerb = "scrollIntoView";
  static constexpr std::array<std::string_view, 1> kFieldNames{"Selector"};
  SelectorTemplate Selector;
  explicit ScrollIntoViewCommand(SelectorTemplate selector) : Selector(std::move(selector)) {}
  auto Fields() const { return std::tie(Selector); }
};

// An unconditional wait: it has no selector, title or state, unlike WaitWindowCommand and
// WaitElementCommand.
struct WaitCommand final : CommandRecord<WaitCommand> {
  static constexpr std::string_view kTypeName = "WaitCommand";
  static constexpr std::string_view kVerb = "wait";
  static constexpr std::array<std::string_view, 1> kFieldNames{"Milliseconds"};
  // The unit is in the name only. The value is stored unconverted, so a negative or non-numeric
  // one is not caught here.
  ScriptValue Milliseconds;
  explicit WaitCommand(ScriptValue milliseconds) : Milliseconds(std::move(milliseconds)) {}
  auto Fields() const { return std::tie(Milliseconds); }
};

}  // namespace quorb::automation
