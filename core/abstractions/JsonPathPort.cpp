// Parsing and writing JSON path port declarations.
#include "core/abstractions/JsonPathPort.h"

#include "core/abstractions/FlowPortVariable.h"
#include "core/common/UnicodeText.h"

namespace quorb {

// Splits a declaration at its first equals sign, leaves the judgement of the left side to
// FlowPortVariable, and writes the parts back in one fixed form, so the written text can differ
// from the parsed one in spacing and in naming the kind.
bool JsonPathPort::TryParse(std::string_view text, std::optional<JsonPathPort>& port) {
  port.reset();
  const std::string_view trimmed = Trim(text);
  if (trimmed.empty()) return false;

  const std::size_t equals = trimmed.find('=');
  // For "a = $.b=c" the split is at 2, giving "a" and "$.b=c".
  if (equals == std::string_view::npos || equals == 0) return false;
  const std::string_view left = Trim(trimmed.substr(0, equals));
  const std::string_view path = Trim(trimmed.substr(equals + 1));
  if (path.empty()) return false;

  std::optional<FlowPortVariable> variable;
  if (!FlowPortVariable::TryParse(left, variable) || !variable->Required) return false;

  port = JsonPathPort{std::move(variable->Name), std::string(path), variable->Kind};
  return true;
}

std::string JsonPathPort::Serialize() const {
  std::string text = Name;
  text += ':';
  text += PortKindName(Kind);
  text += " = ";
  text += Path;
  return text;
}

}  // namespace quorb
