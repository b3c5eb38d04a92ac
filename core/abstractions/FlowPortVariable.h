// FlowPortVariable: one declared port line "name[?][:Kind]" of a node's declaration-list parameter.
#pragma once

#include "core/abstractions/PortKind.h"

#include <optional>
#include <string>
#include <string_view>

namespace quorb {

// A named, typed, possibly optional port; a record compared member by member.
struct FlowPortVariable {
  // An ASCII letter or underscore, then ASCII letters, digits and underscores.
  std::string Name;
  PortKind Kind = PortKind::Json;
  // False when the declaration ends its name with "?".
  bool Required = true;

  // Parses one declaration line: outer white space trimmed; the part before the first ":" is the name (with
  // an optional trailing "?"), the part after it the kind (a member name in any letter case or its number,
  // blanks around it ignored; "Json" when there is no ":"). Returns false and sets `variable` to none for
  // any malformed line; never throws. Thread-safe.
  static bool TryParse(std::string_view text, std::optional<FlowPortVariable>& variable);

  // Whether `name` is a valid port name ("^[A-Za-z_][A-Za-z0-9_]*$"). Thread-safe.
  static bool IsValidName(std::string_view name) noexcept;

  // The text form: name, "?" when optional, ":" and the kind's member name ("extra?:Json"). Thread-safe.
  std::string Serialize() const;

  friend bool operator==(const FlowPortVariable&, const FlowPortVariable&) = default;
};

}  // namespace quorb
