// The agent tool table, the argument rule, prompt modes, and the launch plan with its Windows quoting.
#include "nodes/agent/AgentCliTemplate.h"
#include "nodes/agent/AgentLaunch.h"

#include <gtest/gtest.h>

namespace quorb {
namespace {

using Args = std::vector<std::string>;

// Table order matters: ToolChoices returns the same order with "custom" appended. Find matches
// case exactly, so "Claude" gives null, and so does "custom", which is a choice but has no table
// entry.
TEST(AgentCliTemplate, TableOrderAndChoices) {
  Args keys;
  for (const AgentCliTemplate& t : AgentCliTemplates::All()) {
    keys.push_back(t.Key);
    EXPECT_EQ(t.Executable, t.Key);
    EXPECT_EQ(t.ModelFlag, "--model");
  }
  EXPECT_EQ(keys, (Args{"codex", "claude", "aider", "opencode", "gemini", "quorb-code"}));
  EXPECT_EQ(AgentCliTemplates::ToolChoices(),
            (Args{"codex", "claude", "aider", "opencode", "gemini", "quorb-code", "custom"}));
  EXPECT_EQ(AgentCliTemplates::Find("Claude"), nullptr);
  EXPECT_EQ(AgentCliTemplates::Find("custom"), nullptr);
  // Empty fields still print their name, which is why Subcommand is followed directly by a comma
  // and StdinArg by two spaces.
  EXPECT_EQ(AgentCliTemplates::Find("aider")->ToString(),
            "AgentCliTemplate { Key = aider, Executable = aider, PromptMode = Flag, ModelFlag = --model, "
            "Subcommand = , PromptFlag = --message, NonInteractiveArgs = [--yes-always], StdinArg =  }");
  // The key is "custom" whatever the executable is called, and every flag stays empty, including
  // the model flag.
  EXPECT_EQ(AgentCliTemplates::Custom("tool", PromptMode::None),
            (AgentCliTemplate{"custom", "tool", PromptMode::None, {}, {}, {}, {}, {}}));
}

TEST(AgentCliTemplate, BuildArgs) {
  struct Case {
    std::string key;
    std::string model;
    Args extra;
    Args args;
    std::string standardInput;
  };
  // Arguments come out as subcommand or fixed arguments, model, extras, then the prompt. A blank
  // model drops its flag too, so " \t" leaves codex with just exec and the dash. Blank extras are
  // dropped, but " x " is passed on with its spaces. The task lands either in the arguments or on
  // standard input, not both.
  const Case cases[] = {
      {"codex", "M", {}, {"exec", "--model", "M", "-"}, "T"},
      {"codex", " \t", {}, {"exec", "-"}, "T"},
      {"claude", "M", {}, {"--model", "M", "-p", "T"}, ""},
      {"claude", "", {"--verbose", " "}, {"--verbose", "-p", "T"}, ""},
      {"aider", "M", {}, {"--yes-always", "--model", "M", "--message", "T"}, ""},
      {"opencode", "M", {}, {"run", "--model", "M"}, "T"},
      {"gemini", "M", {"", " x "}, {"--model", "M", " x ", "-p", "T"}, ""},
      {"quorb-code", "M", {}, {"--model", "M"}, "T"},
  };
  for (const Case& c : cases) {
    const auto invocation = AgentCliTemplates::Find(c.key)->BuildArgs("T", c.model, c.extra);
    EXPECT_EQ(invocation.Arguments, c.args) << c.key << " model '" << c.model << "'";
    EXPECT_EQ(invocation.StandardInput, c.standardInput) << c.key;
  }
  // The custom tool has no model flag, so the model is dropped; its task goes where its mode says.
  EXPECT_EQ(AgentCliTemplates::Custom("x", PromptMode::Arg).BuildArgs("T", "M", Args{"-v"}).Arguments,
            (Args{"-v", "T"}));
  EXPECT_EQ(AgentCliTemplates::Custom("x", PromptMode::Stdin).BuildArgs("T", "M", {}),
            (AgentCliTemplate::Invocation{{}, "T"}));
  EXPECT_EQ(AgentCliTemplates::Custom("x", PromptMode::None).BuildArgs("T", "M", {}),
            (AgentCliTemplate::Invocation{{}, ""}));
}

// An absent mode means Arg, but a present blank one is refused. Case and surrounding whitespace
// are ignored, inner spaces are not. Flag is a real mode in the table, yet it cannot be chosen by
// text.
TEST(AgentCliTemplate, TryParsePromptMode) {
  EXPECT_EQ(TryParsePromptMode(std::nullopt), PromptMode::Arg);
  EXPECT_EQ(TryParsePromptMode(" STDIN\t"), PromptMode::Stdin);
  EXPECT_EQ(TryParsePromptMode("None"), PromptMode::None);
  EXPECT_EQ(TryParsePromptMode("arg"), PromptMode::Arg);
  for (const char* refused : {"", "  ", "flag", "Flag", "args", "std in"}) {
    EXPECT_EQ(TryParsePromptMode(std::string(refused)), std::nullopt) << refused;
  }
}

TEST(AgentLaunch, QuotingSteps) {
  EXPECT_EQ(AgentLaunch::CrtQuote("abc", true), "\"abc\"");
  EXPECT_EQ(AgentLaunch::CrtQuote("abc", false), "abc");
  // A backslash run before a quote is doubled and one more escapes the quote itself: one backslash
  // becomes three.
  EXPECT_EQ(AgentLaunch::CrtQuote("a\\\"b", true), "\"a\\\\\\\"b\"");
  // The closing quote follows the trailing backslash, so that backslash is doubled; otherwise it
  // would escape the quote and leave the argument open.
  EXPECT_EQ(AgentLaunch::CrtQuote("dir\\", true), "\"dir\\\\\"");
  // Backslashes with no quote after them stay as they are. The space alone forces the surrounding
  // quotes here, although the flag is false.
  EXPECT_EQ(AgentLaunch::CrtQuote("a\\\\b c", false), "\"a\\\\b c\"");
  // Without quotes an empty argument would vanish from the command line and shift those after it.
  EXPECT_EQ(AgentLaunch::CrtQuote("", false), "\"\"");
  EXPECT_EQ(AgentLaunch::CrtQuote("", true), "\"\"");
  EXPECT_EQ(AgentLaunch::CrtQuote("a\vb", false), "\"a\vb\"");
  EXPECT_EQ(AgentLaunch::CmdEscape("50% & more"), "50^% ^& more");
  // Each cmd metacharacter gets its own caret, the caret included, while ordinary characters such
  // as x and the space above get none.
  EXPECT_EQ(AgentLaunch::CmdEscape("!\"()<>^|x"), "^!^\"^(^)^<^>^^^|x");
  EXPECT_EQ(AgentLaunch::CmdName("codex"), "codex");
  // A command name with a space or caret is wrapped in plain quotes, with no carets added.
  EXPECT_EQ(AgentLaunch::CmdName("my tool"), "\"my tool\"");
  EXPECT_EQ(AgentLaunch::CmdName("a^b"), "\"a^b\"");
}

TEST(AgentLaunch, ResolveNeverWrapsOffWindows) {
  const Args args{"--model", "M", "-p", "50% \"done\""};
  EXPECT_EQ(AgentLaunch::Resolve("claude", std::nullopt, args, false), (LaunchPlan{"claude", args, std::nullopt}));
  // A blank path counts as no path, so the command name itself is launched.
  EXPECT_EQ(AgentLaunch::Resolve("claude", " ", args, false), (LaunchPlan{"claude", args, std::nullopt}));
  // With a path given, even Windows starts the program directly and keeps the arguments as a list.
  EXPECT_EQ(AgentLaunch::Resolve("claude", "/opt/c", args, true), (LaunchPlan{"/opt/c", args, std::nullopt}));
  // Windows without a path goes through cmd.exe, with Argv empty and everything in the raw line.
  // Each argument is quoted for the C runtime first, then escaped for cmd, so the added quotes get
  // carets too. /S strips just the outermost quotes, and /V:OFF turns off delayed expansion of
  // exclamation marks.
  EXPECT_EQ(AgentLaunch::Resolve("my tool", std::nullopt, Args{"-p", "50% & \"x\\\""}, true),
            (LaunchPlan{"cmd.exe", {}, "/D /S /V:OFF /c \"\"my tool\" ^\"-p^\" ^\"50^% ^& \\^\"x\\\\\\^\"^\"\""}));
  EXPECT_EQ(LaunchPlan("f", {"a", "b"}, std::nullopt).ToString(),
            "LaunchPlan { FileName = f, Argv = [a, b], RawArgumentLine =  }");
}

TEST(AgentLaunch, CmdUnsafeReason) {
  struct Case {
    std::string command;
    Args args;
    bool windows;
    std::optional<std::string> executablePath;
    std::optional<std::string> reason;
  };
  // Rules apply when cmd.exe would be used, meaning Windows with a missing or blank path. The
  // command name is checked before the arguments, so its quote is reported ahead of the later
  // newline. A reference needs a letter or underscore right after the percent sign: "%_x1%" trips
  // the rule, while "%1%", "%%" and "% A%" do not.
  const Case cases[] = {
      {"claude", {"-p", "echo %PATH%"}, false, std::nullopt, std::nullopt},
      {"claude", {"-p", "echo %PATH%"}, true, "C:\\claude.exe", std::nullopt},
      {"claude", {"-p", "echo %PATH%"}, true, " ", "a %VAR% reference"},
      {"claude", {"-p", "a\nb"}, true, std::nullopt, "a newline"},
      {"claude", {"-p", "a\rb"}, true, std::nullopt, "a newline"},
      {"cl\"aude", {"-p", "a\nb"}, true, std::nullopt, "a quote character in the command name"},
      {"%TOOL%", {}, true, std::nullopt, "a %VAR% reference"},
      // The first value that trips a rule decides.
      {"claude", {"%_x1%", "a\nb"}, true, std::nullopt, "a %VAR% reference"},
      {"claude", {"100% sure 5%", "%1%", "%%", "% A%"}, true, std::nullopt, std::nullopt},
      // A stdin-mode tool keeps such a task off the command line.
      {"codex", {"exec", "-"}, true, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AgentLaunch::CmdUnsafeReason(c.command, c.args, c.windows, c.executablePath), c.reason) << c.command;
  }
}

}  // namespace
}  // namespace quorb
