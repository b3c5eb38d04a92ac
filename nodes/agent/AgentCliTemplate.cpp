// The known coding-agent tools and the rule that turns a template and a task into a command line.
#include "nodes/agent/AgentCliTemplate.h"

#include "core/common/UnicodeText.h"
#include "nodes/common/AsciiText.h"

#include <algorithm>

namespace quorb {
namespace {

// Holds the tool table and builds command lines from its rows. A caller gets a template from Find
// or Custom, then calls BuildArgs on it with the task, model and extra arguments; the result is an
// argument list plus, in stdin mode, the text to feed the child. Both the table and the choice
// list are built once on first use and stay constant, so pointers from Find remain valid while the
// program runs.
AgentCliTemplate Row(std::string key, PromptMode mode, std::optional<std::string> subcommand,
                     std::optional<std::string> promptFlag, std::vector<std::string> nonInteractiveArgs,
                     std::optional<std::string> stdinArg) {
  // Copied before `key` is moved from below; a table tool is launched under its own key.
  std::string executable = key;
  return AgentCliTemplate{.Key = std::move(key),
                          .Executable = std::move(executable),
                          .PromptMode = mode,
                          .ModelFlag = "--model",
                          .Subcommand = std::move(subcommand),
                          .PromptFlag = std::move(promptFlag),
                          .NonInteractiveArgs = std::move(nonInteractiveArgs),
                          .StdinArg = std::move(stdinArg)};
}

// A missing value and an empty one print alike, so the text cannot tell them apart.
void AppendOptional(std::string& out, std::string_view name, const std::optional<std::string>& value) {
  out += ", ";
  out += name;
  out += " = ";
  out += value.value_or("");
}

}  // namespace

std::string_view PromptModeName(PromptMode mode) {
  switch (mode) {
    case PromptMode::Arg: return "Arg";
    case PromptMode::Flag: return "Flag";
    case PromptMode::Stdin: return "Stdin";
    case PromptMode::None: return "None";
  }
  // Reached only by a value outside the enumerators.
  return "Arg";
}

// "flag" is refused although the enum has it: Custom takes no prompt flag, so there would be
// nothing to put before the task.
std::optional<PromptMode> TryParsePromptMode(const std::optional<std::string>& raw) {
  if (!raw) {
    return PromptMode::Arg;
  }
  const std::string mode = AsciiLower(Trim(*raw));
  if (mode == "arg") {
    return PromptMode::Arg;
  }
  if (mode == "stdin") {
    return PromptMode::Stdin;
  }
  if (mode == "none") {
    return PromptMode::None;
  }
  return std::nullopt;
}

// The order is fixed: subcommand, non-interactive arguments, model, extras, task. For aider with
// model "m1", extra "--x" and task "fix" it gives --yes-always --model m1 --x --message fix.
AgentCliTemplate::Invocation AgentCliTemplate::BuildArgs(std::string_view task, std::string_view model,
                                                         std::span<const std::string> extraArgs) const {
  Invocation invocation;
  std::vector<std::string>& args = invocation.Arguments;
  if (Subcommand) {
    args.push_back(*Subcommand);
  }
  args.insert(args.end(), NonInteractiveArgs.begin(), NonInteractiveArgs.end());
  // A blank model drops the flag too, so the flag never swallows the next argument as its value.
  if (ModelFlag && !IsBlank(model)) {
    args.push_back(*ModelFlag);
    args.emplace_back(model);
  }
  // Extras go in ahead of the prompt, so they cannot come between a prompt flag and its task.
  for (const std::string& extra : extraArgs) {
    if (!IsBlank(extra)) {
      args.push_back(extra);
    }
  }
  // The member `PromptMode` hides the enum of the same name here, hence the qualified case labels.
  switch (PromptMode) {
    case quorb::PromptMode::Arg:
      args.emplace_back(task);
      break;
    case quorb::PromptMode::Flag:
      args.push_back(PromptFlag.value_or(""));
      args.emplace_back(task);
      break;
    case quorb::PromptMode::Stdin:
      // codex gets a final "-" this way, while opencode has no such argument and receives the task
      // on standard input alone.
      if (StdinArg) {
        args.push_back(*StdinArg);
      }
      invocation.StandardInput = std::string(task);
      break;
    case quorb::PromptMode::None:
      break;
  }
  return invocation;
}

std::string AgentCliTemplate::ToString() const {
  std::string out = "AgentCliTemplate { Key = " + Key + ", Executable = " + Executable + ", PromptMode = ";
  out += PromptModeName(PromptMode);
  AppendOptional(out, "ModelFlag", ModelFlag);
  AppendOptional(out, "Subcommand", Subcommand);
  AppendOptional(out, "PromptFlag", PromptFlag);
  out += ", NonInteractiveArgs = [";
  for (std::size_t i = 0; i < NonInteractiveArgs.size(); ++i) {
    out += (i == 0 ? "" : ", ") + NonInteractiveArgs[i];
  }
  out += "]";
  AppendOptional(out, "StdinArg", StdinArg);
  out += " }";
  return out;
}

const std::vector<AgentCliTemplate>& AgentCliTemplates::All() {
  static const std::vector<AgentCliTemplate> table = {
      Row("codex", PromptMode::Stdin, "exec", std::nullopt, {}, "-"),
      Row("claude", PromptMode::Flag, std::nullopt, "-p", {}, std::nullopt),
      Row("aider", PromptMode::Flag, std::nullopt, "--message", {"--yes-always"}, std::nullopt),
      Row("opencode", PromptMode::Stdin, "run", std::nullopt, {}, std::nullopt),
      Row("gemini", PromptMode::Flag, std::nullopt, "-p", {}, std::nullopt),
      Row("quorb-code", PromptMode::Stdin, std::nullopt, std::nullopt, {}, std::nullopt),
  };
  return table;
}

// Matches the key exactly, case included, and returns null when no row has it. The pointer belongs
// to the table.
const AgentCliTemplate* AgentCliTemplates::Find(std::string_view key) {
  const auto& table = All();
  const auto it = std::find_if(table.begin(), table.end(), [key](const AgentCliTemplate& t) { return t.Key == key; });
  return it == table.end() ? nullptr : &*it;
}

// Derived from the table, so a new row shows up in the editor by itself; the custom key comes
// last.
const std::vector<std::string>& AgentCliTemplates::ToolChoices() {
  static const std::vector<std::string> choices = [] {
    std::vector<std::string> keys;
    for (const AgentCliTemplate& t : All()) {
      keys.push_back(t.Key);
    }
    keys.emplace_back(kCustomKey);
    return keys;
  }();
  return choices;
}

// Sets three fields and leaves the others at the struct's defaults.
AgentCliTemplate AgentCliTemplates::Custom(std::string command, PromptMode mode) {
  AgentCliTemplate custom;
  custom.Key = std::string(kCustomKey);
  custom.Executable = std::move(command);
  custom.PromptMode = mode;
  return custom;
}

}  // namespace quorb
