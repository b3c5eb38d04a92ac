// The fixed vocabulary of the automation script: the verb table, the readers its parse functions share, and
// the generated reference text that documents the language.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/automation/AutomationArg.h"
#include "core/automation/AutomationCommand.h"
#include "core/automation/AutomationCommands.h"
#include "core/automation/ElementSelector.h"
#include "core/automation/SelectorTemplate.h"
#include "core/automation/ScriptValue.h"

namespace quorb::automation {

// A verb's parse function: one command record (Line 0) or AutomationParseException.
using AutomationParseFunction = AutomationCommandPtr (*)(const AutomationArg& arg);

// One row of the verb table. Immutable.
struct AutomationVerb {
  std::string Name;     // canonical, lower camel case
  std::string Syntax;   // the argument shape shown in the reference
  std::string Summary;  // one sentence shown in the reference
  std::string Example;  // one example step
  AutomationParseFunction Parse = nullptr;

  // The record's printed form (the function as "<function>"). Thread-safe.
  std::string ToString() const;

  friend bool operator==(const AutomationVerb&, const AutomationVerb&) = default;
};

// The verb table and its readers. The tables are built once, on first use, and never change; the readers are
// pure, so any number of scripts may be read at once. Every reader raises AutomationParseException with the
// message its comment gives; "templated" means the text holds "${".
class AutomationVerbs {
public:
  AutomationVerbs() = delete;

  // The 38 rows in table order. Thread-safe.
  static const std::vector<AutomationVerb>& All();
  // Name → row, ordinal keys. Thread-safe.
  static const std::map<std::string, const AutomationVerb*, std::less<>>& ByName();
  // The 38 names in table order. Thread-safe.
  static const std::vector<std::string>& Names();
  // The reference text built by BuildReference. Thread-safe.
  static const std::string& Reference();
  // The keys a compound selector may use: id, name, index, enabled, checked, visible. Thread-safe.
  static const std::set<std::string, std::less<>>& SelectorFields();

  // The row whose name equals `name` trimmed of white space, letter case ignored (simple case folding, no
  // culture); the first in table order. Null when none matches. Thread-safe.
  static const AutomationVerb* Lookup(std::string_view name);

  // The text as a value; when templated, its references must pass ScriptTemplate::ValidateSyntax (else that
  // check's message). Thread-safe.
  static ScriptValue Val(std::string text);
  // RequireField(key), then Val; unless templated an optionally signed decimal 32-bit integer without white
  // space, else "<key> must be an integer, got '<text>'". Thread-safe.
  static ScriptValue Int(const AutomationArg& arg, std::string_view key);
  // Absent stays absent; otherwise Val, and unless templated ASCII digits only within the 32-bit range, else
  // "timeout must be a non-negative integer, got '<text>'". Thread-safe.
  static std::optional<ScriptValue> OptionalTimeout(const std::optional<std::string>& text);
  // text/value → Text, name, enabled, checked, selected, exists, bounds (letter case ignored), else "unknown
  // property '<word>' (expected text, name, enabled, checked, selected, exists, bounds)". Thread-safe.
  static ElementProperty ParseProperty(std::string_view word);
  // on, off, toggle (letter case ignored), else "toggle state must be on, off, or toggle, got '<word>'".
  // Thread-safe.
  static ToggleTarget ParseToggleState(std::string_view word);
  // Absent → Left; left, right, double (letter case ignored), else "click button must be left, right, or
  // double, got '<word>'". Thread-safe.
  static ClickKind ClickButton(const std::optional<std::string>& word);
  // A variable name (letter or underscore, then letters, digits, underscores), else "into '<text>' is not a
  // valid variable name"; templates are not allowed here. Thread-safe.
  static std::string VarName(std::string text);
  // Blank fails with "output field is empty"; stored as written. Thread-safe.
  static std::string FieldName(std::string text);
  // Empty fails with "<description> is empty". Thread-safe.
  static std::string Require(std::string text, std::string_view description);

  // "#x" → AutomationId x, "@x" → Name x, anything else → Name = the whole text. Empty fails with "selector is
  // empty — an unquoted #id is a YAML comment; quote it as "#id""; an empty rest with "selector id is empty" or
  // "selector name is empty". Thread-safe.
  static ElementSelector ParseSelector(std::string_view text);
  // Val, and unless templated ParseSelector must pass; the one-string form. Thread-safe.
  static SelectorTemplate SelectorScalar(std::string text);
  // A scalar argument is the one-string form; otherwise the node under "selector" (missing: "<verb> requires
  // field 'selector'"). Thread-safe.
  static SelectorTemplate ParseSelectorTemplate(const AutomationArg& arg);
  // A scalar is the one-string form; anything but a mapping fails with "selector must be a string or a mapping
  // of id/name/index/enabled/checked/visible"; a mapping's entries, in order, need scalar keys ("selector field
  // keys must be scalar names") from SelectorFields ("unknown selector field '<key>' (id, name, index, enabled,
  // checked, visible)") with scalar values ("selector field '<key>' must be a scalar value"), read by the three
  // field readers below; at least one of id and name ("selector must set at least one of id/name").
  // Thread-safe.
  static SelectorTemplate ParseSelectorNode(const yaml::YamlNode& node);
  // Val; unless templated not empty ("selector <key> is empty"). Thread-safe.
  static ScriptValue SelectorTextField(std::string text, std::string_view key);
  // Val; unless templated an integer as for Int ("selector <key> must be an integer, got '<text>'") that is not
  // negative ("selector <key> must be a non-negative integer, got '<text>'"). Thread-safe.
  static ScriptValue SelectorIntField(std::string text, std::string_view key);
  // Val; unless templated exactly "true" or "false" ("selector <key> must be true or false, got '<text>'").
  // Thread-safe.
  static ScriptValue SelectorBoolField(std::string text, std::string_view key);

  // The parse functions of assert and waitElement. Thread-safe.
  static AutomationCommandPtr ParseAssert(const AutomationArg& arg);
  static AutomationCommandPtr ParseWaitElement(const AutomationArg& arg);

  // The reference text of the language from `rows`: header, one line per row, selectors, properties,
  // operators, key tokens and an example, each line ended by a line feed. Thread-safe.
  static std::string BuildReference(const std::vector<AutomationVerb>& rows);
};

}  // namespace quorb::automation
