// The verb table, its argument readers and the reference text.
#include "core/automation/AutomationVerbs.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "core/automation/AutomationOperators.h"
#include "core/automation/RecordText.h"
#include "core/automation/ScriptPatterns.h"
#include "core/automation/ScriptTemplate.h"
#include "core/common/UnicodeText.h"

namespace quorb::automation {
namespace {

// Being [[noreturn]], it lets the value-returning parsers below end in a failure without a dummy
// return. In a parse, the failure becomes a diagnostic at the line of the step.
[[noreturn]] void Raise(std::string message) { AutomationArg::Fail(std::move(message)); }

bool IsTemplated(std::string_view text) { return ScriptTemplate::IsTemplated(text); }

// An optionally signed run of ASCII digits within the 32-bit range, nothing else.
std::optional<std::int32_t> StrictInt32(std::string_view text, bool allowSign) {
  std::size_t i = 0;
  bool negative = false;
  // With allowSign false a sign is left in place and then refused by the digit test, so "+5" and
  // "-5" both fail.
  if (allowSign && !text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  // Catches the empty text and a sign with no digits after it.
  if (i == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    // Tested after every digit, so the 64-bit value cannot overflow however long the text is. The
    // bound is one above the positive maximum because "-2147483648" must get through.
    if (value > std::int64_t{2147483648}) return std::nullopt;
  }
  if (negative) value = -value;
  // Refuses the one positive value that the loop lets pass: "2147483648" fails here, while the
  // same digits with a minus sign are accepted.
  if (value > 2147483647) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// Lower case for comparing with the ASCII words of the language: ASCII letters, and the two other characters
// whose lower case is ASCII (U+0130 → i, U+212A → k); any other character stays and can never match.
std::string LowerForWords(std::string_view text) {
  std::string lowered;
  // A replacement is never longer than the character it stands for, so the input's size is enough.
  lowered.reserve(text.size());
  for (std::size_t offset = 0; offset < text.size();) {
    const Utf8Sequence sequence = DecodeUtf8(text, offset);
    const char32_t c = sequence.codePoint;
    if (c >= U'A' && c <= U'Z') {
      lowered.push_back(static_cast<char>(c - U'A' + U'a'));
    } else if (sequence.valid && c == U'\u0130') {
      lowered.push_back('i');
    } else if (sequence.valid && c == U'\u212A') {
      lowered.push_back('k');
    } else {
      // Bytes are copied as they stand, malformed ones included, so foreign text cannot turn into
      // a word of the language by being altered here.
      lowered.append(text.substr(offset, sequence.length));
    }
    offset += sequence.length;
  }
  return lowered;
}

// Simple case folding for comparing with the ASCII verb names: ASCII letters, U+017F → s and U+212A → k (the
// only other characters that fold to ASCII); any other character stays and can never match.
std::string FoldForNames(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  for (std::size_t offset = 0; offset < text.size();) {
    const Utf8Sequence sequence = DecodeUtf8(text, offset);
    const char32_t c = sequence.codePoint;
    if (c >= U'A' && c <= U'Z') {
      folded.push_back(static_cast<char>(c - U'A' + U'a'));
    } else if (sequence.valid && c == U'\u017F') {
      folded.push_back('s');
    } else if (sequence.valid && c == U'\u212A') {
      folded.push_back('k');
    } else {
      folded.append(text.substr(offset, sequence.length));
    }
    offset += sequence.length;
  }
  return folded;
}

// The operator keys of a mapping argument, in document order.
std::vector<std::string> OperatorKeys(const AutomationArg& arg) {
  // More than one key may come back; ParseAssert and ParseWaitElement use the count to refuse a
  // second operator.
  std::vector<std::string> ops;
  for (std::string& name : arg.FieldNames()) {
    if (AutomationOperators::IsOperator(name)) ops.push_back(std::move(name));
  }
  return ops;
}

// The comparand of `op`: the value under the operator's key when the operator takes one.
std::optional<ScriptValue> Comparand(const AutomationArg& arg, const std::optional<std::string>& op) {
  // Without an operator, or with one that takes no comparand, the result is absent and the value
  // under the operator's key is not looked at. Otherwise the key must have a value, and its
  // template syntax is checked by Val.
  if (!op || !AutomationOperators::TakesComparand(*op)) return std::nullopt;
  return AutomationVerbs::Val(arg.RequireField(*op));
}

// Builds the command as a shared const object, so holders can share it but not change it. The
// fields are passed on in the order given, which must be the order T takes them in.
template <class T>
AutomationCommandPtr Make(auto&&... fields) {
  return std::make_shared<const T>(std::forward<decltype(fields)>(fields)...);
}

// --- parse functions, one per row -------------------------------------------------------------------------

template <class T>
AutomationCommandPtr ParseSingleValue(const AutomationArg& arg) {
  // The text is kept as written: for `wait: 500` the command holds "500", not a number.
  return Make<T>(AutomationVerbs::Val(arg.Scalar()));
}

// Both fields must be present, and each must be an integer or a template. `first` and `second` are
// the key names and also fix the order of the command's two values.
template <class T>
AutomationCommandPtr ParsePoint(const AutomationArg& arg, std::string_view first, std::string_view second) {
  arg.RequireFields({first, second});
  // The fields are read into locals because the evaluation order of function arguments is
  // unspecified; this way a step with two bad fields reports the first one.
  ScriptValue a = AutomationVerbs::Int(arg, first);
  ScriptValue b = AutomationVerbs::Int(arg, second);
  return Make<T>(std::move(a), std::move(b));
}

// Binds the key names, which leaves a function with the single-argument signature that a row of
// the table stores.
template <class T>
AutomationCommandPtr ParseXY(const AutomationArg& arg) {
  return ParsePoint<T>(arg, "x", "y");
}

template <class T>
AutomationCommandPtr ParseSelectorOnly(const AutomationArg& arg) {
  // The field check is for the mapping form only. `hover: "#save"` has no fields and goes straight
  // to ParseSelectorTemplate, which also refuses a step without a selector.
  if (arg.Node != nullptr && arg.Node->IsMapping()) arg.RequireFields({"selector"});
  return Make<T>(AutomationVerbs::ParseSelectorTemplate(arg));
}

template <class T>
AutomationCommandPtr ParseInto(const AutomationArg& arg) {
  arg.RequireFields({"into"});
  return Make<T>(AutomationVerbs::VarName(arg.RequireField("into")));
}

// The state is a template argument because a row holds a plain function pointer, with no place for
// extra data; each of the four window verbs thus gets a function of its own.
template <WindowStateKind State>
AutomationCommandPtr ParseWindowState(const AutomationArg& arg) {
  arg.RequireNone();
  return Make<WindowStateCommand>(State);
}

AutomationCommandPtr ParseFocus(const AutomationArg& arg) {
  // A blank scalar counts as no argument, so `focus` and `focus: ""` both mean the main window. A
  // title such as "${t}" is not blank and selects the window form.
  if (arg.Node == nullptr || (arg.Node->IsScalar() && IsBlank(arg.Node->text))) return Make<FocusMainCommand>();
  return Make<FocusWindowCommand>(AutomationVerbs::Val(arg.Scalar()));
}

AutomationCommandPtr ParseWaitWindow(const AutomationArg& arg) {
  // The list names the permitted fields, not the required ones: timeout may be missing, and title
  // is demanded by RequireField on the next line.
  arg.RequireFields({"title", "timeout"});
  std::string title = arg.RequireField("title");
  // A templated title is let through because its final text is not known while parsing.
  if (!IsTemplated(title) && IsBlank(title)) Raise("waitWindow title must be non-empty");
  ScriptValue titleValue = AutomationVerbs::Val(std::move(title));
  return Make<WaitWindowCommand>(std::move(titleValue), AutomationVerbs::OptionalTimeout(arg.Field("timeout")));
}

AutomationCommandPtr ParseMoveRel(const AutomationArg& arg) { return ParsePoint<MoveRelCommand>(arg, "dx", "dy"); }

AutomationCommandPtr ParseResizeWindow(const AutomationArg& arg) {
  return ParsePoint<ResizeWindowCommand>(arg, "w", "h");
}

AutomationCommandPtr ParseClick(const AutomationArg& arg) {
  // A bare `click` has no node to read a scalar from, so the default is chosen before Scalar() is
  // called.
  if (arg.Node == nullptr) return Make<ClickCommand>(ClickKind::Left);
  return Make<ClickCommand>(AutomationVerbs::ClickButton(arg.Scalar()));
}

// Accepts a scalar selector, which always means a left click, or a mapping. In the mapping an
// absent button also gives Left, through ClickButton: `{ selector: "#save" }` and "#save" produce
// the same click.
AutomationCommandPtr ParseClickElement(const AutomationArg& arg) {
  if (arg.Node != nullptr && arg.Node->IsScalar()) {
    return Make<ClickElementCommand>(AutomationVerbs::SelectorScalar(arg.Scalar()), ClickKind::Left);
  }
  arg.RequireFields({"selector", "button"});
  SelectorTemplate selector = AutomationVerbs::ParseSelectorTemplate(arg);
  return Make<ClickElementCommand>(std::move(selector), AutomationVerbs::ClickButton(arg.Field("button")));
}

AutomationCommandPtr ParseSetValue(const AutomationArg& arg) {
  arg.RequireFields({"selector", "value"});
  // The selector is parsed in a statement of its own so that its faults are reported ahead of
  // those of the value.
  SelectorTemplate selector = AutomationVerbs::ParseSelectorTemplate(arg);
  return Make<SetValueCommand>(std::move(selector), AutomationVerbs::Val(arg.RequireField("value")));
}

AutomationCommandPtr ParseToggle(const AutomationArg& arg) {
  if (arg.Node != nullptr && arg.Node->IsScalar()) {
    // The short form flips the control. The mapping form has no such default: RequireField insists
    // on a state there.
    return Make<ToggleCommand>(AutomationVerbs::SelectorScalar(arg.Scalar()), ToggleTarget::Toggle);
  }
  arg.RequireFields({"selector", "state"});
  SelectorTemplate selector = AutomationVerbs::ParseSelectorTemplate(arg);
  return Make<ToggleCommand>(std::move(selector), AutomationVerbs::ParseToggleState(arg.RequireField("state")));
}

AutomationCommandPtr ParseRead(const AutomationArg& arg) {
  arg.RequireFields({"selector", "property", "into"});
  SelectorTemplate selector = AutomationVerbs::ParseSelectorTemplate(arg);
  // Without a property the text is read. The selector, the property and the variable name are
  // checked in that order, and the first fault ends the step.
  const ElementProperty property = AutomationVerbs::ParseProperty(arg.Field("property").value_or("text"));
  return Make<ReadCommand>(std::move(selector), property, AutomationVerbs::VarName(arg.RequireField("into")));
}

AutomationCommandPtr ParseOutput(const AutomationArg& arg) {
  arg.RequireFields({"field", "value"});
  std::string field = AutomationVerbs::FieldName(arg.RequireField("field"));
  return Make<OutputCommand>(std::move(field), AutomationVerbs::Val(arg.RequireField("value")));
}

// One row of the compile-time table. The views refer to string literals; Tables copies them into
// AutomationVerb records, which own their strings.
struct VerbRow {
  std::string_view Name;
  std::string_view Syntax;
  std::string_view Summary;
  std::string_view Example;
  AutomationParseFunction Parse;
};

// The vocabulary, in the order the reference lists it.
constexpr VerbRow kRows[] = {
    {"attach", "attach: \"<name>|<pid>\"", "Select the target process by name or PID.", "attach: \"notepad\"",
     &ParseSingleValue<AttachCommand>},
    {"focus", "focus  |  focus: \"<titleSub>\"",
     "Foreground the target window (or one whose title contains the text).", "focus: \"Untitled - Notepad\"",
     &ParseFocus},
    {"waitWindow", "waitWindow: { title, [timeout] }", "Poll until a window title contains the text, else fail.",
     "waitWindow: { title: \"Notepad\", timeout: 5000 }", &ParseWaitWindow},
    {"move", "move: { x, y }", "Move the mouse to absolute screen pixels.", "move: { x: 400, y: 300 }",
     &ParseXY<MoveCommand>},
    {"moveRel", "moveRel: { dx, dy }", "Move the mouse by a signed pixel delta.", "moveRel: { dx: 10, dy: -5 }",
     &ParseMoveRel},
    {"click", "click  |  click: left|right|double", "Click at the current cursor position.", "click: right",
     &ParseClick},
    {"dragTo", "dragTo: { x, y }", "Press-drag from the cursor to absolute pixels.", "dragTo: { x: 800, y: 600 }",
     &ParseXY<DragToCommand>},
    {"scroll", "scroll: <lines>", "Scroll the wheel by signed lines (negative = down).", "scroll: -3",
     &ParseSingleValue<ScrollCommand>},
    {"clickElement", "clickElement: <selector>  |  { selector, [button] }",
     "Find a control and click it (implicit-wait).", "clickElement: \"#save\"", &ParseClickElement},
    {"hover", "hover: <selector>", "Move the mouse over a control (implicit-wait).", "hover: \"#save\"",
     &ParseSelectorOnly<HoverCommand>},
    {"waitElement", "waitElement: { selector, [state: present|absent], [property], [<op>], [timeout] }",
     "Poll until a control is present, absent, or a property comparison passes, else fail.",
     "waitElement: { selector: \"#save\", timeout: 5000 }", &AutomationVerbs::ParseWaitElement},
    {"focusElement", "focusElement: <selector>",
     "Set UIA keyboard focus to a control (fails loud if focus can't be set).", "focusElement: \"#search\"",
     &ParseSelectorOnly<FocusElementCommand>},
    {"setValue", "setValue: { selector, value }",
     "Set a control's value via the Value pattern (fails loud if read-only/unsupported).",
     "setValue: { selector: \"#search\", value: \"${query}\" }", &ParseSetValue},
    {"clearValue", "clearValue: <selector>", "Clear a control's value via the Value pattern.",
     "clearValue: \"#search\"", &ParseSelectorOnly<ClearValueCommand>},
    {"invoke", "invoke: <selector>",
     "Invoke a control (Invoke -> Toggle -> SelectionItem -> ExpandCollapse -> physical click).",
     "invoke: \"#save\"", &ParseSelectorOnly<InvokeCommand>},
    {"toggle", "toggle: { selector, state: on|off|toggle }  |  toggle: <selector>",
     "Set a toggle control's state via the Toggle pattern.", "toggle: { selector: \"#remember\", state: on }",
     &ParseToggle},
    {"select", "select: <selector>", "Select a list/radio item via the SelectionItem pattern (idempotent).",
     "select: \"@Choice A\"", &ParseSelectorOnly<SelectCommand>},
    {"expand", "expand: <selector>", "Expand a control via the ExpandCollapse pattern (idempotent).",
     "expand: \"#options\"", &ParseSelectorOnly<ExpandCommand>},
    {"collapse", "collapse: <selector>", "Collapse a control via the ExpandCollapse pattern (idempotent).",
     "collapse: \"#options\"", &ParseSelectorOnly<CollapseCommand>},
    {"scrollIntoView", "scrollIntoView: <selector>", "Scroll a control into view via the ScrollItem pattern.",
     "scrollIntoView: \"@Last row\"", &ParseSelectorOnly<ScrollIntoViewCommand>},
    {"type", "type: \"<text>\"", "Send literal text to the focused control.", "type: \"hello ${user}\"",
     &ParseSingleValue<TypeCommand>},
    {"keys", "keys: \"<chord>\"", "Send a key chord (ctrl/alt/shift/win + key).", "keys: \"ctrl+s\"",
     &ParseSingleValue<KeysCommand>},
    {"keyDown", "keyDown: \"<key>\"", "Press and hold a single key.", "keyDown: \"shift\"",
     &ParseSingleValue<KeyDownCommand>},
    {"keyUp", "keyUp: \"<key>\"", "Release a held key.", "keyUp: \"shift\"", &ParseSingleValue<KeyUpCommand>},
    {"moveWindow", "moveWindow: { x, y }", "Move the target window to absolute pixels.",
     "moveWindow: { x: 100, y: 100 }", &ParseXY<MoveWindowCommand>},
    {"resizeWindow", "resizeWindow: { w, h }", "Resize the target window.", "resizeWindow: { w: 800, h: 600 }",
     &ParseResizeWindow},
    {"minimize", "minimize", "Minimise the target window.", "minimize",
     &ParseWindowState<WindowStateKind::minimize>},
    {"maximize", "maximize", "Maximise the target window.", "maximize",
     &ParseWindowState<WindowStateKind::maximize>},
    {"restore", "restore", "Restore the target window.", "restore", &ParseWindowState<WindowStateKind::restore>},
    {"closeWindow", "closeWindow", "Close the target window.", "closeWindow",
     &ParseWindowState<WindowStateKind::closeWindow>},
    {"setClipboard", "setClipboard: \"<text>\"", "Write text to the clipboard.", "setClipboard: \"hello\"",
     &ParseSingleValue<SetClipboardCommand>},
    {"getClipboard", "getClipboard: { into }", "Read the clipboard into a variable.", "getClipboard: { into: c }",
     &ParseInto<GetClipboardCommand>},
    {"read", "read: { selector, [property], into }", "Read a UIA property into a variable.",
     "read: { selector: \"#status\", property: text, into: s }", &ParseRead},
    {"windowTitle", "windowTitle: { into }", "Read the focused window title into a variable.",
     "windowTitle: { into: w }", &ParseInto<WindowTitleCommand>},
    {"mousePos", "mousePos: { into }", "Read the cursor position (\"x,y\") into a variable.",
     "mousePos: { into: p }", &ParseInto<MousePosCommand>},
    {"output", "output: { field, value }", "Add field -> value to the `value` output JSON.",
     "output: { field: result, value: \"${s}\" }", &ParseOutput},
    {"assert", "assert: { selector, [property], [<op>] }  |  { value, [<op>] }", "Fail loud between steps.",
     "assert: { selector: \"#save\", property: enabled }", &AutomationVerbs::ParseAssert},
    {"wait", "wait: <ms>", "Pause for milliseconds.", "wait: 500", &ParseSingleValue<WaitCommand>},
};

// Everything derived from kRows. byName points into `all`, so the object must not be copied, nor
// `all` changed, once it is built.
struct Tables {
  std::vector<AutomationVerb> all;
  // The transparent comparator lets callers look up a std::string_view without building a string.
  std::map<std::string, const AutomationVerb*, std::less<>> byName;
  std::vector<std::string> names;
  // Runs parallel to `names`: the entry at an index is the folded form of the name at that same
  // index, which Lookup depends on.
  std::vector<std::string> foldedNames;
  std::string reference;
  std::set<std::string, std::less<>> selectorFields;

  Tables() {
    all.reserve(std::size(kRows));
    for (const VerbRow& row : kRows) {
      all.push_back(AutomationVerb{std::string(row.Name), std::string(row.Syntax), std::string(row.Summary),
                                   std::string(row.Example), row.Parse});
    }
    // The pointers are taken in a second loop, after `all` has its final size; growth of the
    // vector would leave earlier ones dangling.
    for (const AutomationVerb& verb : all) {
      byName.emplace(verb.Name, &verb);
      names.push_back(verb.Name);
      foldedNames.push_back(FoldForNames(verb.Name));
    }
    // The rows are handed over as an argument because the static in GetTables is still being
    // initialised: a call to All() from BuildReference would re-enter that initialisation, which
    // is undefined behaviour.
    reference = AutomationVerbs::BuildReference(all);
    // A name added here also needs a branch in ParseSelectorNode, where the last branch takes
    // whatever is left to be "visible".
    selectorFields = {"id", "name", "index", "enabled", "checked", "visible"};
  }
};

const Tables& GetTables() {
  // Built on the first call; the language guarantees that concurrent first calls wait for the one
  // construction. The references and verb pointers handed out below stay usable until static
  // destruction.
  static const Tables tables;
  return tables;
}

}  // namespace

std::string AutomationVerb::ToString() const {
  // A function pointer has no useful text, so Parse is shown as a fixed marker, or as empty when
  // null.
  return detail::RecordPrinter("AutomationVerb")
      .Member("Name", Name)
      .Member("Syntax", Syntax)
      .Member("Summary", Summary)
      .Member("Example", Example)
      .Member("Parse", std::string_view(Parse != nullptr ? "<function>" : ""))
      .Finish();
}

const std::vector<AutomationVerb>& AutomationVerbs::All() { return GetTables().all; }

const std::map<std::string, const AutomationVerb*, std::less<>>& AutomationVerbs::ByName() {
  return GetTables().byName;
}

const std::vector<std::string>& AutomationVerbs::Names() { return GetTables().names; }

const std::string& AutomationVerbs::Reference() { return GetTables().reference; }

const std::set<std::string, std::less<>>& AutomationVerbs::SelectorFields() { return GetTables().selectorFields; }

// Trims and folds the name, then scans the folded names in table order. " ClickElement " becomes
// "clickelement" and yields the verb "clickElement". Returns null when nothing matches, as for an
// empty name, and leaves the error to the caller.
const AutomationVerb* AutomationVerbs::Lookup(std::string_view name) {
  const Tables& tables = GetTables();
  const std::string folded = FoldForNames(Trim(name));
  for (std::size_t i = 0; i < tables.foldedNames.size(); ++i) {
    // The hit is an index, so the exact name at that index leads to the record through byName.
    if (tables.foldedNames[i] == folded) return tables.byName.find(tables.names[i])->second;
  }
  return nullptr;
}

// The common gate for values written in a script. Plain text, the empty one included, passes as it
// is; only a text with template marks has its syntax checked. Nothing is filled in here:
// "${query}" stays in Raw.
ScriptValue AutomationVerbs::Val(std::string text) {
  if (IsTemplated(text)) {
    TemplateCheck check = ScriptTemplate::ValidateSyntax(text);
    if (!check.Ok) Raise(std::move(*check.Error));
  }
  return ScriptValue{std::move(text)};
}

// Demands the field and checks that it is a signed 32-bit integer, unless it refers to variables,
// whose number is not known yet. The result keeps the text, not the number: "+5" remains "+5".
ScriptValue AutomationVerbs::Int(const AutomationArg& arg, std::string_view key) {
  ScriptValue value = Val(arg.RequireField(key));
  if (!value.HasVars() && !StrictInt32(value.Raw, true)) {
    Raise(std::string(key) + " must be an integer, got '" + value.Raw + "'");
  }
  return value;
}

// An absent timeout stays absent rather than becoming a number, so the command can tell "not
// given" from 0. Signs are not allowed, which refuses "+5" as well as "-5".
std::optional<ScriptValue> AutomationVerbs::OptionalTimeout(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  ScriptValue value = Val(*text);
  if (!value.HasVars() && !StrictInt32(value.Raw, false)) {
    Raise("timeout must be a non-negative integer, got '" + value.Raw + "'");
  }
  return value;
}

// Ignores case, so "Enabled" works, and takes "value" as another word for text. The message quotes
// the word as written, not its lowered form.
ElementProperty AutomationVerbs::ParseProperty(std::string_view word) {
  const std::string lowered = LowerForWords(word);
  if (lowered == "text" || lowered == "value") return ElementProperty::Text;
  if (lowered == "name") return ElementProperty::Name;
  if (lowered == "enabled") return ElementProperty::Enabled;
  if (lowered == "checked") return ElementProperty::Checked;
  if (lowered == "selected") return ElementProperty::Selected;
  if (lowered == "exists") return ElementProperty::Exists;
  if (lowered == "bounds") return ElementProperty::Bounds;
  Raise("unknown property '" + std::string(word) +
        "' (expected text, name, enabled, checked, selected, exists, bounds)");
}

// Ignores case: "ON" gives On. Templates are not supported here, since the word must be known
// while parsing; "${s}" falls through to the error.
ToggleTarget AutomationVerbs::ParseToggleState(std::string_view word) {
  const std::string lowered = LowerForWords(word);
  if (lowered == "on") return ToggleTarget::On;
  if (lowered == "off") return ToggleTarget::Off;
  if (lowered == "toggle") return ToggleTarget::Toggle;
  Raise("toggle state must be on, off, or toggle, got '" + std::string(word) + "'");
}

ClickKind AutomationVerbs::ClickButton(const std::optional<std::string>& word) {
  // This is what makes the button optional in the mapping form of clickElement.
  if (!word) return ClickKind::Left;
  const std::string lowered = LowerForWords(*word);
  if (lowered == "left") return ClickKind::Left;
  if (lowered == "right") return ClickKind::Right;
  if (lowered == "double") return ClickKind::Double;
  Raise("click button must be left, right, or double, got '" + *word + "'");
}

// The text does not pass through Val: it names the variable to be written, so it must be a literal
// name.
std::string AutomationVerbs::VarName(std::string text) {
  if (!IsNamePattern(text)) Raise("into '" + text + "' is not a valid variable name");
  return text;
}

// Refuses white space alone as well as the empty text. The name is returned untrimmed, so spaces
// around it stay part of it.
std::string AutomationVerbs::FieldName(std::string text) {
  if (IsBlank(text)) Raise("output field is empty");
  return text;
}

// Stricter than nothing but looser than FieldName: only the empty text fails, and a single space
// passes. ParseSelector uses it for what follows a prefix character.
std::string AutomationVerbs::Require(std::string text, std::string_view description) {
  if (text.empty()) Raise(std::string(description) + " is empty");
  return text;
}

// The first character decides the kind: "#save" gives AutomationId "save", "@Last row" gives Name
// "Last row", and "Save" gives Name "Save". The @ form is how a name that itself begins with # can
// be written: "@#1" is the name "#1".
ElementSelector AutomationVerbs::ParseSelector(std::string_view text) {
  // Must come before text[0] is read. An empty text is what YAML leaves of `clickElement: #save`,
  // which is why the message talks about quoting.
  if (text.empty()) {
    Raise("selector is empty \xE2\x80\x94 an unquoted #id is a YAML comment; quote it as \"#id\"");
  }
  ElementSelector selector;
  if (text[0] == '#') {
    // A prefix with nothing after it is refused, so "#" alone does not become an empty id.
    selector.AutomationId = Require(std::string(text.substr(1)), "selector id");
  } else if (text[0] == '@') {
    selector.Name = Require(std::string(text.substr(1)), "selector name");
  } else {
    selector.Name = std::string(text);
  }
  return selector;
}

SelectorTemplate AutomationVerbs::SelectorScalar(std::string text) {
  ScriptValue value = Val(std::move(text));
  // The parsed selector is dropped; the call is made only for the error it raises. With variables
  // the check is skipped, because even the # or @ may come from a variable's value.
  if (!value.HasVars()) ParseSelector(value.Raw);
  SelectorTemplate selector;
  selector.Scalar = std::move(value);
  return selector;
}

// Takes both ways of writing a selector: as the verb's whole argument, `hover: "#save"`, or under
// the `selector` key. Under the key the value may again be a scalar or a compound mapping, which
// ParseSelectorNode sorts out.
SelectorTemplate AutomationVerbs::ParseSelectorTemplate(const AutomationArg& arg) {
  if (arg.Node != nullptr && arg.Node->IsScalar()) return SelectorScalar(arg.Scalar());
  const yaml::YamlNode* node = arg.FieldNode("selector");
  if (node == nullptr) Raise(arg.Verb + " requires field 'selector'");
  return ParseSelectorNode(*node);
}

// A scalar ends up in the template's Scalar; a mapping fills the separate fields and leaves Scalar
// unset. Every field is checked on its own as it is met, so the first bad entry in document order
// is the one reported.
SelectorTemplate AutomationVerbs::ParseSelectorNode(const yaml::YamlNode& node) {
  if (node.IsScalar()) return SelectorScalar(node.text);
  if (!node.IsMapping()) Raise("selector must be a string or a mapping of id/name/index/enabled/checked/visible");
  const auto& fields = SelectorFields();
  SelectorTemplate selector;
  for (const yaml::YamlEntry& entry : node.entries) {
    if (!entry.key->IsScalar()) Raise("selector field keys must be scalar names");
    const std::string& key = entry.key->text;
    // Field names are matched exactly, unlike verbs and property words: "ID" is refused.
    if (!fields.contains(key)) {
      Raise("unknown selector field '" + key + "' (id, name, index, enabled, checked, visible)");
    }
    if (!entry.value->IsScalar()) Raise("selector field '" + key + "' must be a scalar value");
    const std::string& text = entry.value->text;
    if (key == "id") {
      selector.Id = SelectorTextField(text, key);
    } else if (key == "name") {
      selector.Name = SelectorTextField(text, key);
    } else if (key == "index") {
      selector.Index = SelectorIntField(text, key);
    } else if (key == "enabled") {
      selector.Enabled = SelectorBoolField(text, key);
    } else if (key == "checked") {
      selector.Checked = SelectorBoolField(text, key);
    } else {
      // Only "visible" can arrive here, because names outside SelectorFields were refused above.
      selector.Visible = SelectorBoolField(text, key);
    }
  }
  // The other fields only narrow a match, so `{ index: 2 }` alone is refused.
  if (!selector.Id && !selector.Name) Raise("selector must set at least one of id/name");
  return selector;
}

ScriptValue AutomationVerbs::SelectorTextField(std::string text, std::string_view key) {
  ScriptValue value = Val(std::move(text));
  // Applies to literals only; "${id}" passes even though its value may turn out empty.
  if (!value.HasVars() && value.Raw.empty()) Raise("selector " + std::string(key) + " is empty");
  return value;
}

ScriptValue AutomationVerbs::SelectorIntField(std::string text, std::string_view key) {
  ScriptValue value = Val(std::move(text));
  if (value.HasVars()) return value;
  // The sign is allowed at this point so that a negative index gets its own message: "x" is
  // reported as not an integer, "-1" as not non-negative.
  const std::optional<std::int32_t> number = StrictInt32(value.Raw, true);
  if (!number) Raise("selector " + std::string(key) + " must be an integer, got '" + value.Raw + "'");
  if (*number < 0) Raise("selector " + std::string(key) + " must be a non-negative integer, got '" + value.Raw + "'");
  return value;
}

ScriptValue AutomationVerbs::SelectorBoolField(std::string text, std::string_view key) {
  ScriptValue value = Val(std::move(text));
  // The comparison is exact, so "True" and "yes" are refused. Quoting makes no difference, since
  // only the scalar's text is compared.
  if (!value.HasVars() && value.Raw != "true" && value.Raw != "false") {
    Raise("selector " + std::string(key) + " must be true or false, got '" + value.Raw + "'");
  }
  return value;
}

// Builds one of two forms of the same command: a selector with a property to look at, or a plain
// value. In each, the fields of the other form are passed as absent, and the optional operator and
// comparand are handled alike.
AutomationCommandPtr AutomationVerbs::ParseAssert(const AutomationArg& arg) {
  const yaml::YamlNode* selectorNode = arg.FieldNode("selector");
  const std::optional<std::string> value = arg.Field("value");
  // The two sides are equal when both fields are given or both are missing, so one comparison
  // refuses both cases.
  if ((selectorNode != nullptr) == value.has_value()) Raise("assert requires exactly one of 'selector' or 'value'");
  for (const std::string& name : arg.FieldNames()) {
    // Operators are recognised through AutomationOperators rather than listed, so the accepted
    // keys follow that class.
    if (!AutomationOperators::IsOperator(name) && name != "selector" && name != "value" && name != "property") {
      Raise("assert: unknown field '" + name + "'");
    }
  }
  const std::vector<std::string> ops = OperatorKeys(arg);
  if (ops.size() > 1) Raise("assert takes at most one operator");
  std::optional<std::string> op = ops.empty() ? std::nullopt : std::optional<std::string>(ops.front());
  // Has to run before `op` is moved into the command below, since it reads the operator's name.
  std::optional<ScriptValue> compareTo = Comparand(arg, op);
  if (selectorNode != nullptr) {
    SelectorTemplate selector = ParseSelectorTemplate(arg);
    const ElementProperty property = ParseProperty(arg.Field("property").value_or("text"));
    return Make<AssertCommand>(std::move(selector), property, std::nullopt, std::move(op), std::move(compareTo));
  }
  return Make<AssertCommand>(std::nullopt, std::nullopt, Val(*value), std::move(op), std::move(compareTo));
}

// Builds a wait for mere presence or absence, or a wait for a property comparison. Which one is
// decided by whether a property or an operator is given. The faults are raised in the order
// selector, timeout, state, operators.
AutomationCommandPtr AutomationVerbs::ParseWaitElement(const AutomationArg& arg) {
  // The operators are spelled out here, unlike in ParseAssert, so a new operator must be added to
  // this list before waitElement accepts it.
  arg.RequireFields({"equals", "notEquals", "contains", "isEmpty", "isNotEmpty", "selector", "timeout", "state",
                     "property"});
  SelectorTemplate selector = ParseSelectorTemplate(arg);
  std::optional<ScriptValue> timeout = OptionalTimeout(arg.Field("timeout"));
  const std::optional<std::string> stateText = arg.Field("state");
  WaitState state = WaitState::Present;
  // The state is compared exactly as written: "Absent" is refused, although property words ignore
  // case.
  if (stateText && *stateText == "absent") {
    state = WaitState::Absent;
  } else if (stateText && *stateText != "present") {
    Raise("waitElement state must be present or absent, got '" + *stateText + "'");
  }
  const std::optional<std::string> property = arg.Field("property");
  const std::vector<std::string> ops = OperatorKeys(arg);
  if (ops.size() > 1) Raise("waitElement takes at most one operator");
  std::optional<std::string> op = ops.empty() ? std::nullopt : std::optional<std::string>(ops.front());
  // With neither a property nor an operator there is nothing to compare, and `state` alone says
  // what to wait for.
  if (!property && !op) {
    return Make<WaitElementCommand>(std::move(selector), std::move(timeout), state, std::nullopt, std::nullopt,
                                    std::nullopt);
  }
  // Reached only when a comparison was asked for; a control that is absent has no property to
  // compare.
  if (state == WaitState::Absent) Raise("waitElement state: absent cannot combine with a property comparison");
  std::optional<ScriptValue> compareTo = Comparand(arg, op);
  // An operator on its own compares the text: `{ selector: "#s", contains: "OK" }` looks at Text.
  // A property on its own leaves the operator absent in the command.
  const ElementProperty parsed = ParseProperty(property.value_or("text"));
  return Make<WaitElementCommand>(std::move(selector), std::move(timeout), WaitState::Present, parsed,
                                  std::move(op), std::move(compareTo));
}

// The step list is generated from `rows`, so a new verb appears by itself. The lines on selectors,
// properties, operators and key tokens are fixed text and must be changed by hand along with the
// parsers they describe.
std::string AutomationVerbs::BuildReference(const std::vector<AutomationVerb>& rows) {
  constexpr std::size_t kSyntaxWidth = 46;
  std::string text;
  const auto line = [&text](std::string_view content) {
    text += content;
    text += '\n';
  };
  // The escaped bytes are the UTF-8 form of an em dash, which keeps the output independent of the
  // encoding the source is compiled under.
  line("Quorb UI automation script \xE2\x80\x94 a YAML flow of fixed-vocabulary steps (NOT an expression language).");
  line("Document = a bare sequence of steps, or a mapping { vars: {...}, steps: [...] }.");
  line("A step is a scalar (no-arg verb) or a single-key mapping { verb: arg }. YAML # starts a comment,");
  line("so quote selectors: \"#id\" / \"@name\". Variables: ${name} (pure substitution, no expressions);");
  line("seed via the `vars` input or an inline vars: block; capture via read/getClipboard/windowTitle/mousePos.");
  line("");
  line("Steps:");
  for (const AutomationVerb& row : rows) {
    std::string entry = "  " + row.Syntax;
    // Measured in UTF-16 units rather than bytes, so a non-ASCII character in a syntax text would
    // not count once for each of its bytes.
    const std::size_t width = Utf16Length(row.Syntax);
    // The test keeps the unsigned subtraction from wrapping. "minimize" has 8 units and gets 38
    // spaces, so its summary starts after 2 + 46 + 2 = 50 columns; a syntax text of 46 or more is
    // followed by the two separating spaces alone.
    if (width < kSyntaxWidth) entry.append(kSyntaxWidth - width, ' ');
    entry += "  " + row.Summary;
    line(entry);
  }
  line("");
  line("Selectors: \"#AutomationId\" | \"@Name\" | \"Name\"  (quote them \xE2\x80\x94 an unquoted #id is a YAML "
       "comment)");
  line("  compound: selector: { id, name, index, enabled, checked, visible } \xE2\x80\x94 AND of all set fields,");
  line("            index is 0-based AFTER other filters; needs at least one of id/name.");
  line("Properties (read/assert): text name enabled checked selected exists bounds");
  line("Operators (assert): equals notEquals contains isEmpty isNotEmpty");
  line("Key tokens: ctrl alt shift win; a-z 0-9 enter tab esc space backspace delete insert home end");
  line("           pageup pagedown up down left right f1-f12 (combine with '+').");
  line("Loops/conditionals come from wiring control.if / Looper around the node, never inside the script.");
  line("");
  line("Example:");
  line("  - focus");
  line("  - type: \"${user}\"");
  line("  - clickElement: \"#save\"");
  // The variable filled by this step is the one that the assert and output steps after it refer
  // to, so their order matters.
  line("  - read: { selector: \"#status\", into: s }");
  line("  - assert: { value: \"${s}\", contains: \"OK\" }");
  line("  - output: { field: result, value: \"${s}\" }");
  return text;
}

}  // namespace quorb::automation
