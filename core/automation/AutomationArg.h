// One script step's argument as the parser hands it to a verb's parse function, with the readers that take
// it apart, and the error every reader raises.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/Error.h"
#include "core/serialization/yaml/YamlNode.h"

namespace quorb::automation {

// A bad step: the message only. The parser records it against the step's line and goes on.
class AutomationParseException : public Error {
public:
  using Error::Error;
};

// `Verb` is the canonical name from the verb table, so messages use the table's spelling whatever the user
// wrote. `Node` is the value of the step's one-key mapping, null for a bare verb; it belongs to the document
// being parsed and lives as long as the step. Every reader raises AutomationParseException with the message
// its comment gives; all are pure.
struct AutomationArg {
  std::string Verb;
  const yaml::YamlNode* Node = nullptr;

  // The value under `key` (any kind), or null when there is no argument or no such key. A scalar or sequence
  // argument fails with "<verb> takes named fields (a mapping)". Thread-safe.
  const yaml::YamlNode* FieldNode(std::string_view key) const;

  // A scalar argument's text (empty for an empty value); anything else fails with "<verb> takes a single
  // value, not a mapping". Thread-safe.
  std::string Scalar() const;

  // Fails with "<verb> takes no arguments" when there is an argument of any kind (an empty value counts).
  // Thread-safe.
  void RequireNone() const;

  // The scalar text under `key`, or nothing when there is no argument or no such key. A non-mapping argument
  // fails as FieldNode does; a value that is not a scalar fails with "<verb> field '<key>' must be a scalar
  // value". Thread-safe.
  std::optional<std::string> Field(std::string_view key) const;

  // Field, failing with "<verb> requires field '<key>'" when it is absent. Thread-safe.
  std::string RequireField(std::string_view key) const;

  // The keys of a mapping argument in document order (empty for any other argument); a key that is not a
  // scalar fails with "<verb>: field keys must be scalar names". Thread-safe.
  std::vector<std::string> FieldNames() const;

  // For a mapping argument: the first key (document order) not among `allowed` (ordinal) fails with
  // "<verb>: unknown field '<key>'". Any other argument passes. Thread-safe.
  void RequireFields(std::initializer_list<std::string_view> allowed) const;

  // Raises AutomationParseException(message). Thread-safe.
  [[noreturn]] static void Fail(std::string message);
};

}  // namespace quorb::automation
