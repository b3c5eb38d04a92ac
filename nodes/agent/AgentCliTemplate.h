// How each known coding-agent tool is started: the template record, its table and the argument rule.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

// How a tool receives the task.
enum class PromptMode : std::int32_t {
  Arg = 0,    // the task is the last argument
  Flag = 1,   // PromptFlag, then the task
  Stdin = 2,  // the task on standard input, announced by StdinArg when there is one
  None = 3,   // the task is not passed
};

// "Arg", "Flag", "Stdin" or "None". Thread-safe.
std::string_view PromptModeName(PromptMode mode);

// `raw` trimmed and lower-cased: "arg", "stdin" or "none"; an absent value counts as "arg". Anything else,
// blank included, is nothing: Flag is only for the table. Thread-safe.
std::optional<PromptMode> TryParsePromptMode(const std::optional<std::string>& raw);

// One tool's command-line shape. An immutable record, members in this order.
struct AgentCliTemplate {
  // The tool's name in the agent node's `tool` parameter.
  std::string Key;
  // The program, looked up on the search path.
  std::string Executable;
  quorb::PromptMode PromptMode = quorb::PromptMode::Arg;
  std::optional<std::string> ModelFlag;
  // The first argument, before everything else.
  std::optional<std::string> Subcommand;
  // Precedes the task in Flag mode.
  std::optional<std::string> PromptFlag;
  // Fixed arguments right after the subcommand that keep the tool from asking questions.
  std::vector<std::string> NonInteractiveArgs;
  // Added in Stdin mode to make the tool read standard input.
  std::optional<std::string> StdinArg;

  // The arguments and standard input of one run.
  struct Invocation {
    std::vector<std::string> Arguments;
    // The task in Stdin mode, else empty.
    std::string StandardInput;

    friend bool operator==(const Invocation&, const Invocation&) = default;
  };

  // Subcommand, NonInteractiveArgs, ModelFlag and `model` (when both are there and the model is not blank),
  // every extra argument that is not blank, and then the task as PromptMode says. Nothing is trimmed.
  // Thread-safe.
  Invocation BuildArgs(std::string_view task, std::string_view model, std::span<const std::string> extraArgs) const;

  // "AgentCliTemplate { Key = codex, Executable = codex, PromptMode = Stdin, ModelFlag = --model, ... }";
  // absent members are empty, the list shows as "[a, b]". Thread-safe.
  std::string ToString() const;

  friend bool operator==(const AgentCliTemplate&, const AgentCliTemplate&) = default;
};

// The fixed table of known tools.
class AgentCliTemplates {
public:
  // The `tool` choice that has no row: the node builds its template from the user's command.
  static constexpr std::string_view kCustomKey = "custom";

  AgentCliTemplates() = delete;

  // codex, claude, aider, opencode, gemini, quorb-code, in that order. Thread-safe.
  static const std::vector<AgentCliTemplate>& All();

  // The row whose Key is `key` (ordinal, case-sensitive), or null. Thread-safe.
  static const AgentCliTemplate* Find(std::string_view key);

  // The table's keys in order, then "custom". Thread-safe.
  static const std::vector<std::string>& ToolChoices();

  // The template of the custom tool: Key "custom", `command` as Executable, `mode`, nothing else.
  // Thread-safe.
  static AgentCliTemplate Custom(std::string command, PromptMode mode);
};

}  // namespace quorb
