// The verb table: every reader's messages, the records the parse functions build, lookup and reference text.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/automation/AutomationCommands.h"
#include "core/automation/AutomationScriptParser.h"
#include "core/automation/AutomationVerbs.h"

namespace quorb::automation {
namespace {

// A template name cannot start with a digit, so ${1} is refused. The text is shared because a
// typed text, a scalar selector and a coordinate must all report it in the same words, with no
// verb or field name in front. The hex escapes are the UTF-8 bytes of a long dash.
const std::string kInvalidOne =
    "invalid template '${1}' \xE2\x80\x94 a reference must be ${name} (letter/underscore then "
    "letters/digits/underscore)";

struct RefusedStep {
  std::string script;
  // The exact message without its "line N: " prefix, since the line is checked separately. Where a
  // message names the verb it uses the table's spelling: "- MOVE: 5" is reported as move, and "-
  // Attach" as attach.
  std::string message;
};

// The fixture has no state of its own; it only ties the parameter type to the test body, which
// runs once per table entry.
class AutomationVerbsRefuse : public ::testing::TestWithParam<RefusedStep> {};

TEST_P(AutomationVerbsRefuse, ReportsTheReaderMessageAtTheStepLine) {
  const RefusedStep& c = GetParam();
  const AutomationParseResult result = AutomationScriptParser::Parse("- wait: 1\n" + c.script + "\n");
  // Exactly one error per step is expected, so a step is given up at its first problem. This is an
  // ASSERT because the next lines index Errors[0], which must not happen on an empty list.
  ASSERT_EQ(result.Errors.size(), 1u) << c.script << "\n" << result.ToString();
  EXPECT_EQ(result.Errors[0].Message, c.message) << c.script;
  EXPECT_EQ(result.Errors[0].Line, 2) << c.script;
  // Only the leading wait remains: a refused step adds no partly filled command, and it does not
  // remove the step before it.
  EXPECT_EQ(result.Commands.size(), 1u);
}

// Verb names ignore letter case but field names do not, so X and Equals are unknown fields. "-
// hover" lacks its selector, while "- hover: #save" has an empty value because YAML drops the
// comment, and gets a hint about quoting. Quoted numbers are not trimmed, so ' 1' fails. A
// selector index of -1 and one of "first" get different messages, while a timeout has one message
// for negative, oversized and non-numeric text. An empty mapping has no key at all and shares the
// multi-key message. State absent excludes both a property and an operator.
INSTANTIATE_TEST_SUITE_P(
    AutomationVerbs, AutomationVerbsRefuse,
    ::testing::Values(
        RefusedStep{"- click:", "click button must be left, right, or double, got ''"},
        RefusedStep{"- click: { a: 1 }", "click takes a single value, not a mapping"},
        RefusedStep{"- clickElement: { selector: '#a', button: middle }",
                    "click button must be left, right, or double, got 'middle'"},
        RefusedStep{"- minimize:", "minimize takes no arguments"},
        RefusedStep{"- closeWindow: now", "closeWindow takes no arguments"},
        RefusedStep{"- Attach", "attach takes a single value, not a mapping"},
        RefusedStep{"- focus: { title: a }", "focus takes a single value, not a mapping"},
        RefusedStep{"- move: { x: 1 }", "move requires field 'y'"},
        RefusedStep{"- move: { x: 1.5, y: 2 }", "x must be an integer, got '1.5'"},
        RefusedStep{"- dragTo: { x: ' 1', y: 2 }", "x must be an integer, got ' 1'"},
        RefusedStep{"- moveWindow: { x: 1, y: 99999999999 }", "y must be an integer, got '99999999999'"},
        RefusedStep{"- move: { x: 1, y: 2, z: 3 }", "move: unknown field 'z'"},
        RefusedStep{"- move: { X: 1, y: 2 }", "move: unknown field 'X'"},
        RefusedStep{"- move: { ? [a] : 1 }", "move: field keys must be scalar names"},
        RefusedStep{"- move: { x: [1], y: 2 }", "move field 'x' must be a scalar value"},
        RefusedStep{"- MOVE: 5", "move takes named fields (a mapping)"},
        RefusedStep{"- moveRel: { dx: 1 }", "moveRel requires field 'dy'"},
        RefusedStep{"- resizeWindow: { w: 800, h: tall }", "h must be an integer, got 'tall'"},
        RefusedStep{"- waitWindow: { title: '  ' }", "waitWindow title must be non-empty"},
        RefusedStep{"- waitWindow: { title: a, timeout: -1 }", "timeout must be a non-negative integer, got '-1'"},
        RefusedStep{"- waitWindow: { title: a, timeout: 12345678901 }",
                    "timeout must be a non-negative integer, got '12345678901'"},
        RefusedStep{"- waitWindow: Notepad", "waitWindow takes named fields (a mapping)"},
        RefusedStep{"- waitWindow", "waitWindow requires field 'title'"},
        RefusedStep{"- hover: #save",
                    "selector is empty \xE2\x80\x94 an unquoted #id is a YAML comment; quote it as \"#id\""},
        RefusedStep{"- hover: '#'", "selector id is empty"},
        RefusedStep{"- invoke: '@'", "selector name is empty"},
        RefusedStep{"- hover", "hover requires field 'selector'"},
        RefusedStep{"- hover: [a]", "hover takes named fields (a mapping)"},
        RefusedStep{"- hover: { target: a }", "hover: unknown field 'target'"},
        RefusedStep{"- select: { selector: { index: 1 } }", "selector must set at least one of id/name"},
        RefusedStep{"- expand: { selector: { id: a, index: -1 } }",
                    "selector index must be a non-negative integer, got '-1'"},
        RefusedStep{"- expand: { selector: { id: a, index: first } }",
                    "selector index must be an integer, got 'first'"},
        RefusedStep{"- collapse: { selector: { id: a, enabled: True } }",
                    "selector enabled must be true or false, got 'True'"},
        RefusedStep{"- focusElement: { selector: { id: a, role: b } }",
                    "unknown selector field 'role' (id, name, index, enabled, checked, visible)"},
        RefusedStep{"- clearValue: { selector: [a] }",
                    "selector must be a string or a mapping of id/name/index/enabled/checked/visible"},
        RefusedStep{"- scrollIntoView: { selector: { name: [a] } }", "selector field 'name' must be a scalar value"},
        RefusedStep{"- scrollIntoView: { selector: { ? [a] : b } }", "selector field keys must be scalar names"},
        RefusedStep{"- hover: { selector: { id: '' } }", "selector id is empty"},
        RefusedStep{"- setValue: { selector: '#a' }", "setValue requires field 'value'"},
        RefusedStep{"- setValue: '#a'", "setValue takes named fields (a mapping)"},
        RefusedStep{"- toggle: { selector: '#a' }", "toggle requires field 'state'"},
        RefusedStep{"- toggle: { selector: '#a', state: maybe }",
                    "toggle state must be on, off, or toggle, got 'maybe'"},
        RefusedStep{"- read: { selector: '#a', into: 1s }", "into '1s' is not a valid variable name"},
        RefusedStep{"- read: { selector: '#a', into: '${x}' }", "into '${x}' is not a valid variable name"},
        RefusedStep{"- read: { selector: '#a', property: colour, into: s }",
                    "unknown property 'colour' (expected text, name, enabled, checked, selected, exists, bounds)"},
        RefusedStep{"- getClipboard: { into: a, extra: b }", "getClipboard: unknown field 'extra'"},
        RefusedStep{"- mousePos", "mousePos requires field 'into'"},
        RefusedStep{"- output: { field: ' ', value: x }", "output field is empty"},
        RefusedStep{"- output: { field: f }", "output requires field 'value'"},
        RefusedStep{"- assert: { selector: '#a', value: b }", "assert requires exactly one of 'selector' or 'value'"},
        RefusedStep{"- assert", "assert requires exactly one of 'selector' or 'value'"},
        RefusedStep{"- assert: x", "assert takes named fields (a mapping)"},
        RefusedStep{"- assert: { value: a, equals: b, contains: c }", "assert takes at most one operator"},
        RefusedStep{"- assert: { value: a, Equals: b }", "assert: unknown field 'Equals'"},
        RefusedStep{"- assert: { value: a, equals: [b] }", "assert field 'equals' must be a scalar value"},
        RefusedStep{"- assert: { value: [a] }", "assert field 'value' must be a scalar value"},
        RefusedStep{"- waitElement: { selector: '#a', state: absent, isEmpty: x }",
                    "waitElement state: absent cannot combine with a property comparison"},
        RefusedStep{"- waitElement: { selector: '#a', state: absent, property: text }",
                    "waitElement state: absent cannot combine with a property comparison"},
        RefusedStep{"- waitElement: { selector: '#a', state: Absent }",
                    "waitElement state must be present or absent, got 'Absent'"},
        RefusedStep{"- waitElement: '#a'", "waitElement takes named fields (a mapping)"},
        RefusedStep{"- waitElement", "waitElement requires field 'selector'"},
        RefusedStep{"- waitElement: { selector: '#a', equals: a, contains: b }",
                    "waitElement takes at most one operator"},
        RefusedStep{"- waitElement: { selector: '#a', within: 1 }", "waitElement: unknown field 'within'"},
        RefusedStep{"- waitElement: { selector: '#a', notEquals: x, timeout: soon }",
                    "timeout must be a non-negative integer, got 'soon'"},
        RefusedStep{"- type: '${1}'", kInvalidOne},
        RefusedStep{"- hover: '#${1}'", kInvalidOne},
        RefusedStep{"- move: { x: '${1}', y: 2 }", kInvalidOne},
        RefusedStep{"- keys: 'ctrl+${k'", "unclosed '${' in template"},
        RefusedStep{"- clik", "unknown command 'clik'"},
        RefusedStep{"- ' clik '", "unknown command 'clik'"},
        RefusedStep{"- { ? [a] : b }", "unknown command ''"},
        RefusedStep{"- [click]", "a step must be a verb name or a { verb: arg } mapping"},
        RefusedStep{"- { click: , type: a }", "a step must be a single verb (one key), got a multi-key mapping"},
        RefusedStep{"- {}", "a step must be a single verb (one key), got a multi-key mapping"}));

// One step that must parse, together with the full text its command prints. Comparing text lets a
// single table cover every command type without casting to the concrete class.
struct AcceptedStep {
  // A whole document and not a fragment: nothing is put in front of it, so every expected text
  // says Line = 1.
  std::string script;
  std::string printed;  // the command's printed form
};

// Kept apart from the refusing fixture because its parameter type and its checks differ. A new
// verb form needs an entry here, and each new way to fail needs one in the other table.
class AutomationVerbsAccept : public ::testing::TestWithParam<AcceptedStep> {};

TEST_P(AutomationVerbsAccept, BuildsTheRecord) {
  const AcceptedStep& c = GetParam();
  const AutomationParseResult result = AutomationScriptParser::Parse(c.script);
  // Stops here on failure, with the whole result printed, so that Commands[0] below is read only
  // after a successful parse that gave exactly one command.
  ASSERT_TRUE(result.Ok()) << c.script << "\n" << result.ToString();
  ASSERT_EQ(result.Commands.size(), 1u);
  // The printed form fixes the field order, the spelling of the verb and the state of every
  // optional field. An unset field prints as nothing after its equals sign, which is why some
  // expected texts have two spaces before the closing brace.
  EXPECT_EQ(result.Commands[0]->ToString(), c.printed) << c.script;
}

// Writes the printed form of a ScriptValue. The flag is passed by hand and not worked out from
// raw, so the table states what the parser must find. An example is '\${x' in the type case: the
// escaped opening counts as HasVars = True and is not refused as unclosed, unlike 'ctrl+${k' in
// the other table.
std::string Sv(const std::string& raw, bool hasVars = false) {
  return "ScriptValue { Raw = " + raw + ", HasVars = " + (hasVars ? "True" : "False") + " }";
}

// Writes the printed form of a selector given as one string. The raw text stays in Scalar, prefix
// included, and Id and Name stay unset: "##a" is stored as "##a" and not split at this stage. The
// flag appears twice, once in the inner value and once for the selector as a whole, and both must
// agree. A compound selector prints differently and is spelled out in the select case.
std::string ScalarSelector(const std::string& raw, bool hasVars = false) {
  return "SelectorTemplate { Scalar = " + Sv(raw, hasVars) +
         ", Id = , Name = , Index = , Enabled = , Checked = , Visible = , IsScalar = True, HasVars = " +
         (hasVars ? "True" : "False") + " }";
}

// A focus with no value or only blanks builds FocusMainCommand, and one with text builds
// FocusWindowCommand. The words "lots" and "soon" pass for scroll and wait, although move refuses
// a coordinate that is not a number. A tilde given to type stays the text "~" and does not become
// null. Property Value is read as Text. For assert on a value, a given property is dropped, and
// isEmpty ignores its operand, so even a list is accepted there, while equals refuses one. Without
// an operator, CompareTo stays unset.
INSTANTIATE_TEST_SUITE_P(
    AutomationVerbs, AutomationVerbsAccept,
    ::testing::Values(
        AcceptedStep{"- click", "ClickCommand { Line = 1, Verb = click, Kind = Left }"},
        AcceptedStep{"- CLICK", "ClickCommand { Line = 1, Verb = click, Kind = Left }"},
        AcceptedStep{"- click: rIgHt", "ClickCommand { Line = 1, Verb = click, Kind = Right }"},
        AcceptedStep{"- minimize", "WindowStateCommand { Line = 1, Verb = minimize, State = minimize }"},
        AcceptedStep{"- closewindow", "WindowStateCommand { Line = 1, Verb = closeWindow, State = closeWindow }"},
        AcceptedStep{"- focus", "FocusMainCommand { Line = 1, Verb = focus }"},
        AcceptedStep{"- focus:", "FocusMainCommand { Line = 1, Verb = focus }"},
        AcceptedStep{"- focus: '   '", "FocusMainCommand { Line = 1, Verb = focus }"},
        AcceptedStep{"- focus: Notepad",
                     "FocusWindowCommand { Line = 1, Verb = focus, TitleSubstring = " + Sv("Notepad") + " }"},
        AcceptedStep{"- attach: 1234", "AttachCommand { Line = 1, Verb = attach, Target = " + Sv("1234") + " }"},
        AcceptedStep{"- move: { x: +7, y: -2 }",
                     "MoveCommand { Line = 1, Verb = move, X = " + Sv("+7") + ", Y = " + Sv("-2") + " }"},
        AcceptedStep{"- moveRel: { dx: '${a}', dy: 0 }",
                     "MoveRelCommand { Line = 1, Verb = moveRel, Dx = " + Sv("${a}", true) + ", Dy = " + Sv("0") +
                         " }"},
        AcceptedStep{"- waitWindow: { title: Notepad, timeout: 5000 }",
                     "WaitWindowCommand { Line = 1, Verb = waitWindow, TitleSubstring = " + Sv("Notepad") +
                         ", TimeoutMs = " + Sv("5000") + " }"},
        AcceptedStep{"- waitWindow: { title: Notepad }",
                     "WaitWindowCommand { Line = 1, Verb = waitWindow, TitleSubstring = " + Sv("Notepad") +
                         ", TimeoutMs =  }"},
        AcceptedStep{"- scroll: lots", "ScrollCommand { Line = 1, Verb = scroll, Lines = " + Sv("lots") + " }"},
        AcceptedStep{"- wait: soon", "WaitCommand { Line = 1, Verb = wait, Milliseconds = " + Sv("soon") + " }"},
        AcceptedStep{"- type: ~", "TypeCommand { Line = 1, Verb = type, Text = " + Sv("~") + " }"},
        AcceptedStep{"- type: '\\${x'", "TypeCommand { Line = 1, Verb = type, Text = " + Sv("\\${x", true) + " }"},
        AcceptedStep{"- hover: '#${id}'",
                     "HoverCommand { Line = 1, Verb = hover, Selector = " + ScalarSelector("#${id}", true) + " }"},
        AcceptedStep{"- clickElement: '##a'", "ClickElementCommand { Line = 1, Verb = clickElement, Selector = " +
                                                  ScalarSelector("##a") + ", Kind = Left }"},
        AcceptedStep{"- clickElement: { selector: Save, button: double }",
                     "ClickElementCommand { Line = 1, Verb = clickElement, Selector = " + ScalarSelector("Save") +
                         ", Kind = Double }"},
        AcceptedStep{"- toggle: '#remember'",
                     "ToggleCommand { Line = 1, Verb = toggle, Selector = " + ScalarSelector("#remember") +
                         ", State = Toggle }"},
        AcceptedStep{"- toggle: { selector: '#r', state: ON }",
                     "ToggleCommand { Line = 1, Verb = toggle, Selector = " + ScalarSelector("#r") +
                         ", State = On }"},
        AcceptedStep{"- select: { selector: { id: list, index: 2, enabled: 'true', visible: '${v}' } }",
                     "SelectCommand { Line = 1, Verb = select, Selector = SelectorTemplate { Scalar = , Id = " +
                         Sv("list") + ", Name = , Index = " + Sv("2") + ", Enabled = " + Sv("true") +
                         ", Checked = , Visible = " + Sv("${v}", true) + ", IsScalar = False, HasVars = True } }"},
        AcceptedStep{"- read: { selector: '#s', into: s }",
                     "ReadCommand { Line = 1, Verb = read, Selector = " + ScalarSelector("#s") +
                         ", Property = Text, Into = s }"},
        AcceptedStep{"- read: { selector: '#s', property: Value, into: s }",
                     "ReadCommand { Line = 1, Verb = read, Selector = " + ScalarSelector("#s") +
                         ", Property = Text, Into = s }"},
        AcceptedStep{"- read: { selector: '#s', property: BOUNDS, into: _b1 }",
                     "ReadCommand { Line = 1, Verb = read, Selector = " + ScalarSelector("#s") +
                         ", Property = Bounds, Into = _b1 }"},
        AcceptedStep{"- output: { field: '${f}', value: x }",
                     "OutputCommand { Line = 1, Verb = output, Field = ${f}, Value = " + Sv("x") + " }"},
        AcceptedStep{"- assert: { value: a, isEmpty: [x] }",
                     "AssertCommand { Line = 1, Verb = assert, Selector = , Property = , Value = " + Sv("a") +
                         ", Op = isEmpty, CompareTo =  }"},
        AcceptedStep{"- assert: { value: a, contains: OK, property: name }",
                     "AssertCommand { Line = 1, Verb = assert, Selector = , Property = , Value = " + Sv("a") +
                         ", Op = contains, CompareTo = " + Sv("OK") + " }"},
        AcceptedStep{"- assert: { selector: '#save' }", "AssertCommand { Line = 1, Verb = assert, Selector = " +
                                                            ScalarSelector("#save") +
                                                            ", Property = Text, Value = , Op = , CompareTo =  }"},
        AcceptedStep{"- waitElement: { selector: '#a', property: name }",
                     "WaitElementCommand { Line = 1, Verb = waitElement, Selector = " + ScalarSelector("#a") +
                         ", TimeoutMs = , State = Present, Property = Name, Op = , CompareTo =  }"},
        AcceptedStep{"- waitElement: { selector: '#a', state: absent, timeout: 50 }",
                     "WaitElementCommand { Line = 1, Verb = waitElement, Selector = " + ScalarSelector("#a") +
                         ", TimeoutMs = " + Sv("50") + ", State = Absent, Property = , Op = , CompareTo =  }"},
        AcceptedStep{"- waitElement: { selector: '#a', equals: 'yes' }",
                     "WaitElementCommand { Line = 1, Verb = waitElement, Selector = " + ScalarSelector("#a") +
                         ", TimeoutMs = , State = Present, Property = Text, Op = equals, CompareTo = " + Sv("yes") +
                         " }"}));

// Fixes the size and order of the table. Adding a verb means raising both counts here, and
// inserting one before waitElement also shifts the index 10 checked below.
TEST(AutomationVerbs, TableHasThirtyEightVerbsInOrder) {
  const auto& names = AutomationVerbs::Names();
  // An ASSERT, because front, back and index 10 are read next and would be undefined on a shorter
  // list.
  ASSERT_EQ(names.size(), 38u);
  EXPECT_EQ(names.front(), "attach");
  EXPECT_EQ(names[10], "waitElement");
  EXPECT_EQ(names.back(), "wait");
  // Two entries with the same name would share one key in the map, so an equal count also proves
  // that the names are unique.
  EXPECT_EQ(AutomationVerbs::ByName().size(), 38u);
  for (const AutomationVerb& verb : AutomationVerbs::All()) {
    // Compares addresses and not contents: the map has to point at the table's own entries. This
    // holds only while All() hands out the same stored objects on every call; a copied table would
    // fail here even with equal text.
    EXPECT_EQ(AutomationVerbs::ByName().at(verb.Name), &verb);
    // Every entry needs its own parse function, so an entry added without one is caught here and
    // not when a script first uses the verb.
    ASSERT_NE(verb.Parse, nullptr);
  }
  // The set is compared as a whole, so both a missing and an extra field fail. These are the same
  // six names that the message for an unknown selector field lists, so a new field has to be added
  // in both places.
  EXPECT_EQ(AutomationVerbs::SelectorFields(),
            (std::set<std::string, std::less<>>{"id", "name", "index", "enabled", "checked", "visible"}));
}

TEST(AutomationVerbs, LookupIgnoresLetterCaseAndBlanks) {
  // Leading and trailing blanks, tabs included, are cut and letter case is ignored, yet the entry
  // returned carries the table's own spelling. The result is a pointer and is dereferenced
  // directly in these lines, so a failed lookup would crash the test instead of reporting a
  // mismatch.
  EXPECT_EQ(AutomationVerbs::Lookup(" ClickElement\t")->Name, "clickElement");
  // Simple case folding: the long s folds to s, the Kelvin sign to k.
  EXPECT_EQ(AutomationVerbs::Lookup("\xC5\xBF" "croll")->Name, "scroll");
  // The literal is split after the escape on purpose. A hex escape takes in every hex digit that
  // follows, and e is one, so "\xAAeys" in one piece would be read as a different, oversized
  // escape. The same holds for the c after the other two escapes.
  EXPECT_EQ(AutomationVerbs::Lookup("\xE2\x84\xAA" "eys")->Name, "keys");
  // The dotless i has no simple folding to i.
  EXPECT_EQ(AutomationVerbs::Lookup("cl\xC4\xB1" "ck"), nullptr);
  // An empty name finds nothing and gives a null pointer, as any unknown name does. Callers have
  // to test for null before they use the entry.
  EXPECT_EQ(AutomationVerbs::Lookup(""), nullptr);
}

// This is the step that splits a scalar selector into its parts, which the parser itself leaves
// undone: a parsed command still holds the raw text.
TEST(AutomationVerbs, ParseSelectorForms) {
  // Only the first character decides the form, and only that one is removed. "#save" gives the id
  // "save", and "##a" gives the id "#a", so an id that itself begins with # can be written by
  // doubling the sign.
  EXPECT_EQ(AutomationVerbs::ParseSelector("#save").AutomationId, "save");
  EXPECT_EQ(AutomationVerbs::ParseSelector("##a").AutomationId, "#a");
  // The @ form and the plain form both fill Name, and blanks inside the text are kept. The prefix
  // is needed only for a name whose own first character would be taken for a prefix.
  EXPECT_EQ(AutomationVerbs::ParseSelector("@Choice A").Name, "Choice A");
  const ElementSelector plain = AutomationVerbs::ParseSelector("Save as");
  EXPECT_EQ(plain.Name, "Save as");
  // The id must be unset and not merely an empty string, since has_value tells these two apart.
  EXPECT_FALSE(plain.AutomationId.has_value());
  EXPECT_FALSE(plain.IsEmpty());
  // A selector with no field set counts as empty, while one with just a name, as above, does not.
  EXPECT_TRUE(ElementSelector{}.IsEmpty());
  // Unset fields print as nothing between the equals sign and the comma, the same convention the
  // command texts above rely on.
  EXPECT_EQ(ElementSelector{}.ToString(),
            "ElementSelector { AutomationId = , Name = , Index = , Enabled = , Checked = , Visible = , "
            "IsEmpty = True }");
}

// Built line by line from the language's fixed reference layout; syntaxes padded to 46 columns.
const char* const kReference =
    "Quorb UI automation script \xE2\x80\x94 a YAML flow of fixed-vocabulary steps (NOT an expression language).\n"
    "Document = a bare sequence of steps, or a mapping { vars: {...}, steps: [...] }.\n"
    "A step is a scalar (no-arg verb) or a single-key mapping { verb: arg }. YAML # starts a comment,\n"
    "so quote selectors: \"#id\" / \"@name\". Variables: ${name} (pure substitution, no expressions);\n"
    "seed via the `vars` input or an inline vars: block; capture via read/getClipboard/windowTitle/mousePos.\n"
    "\n"
    "Steps:\n"
    "  attach: \"<name>|<pid>\"                          Select the target process by name or PID.\n"
    "  focus  |  focus: \"<titleSub>\"                   Foreground the target window (or one whose title contains the text).\n"
    "  waitWindow: { title, [timeout] }                Poll until a window title contains the text, else fail.\n"
    "  move: { x, y }                                  Move the mouse to absolute screen pixels.\n"
    "  moveRel: { dx, dy }                             Move the mouse by a signed pixel delta.\n"
    "  click  |  click: left|right|double              Click at the current cursor position.\n"
    "  dragTo: { x, y }                                Press-drag from the cursor to absolute pixels.\n"
    "  scroll: <lines>                                 Scroll the wheel by signed lines (negative = down).\n"
    "  clickElement: <selector>  |  { selector, [button] }  Find a control and click it (implicit-wait).\n"
    "  hover: <selector>                               Move the mouse over a control (implicit-wait).\n"
    "  waitElement: { selector, [state: present|absent], [property], [<op>], [timeout] }  Poll until a control is present, absent, or a property comparison passes, else fail.\n"
    "  focusElement: <selector>                        Set UIA keyboard focus to a control (fails loud if focus can't be set).\n"
    "  setValue: { selector, value }                   Set a control's value via the Value pattern (fails loud if read-only/unsupported).\n"
    "  clearValue: <selector>                          Clear a control's value via the Value pattern.\n"
    "  invoke: <selector>                              Invoke a control (Invoke -> Toggle -> SelectionItem -> ExpandCollapse -> physical click).\n"
    "  toggle: { selector, state: on|off|toggle }  |  toggle: <selector>  Set a toggle control's state via the Toggle pattern.\n"
    "  select: <selector>                              Select a list/radio item via the SelectionItem pattern (idempotent).\n"
    "  expand: <selector>                              Expand a control via the ExpandCollapse pattern (idempotent).\n"
    "  collapse: <selector>                            Collapse a control via the ExpandCollapse pattern (idempotent).\n"
    "  scrollIntoView: <selector>                      Scroll a control into view via the ScrollItem pattern.\n"
    "  type: \"<text>\"                                  Send literal text to the focused control.\n"
    "  keys: \"<chord>\"                                 Send a key chord (ctrl/alt/shift/win + key).\n"
    "  keyDown: \"<key>\"                                Press and hold a single key.\n"
    "  keyUp: \"<key>\"                                  Release a held key.\n"
    "  moveWindow: { x, y }                            Move the target window to absolute pixels.\n"
    "  resizeWindow: { w, h }                          Resize the target window.\n"
    "  minimize                                        Minimise the target window.\n"
    "  maximize                                        Maximise the target window.\n"
    "  restore                                         Restore the target window.\n"
    "  closeWindow                                     Close the target window.\n"
    "  setClipboard: \"<text>\"                          Write text to the clipboard.\n"
    "  getClipboard: { into }                          Read the clipboard into a variable.\n"
    "  read: { selector, [property], into }            Read a UIA property into a variable.\n"
    "  windowTitle: { into }                           Read the focused window title into a variable.\n"
    "  mousePos: { into }                              Read the cursor position (\"x,y\") into a variable.\n"
    "  output: { field, value }                        Add field -> value to the `value` output JSON.\n"
    "  assert: { selector, [property], [<op>] }  |  { value, [<op>] }  Fail loud between steps.\n"
    "  wait: <ms>                                      Pause for milliseconds.\n"
    "\n"
    "Selectors: \"#AutomationId\" | \"@Name\" | \"Name\"  (quote them \xE2\x80\x94 an unquoted #id is a YAML comment)\n"
    "  compound: selector: { id, name, index, enabled, checked, visible } \xE2\x80\x94 AND of all set fields,\n"
    "            index is 0-based AFTER other filters; needs at least one of id/name.\n"
    "Properties (read/assert): text name enabled checked selected exists bounds\n"
    "Operators (assert): equals notEquals contains isEmpty isNotEmpty\n"
    "Key tokens: ctrl alt shift win; a-z 0-9 enter tab esc space backspace delete insert home end\n"
    "           pageup pagedown up down left right f1-f12 (combine with '+').\n"
    "Loops/conditionals come from wiring control.if / Looper around the node, never inside the script.\n"
    "\n"
    "Example:\n"
    "  - focus\n"
    "  - type: \"${user}\"\n"
    "  - clickElement: \"#save\"\n"
    "  - read: { selector: \"#status\", into: s }\n"
    "  - assert: { value: \"${s}\", contains: \"OK\" }\n"
    "  - output: { field: result, value: \"${s}\" }\n";

// The whole text is fixed, so a changed verb, syntax or summary has to be changed in the expected
// copy too, down to the padding and the final newline. Syntaxes longer than the column, such as
// that of toggle, are followed by just two spaces.
TEST(AutomationVerbs, Reference) { EXPECT_EQ(AutomationVerbs::Reference(), kReference); }

// Feeds the documentation back into the parser, so that neither the closing example nor a verb's
// own example can drift away from what the parser accepts.
TEST(AutomationVerbs, ReferenceExampleParses) {
  const std::string reference = AutomationVerbs::Reference();
  // The 9 is the length of "Example:\n", eight characters and the newline, so the cut starts at
  // the first step. The example is the last section, which lets it run to the end of the text. Its
  // lines keep their two-space indent, which YAML accepts because all of them share it.
  const std::string example = reference.substr(reference.find("Example:\n") + 9);
  const AutomationParseResult result = AutomationScriptParser::Parse(example);
  EXPECT_TRUE(result.Ok()) << result.ToString();
  // The example has six steps: focus, type, clickElement, read, assert and output. The count
  // guards against a wrong cut, because an empty remainder would also parse as Ok.
  EXPECT_EQ(result.Commands.size(), 6u);
  for (const AutomationVerb& verb : AutomationVerbs::All()) {
    // An example is stored without the leading dash, so adding "- " turns it into a document with
    // one step. On failure the example is printed, which tells which of the verbs is at fault.
    EXPECT_TRUE(AutomationScriptParser::Parse("- " + verb.Example).Ok()) << verb.Example;
  }
}

}  // namespace
}  // namespace quorb::automation
