// The argument readers of script steps.
#include "core/automation/AutomationArg.h"

#include <algorithm>

namespace quorb::automation {

void AutomationArg::Fail(std::string message) { throw AutomationParseException(message); }

const yaml::YamlNode* AutomationArg::FieldNode(std::string_view key) const {
  // A bare verb reads as having no fields, so Field returns nothing and RequireField reports the
  // missing key.
  if (Node == nullptr) return nullptr;
  if (!Node->IsMapping()) Fail(Verb + " takes named fields (a mapping)");
  return Node->Find(key);
}

std::string AutomationArg::Scalar() const {
  // Unlike FieldNode, a missing argument fails here too, with the same message as a mapping or
  // sequence.
  if (Node == nullptr || !Node->IsScalar()) Fail(Verb + " takes a single value, not a mapping");
  return Node->text;
}

void AutomationArg::RequireNone() const {
  if (Node != nullptr) Fail(Verb + " takes no arguments");
}

std::optional<std::string> AutomationArg::Field(std::string_view key) const {
  const yaml::YamlNode* value = FieldNode(key);
  if (value == nullptr) return std::nullopt;
  if (!value->IsScalar()) Fail(Verb + " field '" + std::string(key) + "' must be a scalar value");
  return value->text;
}

std::string AutomationArg::RequireField(std::string_view key) const {
  std::optional<std::string> value = Field(key);
  // Only a missing key fails; a scalar whose text is empty passes and is returned as "".
  if (!value) Fail(Verb + " requires field '" + std::string(key) + "'");
  return std::move(*value);
}

std::vector<std::string> AutomationArg::FieldNames() const {
  std::vector<std::string> names;
  // Non-mappings give no names, so RequireFields lets them through and leaves their rejection to
  // the other readers.
  if (Node == nullptr || !Node->IsMapping()) return names;
  names.reserve(Node->entries.size());
  for (const yaml::YamlEntry& entry : Node->entries) {
    if (!entry.key->IsScalar()) Fail(Verb + ": field keys must be scalar names");
    names.push_back(entry.key->text);
  }
  return names;
}

void AutomationArg::RequireFields(std::initializer_list<std::string_view> allowed) const {
  // FieldNames runs to its end first, so a non-scalar key anywhere is reported before an unknown
  // name.
  for (const std::string& name : FieldNames()) {
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
      Fail(Verb + ": unknown field '" + name + "'");
    }
  }
}

}  // namespace quorb::automation
