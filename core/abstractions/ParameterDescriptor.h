// One parameter of a node type, with how the editor edits it and when it is shown.
#pragma once

#include "core/abstractions/PortKind.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorb {

// How the editor edits a parameter.
enum class ParameterEditor : std::int32_t {
  Auto = 0,          // chosen from the parameter's Kind: Json → Multiline, Path → Path, any other → Text
  Text = 1,          // one line of text
  Multiline = 2,     // text of several lines
  Number = 3,        // a number
  Bool = 4,          // a yes/no value
  Choice = 5,        // one of Choices
  Path = 6,          // a path
  Secret = 7,        // a secret text
  Slider = 8,        // a number on a slider between Min and Max in steps of Step
  PortList = 9,      // a list of port names
  VariableList = 10, // a list of flow port variable lines
  JsonPathList = 11, // a list of JSON path port lines
};

// The parameter that carries the rule is shown only while the value of `DependsOn` (another parameter of the
// same node type) is one of `WhenValueIn`. Only the editor reads it.
struct VisibilityRule {
  std::string DependsOn;
  std::vector<std::string> WhenValueIn;

  friend bool operator==(const VisibilityRule&, const VisibilityRule&) = default;
};

// An immutable record of exactly these fifteen members, in this order. A parameter's value is always held as
// text; `Kind` says how nodes read it. Node types build it with designated initializers; the defaults below
// are what a node type passes unless it says otherwise.
struct ParameterDescriptor {
  // Unique among the node type's parameters, lower camel case by convention.
  std::string Name;
  PortKind Kind = PortKind::Text;
  bool Required = false;
  // The value a new node starts with.
  std::optional<std::string> Default;
  // The caption in the editor.
  std::optional<std::string> Label;
  // The help text.
  std::optional<std::string> Description;
  ParameterEditor Editor = ParameterEditor::Auto;
  // The allowed values of a Choice parameter (at least one; Default, when present, is one of them).
  std::optional<std::vector<std::string>> Choices;
  std::optional<double> Min;
  std::optional<double> Max;
  std::optional<double> Step;
  std::optional<VisibilityRule> VisibleWhen;
  // The value names another flow file (collected as the flow's sub-flow references).
  bool IsFlowReference = false;
  // The editor does not show the parameter; its value is still stored and used.
  bool Hidden = false;
  // For a VariableList parameter: whether a line may be marked optional with "?".
  bool AllowOptional = true;

  // The editor actually used: `Editor`, or for Auto the one `Kind` implies. Thread-safe.
  constexpr ParameterEditor EffectiveEditor() const noexcept {
    if (Editor != ParameterEditor::Auto) return Editor;
    if (Kind == PortKind::Json) return ParameterEditor::Multiline;
    if (Kind == PortKind::Path) return ParameterEditor::Path;
    return ParameterEditor::Text;
  }

  friend bool operator==(const ParameterDescriptor&, const ParameterDescriptor&) = default;
};

}  // namespace quorb
