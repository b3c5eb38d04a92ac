// The automation script parser: a YAML text to command records, inline variables and line diagnostics.
//
// A script is a sequence of steps, or a mapping { vars: {...}, steps: [...] }. YAML anchors, aliases and tags
// are allowed and scalars keep their text as written. Aliases stay shared nodes of the tree, and the script's
// size with every alias counted at each use is bounded by kMaxExpandedSize, so a script that would expand
// beyond it (an alias bomb) is refused with one diagnostic instead of exhausting memory. Nesting is bounded
// by the YAML loader's depth limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/automation/AutomationCommand.h"
#include "core/automation/TextMap.h"

namespace quorb::automation {

// One diagnostic: the 1-based line of the source position it refers to, and its message.
struct AutomationParseError {
  std::int32_t Line = 0;
  std::string Message;

  // "line <Line>: <Message>". Thread-safe.
  std::string ToString() const { return "line " + std::to_string(Line) + ": " + Message; }

  friend bool operator==(const AutomationParseError&, const AutomationParseError&) = default;
};

// What a parse produced: one command per step that parsed (stamped with its step's line, in step order), the
// scalar entries of the `vars` section, and the diagnostics in the order found. Immutable once returned.
struct AutomationParseResult {
  std::vector<AutomationCommandPtr> Commands;
  TextMap InlineVars;
  std::vector<AutomationParseError> Errors;

  // No diagnostics. Thread-safe.
  bool Ok() const noexcept { return Errors.empty(); }

  // "AutomationParseResult { Commands = [...], InlineVars = {...}, Errors = [...], Ok = True }". Thread-safe.
  std::string ToString() const;

  // Commands compare by value, element by element. Thread-safe.
  friend bool operator==(const AutomationParseResult& a, const AutomationParseResult& b);
};

class AutomationScriptParser {
public:
  AutomationScriptParser() = delete;

  // The most a script may hold: each scalar counts its bytes plus one, each collection one, and an alias
  // counts what its anchored node holds, at every use.
  static constexpr std::size_t kMaxExpandedSize = std::size_t{4} * 1024 * 1024;

  // Parses `script` (absent counts as empty). Never throws for anything written in the script: a YAML fault,
  // a second document or a script beyond kMaxExpandedSize is one diagnostic and nothing is parsed; a bad
  // step is a diagnostic at the step's line and the following steps are still parsed. Thread-safe.
  static AutomationParseResult Parse(std::optional<std::string_view> script);
};

}  // namespace quorb::automation
