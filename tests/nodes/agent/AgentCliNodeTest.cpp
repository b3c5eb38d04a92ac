// The agent.cli node against stand-in tools on a temporary search path that record their arguments, standard
// input and working directory (the real tools need accounts and the network).
#include "nodes/agent/AgentCliNode.h"

#include "nodes/ProcessNodeTesting.h"
#include "secrets/CredentialStore.h"
#include "secrets/NoSecretStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorb {
namespace {

namespace fs = std::filesystem;
using testing::OutputText;
using testing::RecordingOutput;
using testing::RecordingRunner;
using testing::TextMessage;
using Args = std::vector<std::string>;

// Runs the agent.cli node end to end against shell scripts posing as the tools, then compares what
// the scripts recorded with what the node returned. The fixture puts the scripts first on PATH;
// Run executes a fresh node through a recording runner, and Recorded reads back arguments,
// standard input and directory. STANDIN_* variables, passed through the env parameter, choose a
// script's exit code, stderr text and delay. Within one test a later run of the same tool
// overwrites its record files, while the runner's requests and the live output pile up.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// What one stand-in run recorded.
struct Record {
  // Without the program name, since the script loops over "$@".
  Args Arguments;
  std::string StandardInput;
  std::string WorkingDirectory;
};

class AgentCliNodeTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so it needs a writable string, which afterwards holds
    // the real directory name.
    std::string pattern = (fs::temp_directory_path() / "quorb-agent-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "records");
    fs::create_directories(root_ / "work");
    // Records its argv (NUL-separated), standard input and directory under its own name, then behaves as the
    // STANDIN_* variables say.
    const std::string script = "#!/bin/sh\n"
                               "rec='" + (root_ / "records").string() + "'/$(basename \"$0\")\n"
                               ": > \"$rec.args\"\n"
                               "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$rec.args\"; done\n"
                               "cat > \"$rec.stdin\"\n"
                               "pwd > \"$rec.cwd\"\n"
                               "echo \"out of $(basename \"$0\")\"\n"
                               "[ -n \"$TOKEN\" ] && echo \"token $TOKEN [$QUORB_CREDENTIAL_AGENT_TEST]\" && "
                               "echo \"token $TOKEN\" >&2\n"
                               "[ -n \"$STANDIN_STDERR\" ] && printf '%s\\n' \"$STANDIN_STDERR\" >&2\n"
                               "[ -n \"$STANDIN_SLEEP\" ] && sleep \"$STANDIN_SLEEP\"\n"
                               "exit \"${STANDIN_EXIT:-0}\"\n";
    // One script serves all seven names, because basename of $0 selects its record files and the
    // text it prints. It reads standard input to the end, so a run whose input was never closed
    // would hang.
    for (const char* name : {"codex", "claude", "aider", "opencode", "gemini", "quorb-code", "my-agent"}) {
      const fs::path path = root_ / "bin" / name;
      // The temporary stream closes at the end of the statement; Linux refuses to execute a file
      // that is still open for writing.
      std::ofstream(path) << script;
      fs::permissions(path, fs::perms::owner_all);
    }
    const char* path = std::getenv("PATH");
    // Copied before setenv, which may invalidate the pointer from getenv. The old value also stays
    // at the end of the new PATH, as the script needs cat and basename from there.
    oldPath_ = path ? path : "";
    ::setenv("PATH", ((root_ / "bin").string() + ":" + oldPath_).c_str(), 1);
    ::setenv("QUORB_CREDENTIAL_AGENT_TEST", "topsecret", 1);
  }

  void TearDown() override {
    ::setenv("PATH", oldPath_.c_str(), 1);
    ::unsetenv("QUORB_CREDENTIAL_AGENT_TEST");
    // With an error code, a failed clean-up does not throw out of TearDown.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Only ports named in inputs are wired. A port left out is unwired, while one mapped to an empty
  // string is wired with empty text, a difference several tests depend on.
  NodeResult Run(ParameterMap parameters, std::map<std::string, std::string> inputs = {}) {
    NodeExecutionInput input;
    input.Parameters = std::move(parameters);
    for (auto& [port, text] : inputs) {
      input.Inputs.emplace(port, TextMessage(text));
    }
    // One recorder serves all runs of a test, so its lines add up.
    input.Output = output;
    return factory.Create()->ExecuteAsync(input, {});
  }

  // What the stand-in `name` recorded, or nothing when it did not run.
  std::optional<Record> Recorded(const std::string& name) {
    const fs::path base = root_ / "records" / name;
    // The script writes .cwd last of its three files, so when it exists the other two do as well.
    if (!fs::exists(base.string() + ".cwd")) {
      return std::nullopt;
    }
    Record record;
    const std::string args = ReadFile(base.string() + ".args");
    // Each argument ends with a NUL, so the find succeeds for each one: "a\0b c\0" gives "a" and
    // "b c". Newlines inside an argument survive, an empty argument stays an empty string, and an
    // empty file gives no arguments.
    for (std::size_t start = 0; start < args.size();) {
      const std::size_t end = args.find('\0', start);
      record.Arguments.push_back(args.substr(start, end - start));
      start = end + 1;
    }
    record.StandardInput = ReadFile(base.string() + ".stdin");
    record.WorkingDirectory = ReadFile(base.string() + ".cwd");
    // Drops the newline that pwd adds, so the path can be compared directly.
    if (!record.WorkingDirectory.empty()) {
      record.WorkingDirectory.pop_back();
    }
    return record;
  }

  fs::path root_;
  std::string oldPath_;
  std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>();
  // With no secret store behind it, the tests supply their credential through the environment
  // variable set in SetUp.
  std::shared_ptr<CredentialStore> credentials = std::make_shared<CredentialStore>(std::make_shared<NoSecretStore>());
  // Declared after runner and credentials because it is built from them, and members are
  // initialised in order of declaration.
  AgentCliNodeFactory factory{runner, credentials};
  std::shared_ptr<RecordingOutput> output = std::make_shared<RecordingOutput>();
};

// Fixes what the node publishes about itself. Ports and parameters are compared as ordered lists,
// so reordering them fails the test just as renaming does.
TEST_F(AgentCliNodeTest, Definition) {
  const NodeDefinition& definition = factory.Definition();
  EXPECT_EQ(definition.Descriptor,
            (NodeDescriptor{"agent.cli", "Agent CLI",
                            "Runs an agentic coding CLI (codex, claude, aider, opencode, gemini, \xE2\x80\xA6) "
                            "non-interactively with a task and captures stdout, stderr, exit code, and \xE2\x80\x94 "
                            "under the error-output policy \xE2\x80\x94 a bounded failure reason on error.",
                            "Agent", "agent-cli"}));
  // The values after the kind are required, maximum burst, accepts back edge and minimum burst:
  // both inputs are optional and take at most one message.
  EXPECT_EQ(definition.Inputs, (std::vector<PortDescriptor>{{"task", PortKind::Text, false, 1, false, 0},
                                                            {"workingDirectory", PortKind::Text, false, 1, false, 0}}));
  EXPECT_EQ(definition.Outputs, (std::vector<PortDescriptor>{{"stdout", PortKind::Text, true, 1, false, 1},
                                                             {"stderr", PortKind::Text, true, 1, false, 0},
                                                             {"exitCode", PortKind::Text, true, 1, false, 0},
                                                             {"error", PortKind::Text, true, 1, false, 0}}));
  // In the outcome tables below, a successful run carries a message on exactly one of these two
  // ports.
  EXPECT_EQ(factory.Create()->RoutingOutputs(), (Args{"stdout", "error"}));
  using E = ParameterEditor;
  // Holds just the fields that differ between parameters; the loop below fills in those that are
  // the same for all.
  struct Expected {
    std::string name;
    std::optional<std::string> defaultValue;
    std::string label;
    E editor;
    std::optional<Args> choices;
    std::optional<VisibilityRule> visibleWhen;
  };
  const Expected expected[] = {
      {"tool", "codex", "Tool", E::Choice,
       Args{"codex", "claude", "aider", "opencode", "gemini", "quorb-code", "custom"}, std::nullopt},
      {"task", std::nullopt, "Task (used when the input port is unwired)", E::Multiline, std::nullopt, std::nullopt},
      {"model", "", "Model", E::Auto, std::nullopt, std::nullopt},
      {"workingDirectory", std::nullopt, "Working directory", E::Path, std::nullopt, std::nullopt},
      {"extraArgs", std::nullopt, "Extra args (one token per line)", E::Multiline, std::nullopt, std::nullopt},
      {"executablePath", std::nullopt, "Executable path (bypasses PATH + cmd wrap)", E::Path, std::nullopt,
       std::nullopt},
      {"env", std::nullopt, "Environment (NAME=value per line)", E::Multiline, std::nullopt, std::nullopt},
      {"secretEnv", std::nullopt, "Secret env (NAME=secretRef per line)", E::Multiline, std::nullopt, std::nullopt},
      {"timeoutSeconds", "0", "Timeout (s, 0 = none)", E::Number, std::nullopt, std::nullopt},
      {"failOnNonZeroExit", "true", "Fail on non-zero exit", E::Bool, std::nullopt, std::nullopt},
      {"failOnError", "true", "Fail on execution error (timeout / launch / exit)", E::Bool, std::nullopt,
       std::nullopt},
      {"errorOutput", "false", "Route tolerated failures to the error port", E::Bool, std::nullopt, std::nullopt},
      {"errorTailChars", "2000", "Error stderr tail (chars)", E::Number, std::nullopt, std::nullopt},
      {"errorOutputMode", "port", "Error output mode", E::Choice, Args{"port", "inline"},
       VisibilityRule{"errorOutput", {"true"}}},
      {"errorMarker", "__AGENT_ERROR__", "Inline error marker", E::Auto, std::nullopt,
       VisibilityRule{"errorOutputMode", {"inline"}}},
      {"customCommand", "", "Custom command", E::Auto, std::nullopt, VisibilityRule{"tool", {"custom"}}},
      {"customPromptMode", "arg", "Custom prompt mode", E::Choice, Args{"arg", "stdin", "none"},
       VisibilityRule{"tool", {"custom"}}},
  };
  // Fatal on purpose: the loop indexes Parameters by the expected count and would run past the end
  // of a shorter list.
  ASSERT_EQ(definition.Parameters.size(), std::size(expected));
  const std::string workingDirectoryHelp = "Overridden by the working directory input port when wired.";
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const Expected& e = expected[i];
    EXPECT_EQ(definition.Parameters[i],
              (ParameterDescriptor{.Name = e.name,
                                   .Kind = PortKind::Text,
                                   .Required = false,
                                   .Default = e.defaultValue,
                                   .Label = e.label,
                                   .Description = e.name == "workingDirectory"
                                                      ? std::optional<std::string>(workingDirectoryHelp)
                                                      : std::nullopt,
                                   .Editor = e.editor,
                                   .Choices = e.choices,
                                   .VisibleWhen = e.visibleWhen,
                                   .AllowOptional = true}))
        << e.name;
  }
}

TEST_F(AgentCliNodeTest, CommandLineOfEachTool) {
  // Quotes, a line break and a dollar sign show that the task arrives as one unchanged piece, with
  // no shell splitting or expanding it.
  const std::string task = "fix the \"bug\"\nin $HOME";
  struct Case {
    std::string tool;
    std::string model;
    Args args;
    std::string standardInput;
  };
  // codex, opencode and quorb-code read the task from standard input, while the other three take
  // it as an argument and get empty input. The last two rows show that an empty or blank model
  // adds no --model option.
  const Case cases[] = {
      {"codex", "M", {"exec", "--model", "M", "-"}, task},
      {"claude", "M", {"--model", "M", "-p", task}, ""},
      {"aider", "M", {"--yes-always", "--model", "M", "--message", task}, ""},
      {"opencode", "M", {"run", "--model", "M"}, task},
      {"gemini", "M", {"--model", "M", "-p", task}, ""},
      {"quorb-code", "M", {"--model", "M"}, task},
      {"codex", "", {"exec", "-"}, task},
      {"claude", " ", {"-p", task}, ""},
  };
  for (const Case& c : cases) {
    const NodeResult result = Run({{"tool", c.tool}, {"task", task}, {"model", c.model}});
    ASSERT_EQ(result.Status, NodeStatus::Success) << c.tool << ": " << result.Error.value_or("");
    // The script prints a line break after this text, so the node has taken the final one off.
    EXPECT_EQ(OutputText(result, "stdout"), "out of " + c.tool);
    EXPECT_EQ(OutputText(result, "stderr"), "");
    EXPECT_EQ(OutputText(result, "exitCode"), "0");
    // Nothing here means the port carried no message, unlike stderr above, which carried an empty
    // text.
    EXPECT_EQ(OutputText(result, "error"), std::nullopt);
    EXPECT_EQ(result.Warnings, std::nullopt);
    const std::optional<Record> record = Recorded(c.tool);
    ASSERT_TRUE(record) << c.tool;
    EXPECT_EQ(record->Arguments, c.args) << c.tool;
    EXPECT_EQ(record->StandardInput, c.standardInput) << c.tool;
    // codex and claude each appear twice in the table, and without this a leftover record could
    // pass for that of a later run.
    fs::remove_all(root_ / "records");
    fs::create_directories(root_ / "records");
  }
  // The first row's request, codex with a model and everything else at its default.
  const ProcessRequest request = runner->Requests().at(0);
  EXPECT_EQ(request.FileName, "codex");
  EXPECT_EQ(request.RawArgumentLine, std::nullopt);
  EXPECT_EQ(request.TimeoutMilliseconds, 0);
  // 10485760 is 10 × 1024 × 1024 bytes, or 10 MiB.
  EXPECT_EQ(request.MaxCaptureBytes, 10485760);
  EXPECT_TRUE(request.StripCredentialEnvironment);
  EXPECT_EQ(request.WorkingDirectory, std::nullopt);
  // With neither env nor secretEnv given there is no overlay at all, as opposed to an empty one.
  EXPECT_EQ(request.EnvironmentOverlay, std::nullopt);
  // A tool that takes the task as an argument still gets a closed, empty standard input.
  EXPECT_EQ(runner->Requests().at(1).StandardInput, "");
}

TEST_F(AgentCliNodeTest, ExtraArgsTimeoutAndLiveOutput) {
  // The tool and the timeout are trimmed, extraArgs is not: it splits at line ends, loses the \r
  // and the blank line, and keeps " --x y" as one token with its leading space. The extra tokens
  // come before the task option.
  const NodeResult result = Run({{"tool", " claude "},
                                 {"task", "T"},
                                 {"extraArgs", "--verbose\r\n \r\n --x y\n"},
                                 {"timeoutSeconds", " 30 "},
                                 {"env", "STANDIN_STDERR=note"}});
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  EXPECT_EQ(Recorded("claude")->Arguments, (Args{"--verbose", " --x y", "-p", "T"}));
  // 30 seconds become 30000 milliseconds.
  EXPECT_EQ(runner->Requests().at(0).TimeoutMilliseconds, 30000);
  EXPECT_EQ(OutputText(result, "stderr"), "note");
  // One line from each stream. They are read separately and may arrive in either order, so the
  // test searches for the stdout line instead of expecting it first.
  const auto lines = output->Lines();
  EXPECT_EQ(lines.size(), 2u);
  EXPECT_NE(std::find(lines.begin(), lines.end(), std::pair{OutputStream::StdOut, std::string("out of claude")}),
            lines.end());
}

TEST_F(AgentCliNodeTest, CustomTool) {
  // arg: the task is the last bare argument.
  NodeResult result = Run({{"tool", "custom"}, {"customCommand", " my-agent "}, {"task", "do it"},
                           {"extraArgs", "--flag"}, {"model", "ignored"}});
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  // The model is not passed on for a custom tool, and the command name was trimmed before it was
  // looked up.
  EXPECT_EQ(Recorded("my-agent")->Arguments, (Args{"--flag", "do it"}));
  EXPECT_EQ(runner->Requests().back().FileName, "my-agent");

  // stdin: no argument is added, the task goes to standard input.
  result = Run({{"tool", "custom"}, {"customCommand", "my-agent"}, {"customPromptMode", " STDIN "},
                {"task", "-starts with a dash"}});
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  // The mode matched in spite of its spaces and capitals. The leading dash is accepted because
  // text on standard input cannot be taken for an option.
  EXPECT_EQ(Recorded("my-agent")->Arguments, Args{});
  EXPECT_EQ(Recorded("my-agent")->StandardInput, "-starts with a dash");

  // none: runs without any task.
  result = Run({{"tool", "custom"}, {"customCommand", "my-agent"}, {"customPromptMode", "none"}});
  // Succeeds although no task was given: this mode lifts the requirement.
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  EXPECT_EQ(Recorded("my-agent")->Arguments, Args{});
  EXPECT_EQ(Recorded("my-agent")->StandardInput, "");
}

TEST_F(AgentCliNodeTest, ParameterErrorsStartNothing) {
  struct Case {
    ParameterMap parameters;
    std::map<std::string, std::string> inputs;
    std::string error;
  };
  // Relative working directories are resolved against the test process's own directory, so the
  // expected messages need its path.
  const std::string cwd = fs::current_path().string();
  // Rows with two faults fix the order of checks: tool and prompt mode come before the task, the
  // timeout before the switches, and failOnNonZeroExit before failOnError. 2147484 seconds would
  // be 2147484000 ms, above the 32-bit limit of 2147483647, hence the maximum of 2147483. Tool
  // names and errorOutputMode are case-sensitive; switches and numbers are quoted trimmed, the
  // prompt mode as given.
  const Case cases[] = {
      {{{"tool", "Claude"}, {"task", "T"}}, {}, "agent.cli: unknown tool 'Claude'"},
      {{{"tool", "Claude"}}, {}, "agent.cli: unknown tool 'Claude'"},
      {{{"tool", "custom"}, {"customCommand", " "}, {"task", "T"}}, {},
       "agent.cli: customCommand is required when tool is 'custom'"},
      {{{"tool", "custom"}, {"customCommand", "my-agent"}, {"customPromptMode", " "}, {"task", "T"}}, {},
       "agent.cli: customPromptMode must be 'arg', 'stdin', or 'none', got ' '"},
      {{{"tool", "custom"}, {"customCommand", "my-agent"}, {"customPromptMode", "flag"}}, {},
       "agent.cli: customPromptMode must be 'arg', 'stdin', or 'none', got 'flag'"},
      {{}, {}, "agent.cli: task is required (wire the task port or set the task param)"},
      {{{"task", " \n "}}, {}, "agent.cli: task is required (wire the task port or set the task param)"},
      // A wired task wins even when empty.
      {{{"task", "T"}}, {{"task", ""}}, "agent.cli: task is required (wire the task port or set the task param)"},
      {{{"tool", "custom"}, {"customCommand", "my-agent"}, {"task", "-rf /"}}, {},
       "agent.cli: a task starting with '-' cannot be passed as an argument (the tool would read it as an "
       "option); set customPromptMode to 'stdin'"},
      {{{"task", "T"}, {"timeoutSeconds", "x"}, {"failOnError", "x"}}, {},
       "timeoutSeconds must be a non-negative integer, got 'x'"},
      {{{"task", "T"}, {"timeoutSeconds", "2147484"}}, {}, "timeoutSeconds too large (max 2147483)"},
      {{{"task", "T"}, {"failOnNonZeroExit", "1"}, {"failOnError", "x"}}, {},
       "failOnNonZeroExit must be 'true' or 'false', got '1'"},
      {{{"task", "T"}, {"failOnError", "maybe"}}, {}, "failOnError must be 'true' or 'false', got 'maybe'"},
      {{{"task", "T"}, {"errorOutput", " yes "}}, {}, "errorOutput must be 'true' or 'false', got 'yes'"},
      {{{"task", "T"}, {"errorTailChars", " -1 "}}, {}, "errorTailChars must be a non-negative integer, got '-1'"},
      {{{"task", "T"}, {"errorOutputMode", "Inline"}}, {}, "errorOutputMode must be 'port' or 'inline', got 'Inline'"},
      {{{"task", "T"}, {"workingDirectory", "quorb-missing-dir"}}, {},
       "working directory not found: " + cwd + "/quorb-missing-dir"},
      {{{"task", "T"}, {"workingDirectory", "/"}}, {{"workingDirectory", "quorb-missing-dir"}},
       "working directory not found: " + cwd + "/quorb-missing-dir"},
      {{{"task", "T"}, {"env", "NOVALUE"}}, {}, "invalid env entry (expected KEY=VALUE): 'NOVALUE'"},
      {{{"task", "T"}, {"secretEnv", "T=nobody here"}}, {},
       "credential 'nobody here' not found: set environment variable QUORB_CREDENTIAL_NOBODY_HERE or add it via "
       "Settings \xE2\x86\x92 Secrets"},
  };
  for (const Case& c : cases) {
    const NodeResult result = Run(c.parameters, c.inputs);
    EXPECT_EQ(result.Status, NodeStatus::Failed) << c.error;
    EXPECT_EQ(result.Error, c.error);
    EXPECT_TRUE(result.Outputs.empty());
  }
  // Checked once after all rows: none of the bad settings got as far as the runner.
  EXPECT_TRUE(runner->Requests().empty());
}

TEST_F(AgentCliNodeTest, WiredInputsAndExecutablePath) {
  // An unwired task falls back to the parameter; a wired non-empty one overrides it. A wired empty working
  // directory falls back to the parameter; a non-empty one overrides it.
  const std::string work = (root_ / "work").string();
  // The empty text on the wired port does not count as a directory, so the parameter decides.
  Run({{"tool", "claude"}, {"task", "param task"}, {"workingDirectory", work}}, {{"workingDirectory", ""}});
  EXPECT_EQ(Recorded("claude")->Arguments, (Args{"-p", "param task"}));
  EXPECT_EQ(Recorded("claude")->WorkingDirectory, work);
  Run({{"tool", "claude"}, {"task", "param task"}, {"workingDirectory", work}},
      {{"task", "wired task"}, {"workingDirectory", "/"}});
  EXPECT_EQ(Recorded("claude")->Arguments, (Args{"-p", "wired task"}));
  EXPECT_EQ(Recorded("claude")->WorkingDirectory, "/");

  // The given file starts with the template's arguments, whatever the tool's own name.
  const std::string path = (root_ / "bin" / "my-agent").string();
  const NodeResult result = Run({{"tool", "gemini"}, {"task", "T"}, {"model", "M"}, {"executablePath", path}});
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  // The text names the script that ran, which proves that the path replaced gemini while gemini's
  // argument layout stayed.
  EXPECT_EQ(OutputText(result, "stdout"), "out of my-agent");
  EXPECT_EQ(Recorded("my-agent")->Arguments, (Args{"--model", "M", "-p", "T"}));
  EXPECT_EQ(runner->Requests().back().FileName, path);
}

// One run of the outcome table: what the result holds; a port absent from the result is nothing.
struct Outcome {
  std::string name;
  ParameterMap parameters;
  NodeStatus status;
  // The error of the failed result itself, not to be confused with error below, which is the text
  // on the port of that name.
  std::optional<std::string> failure;
  std::optional<std::string> stdOut;
  std::optional<std::string> stdErr;
  std::optional<std::string> exitCode;
  std::optional<std::string> error;
  // At most one warning is expected; without one the result must hold no list at all, not an empty
  // one.
  std::optional<std::string> warning;
};

// Compares each field of a row with the result. OutputText gives nothing for an absent port, so an
// empty optional in the row demands that the port stayed silent.
void ExpectOutcome(const Outcome& o, const NodeResult& result) {
  SCOPED_TRACE(o.name);
  EXPECT_EQ(result.Status, o.status);
  EXPECT_EQ(result.Error, o.failure);
  EXPECT_EQ(OutputText(result, "stdout"), o.stdOut);
  EXPECT_EQ(OutputText(result, "stderr"), o.stdErr);
  EXPECT_EQ(OutputText(result, "exitCode"), o.exitCode);
  EXPECT_EQ(OutputText(result, "error"), o.error);
  EXPECT_EQ(result.Warnings, o.warning ? std::optional<Args>(Args{*o.warning}) : std::nullopt);
}

TEST_F(AgentCliNodeTest, NonZeroExitOutcomes) {
  const auto with = [](ParameterMap extra) {
    ParameterMap p = {{"task", "T"}, {"env", "STANDIN_EXIT=3\nSTANDIN_STDERR=boom: abcd"}};
    // insert keeps keys that are already there, so a row can add parameters but cannot replace the
    // task or env set above.
    p.insert(extra.begin(), extra.end());
    return p;
  };
  // The reason is what goes to the error port or inline into stdout; the shorter summary is the
  // warning of each tolerated run.
  const std::string reason = "agent CLI failed (nonzero-exit, code 3): boom: abcd";
  const std::string summary = "agent CLI exited with code 3";
  const NodeStatus ok = NodeStatus::Success;
  // errorOutput outranks failOnError. A non-zero exit allowed by failOnNonZeroExit is no failure,
  // so stdout stays and error is silent, yet the warning remains. Inline mode replaces stdout with
  // marker and reason, with nothing added between them. The tail counts from the end: 2 characters
  // of "boom: abcd" leave "cd", and 0 drops the colon as well.
  const Outcome cases[] = {
      {"defaults", with({}), NodeStatus::Failed,
       "agent CLI exited with code 3\n--- stderr (tail) ---\nboom: abcd", {}, {}, {}, {}, {}},
      {"port", with({{"errorOutput", "true"}}), ok, {}, {}, "boom: abcd", "3", reason, summary},
      {"port wins over failOnError", with({{"errorOutput", "TRUE"}, {"failOnError", "true"}}), ok, {}, {},
       "boom: abcd", "3", reason, summary},
      {"port, tolerated exit", with({{"errorOutput", "true"}, {"failOnNonZeroExit", "false"}}), ok, {},
       "out of codex", "boom: abcd", "3", {}, summary},
      {"inline", with({{"errorOutput", "true"}, {"errorOutputMode", "inline"}}), ok, {},
       "__AGENT_ERROR__" + reason, "boom: abcd", "3", {}, summary},
      {"inline, own marker", with({{"errorOutput", "true"}, {"errorOutputMode", " inline "}, {"errorMarker", "!! "}}),
       ok, {}, "!! " + reason, "boom: abcd", "3", {}, summary},
      {"inline mode needs errorOutput", with({{"errorOutputMode", "inline"}, {"failOnError", "false"}}), ok, {},
       "out of codex", "boom: abcd", "3", {}, summary},
      {"tolerated", with({{"failOnError", "false"}}), ok, {}, "out of codex", "boom: abcd", "3", {}, summary},
      {"tail 0", with({{"errorOutput", "true"}, {"errorTailChars", "0"}}), ok, {}, {}, "boom: abcd", "3",
       "agent CLI failed (nonzero-exit, code 3)", summary},
      {"tail 2", with({{"errorOutput", "true"}, {"errorTailChars", "2"}}), ok, {}, {}, "boom: abcd", "3",
       "agent CLI failed (nonzero-exit, code 3): cd", summary},
  };
  for (const Outcome& o : cases) {
    ExpectOutcome(o, Run(o.parameters));
  }
}

TEST_F(AgentCliNodeTest, LaunchFailureOutcomes) {
  fs::remove(root_ / "bin" / "codex");
  const std::string message = "agent CLI not found: codex";
  const std::string reason = "agent CLI failed (launch): " + message;
  const NodeStatus ok = NodeStatus::Success;
  // No process ran, so the node fills the ports itself: the message as stderr, 127 as the exit
  // code, as shells do for a missing command, and an empty stdout when the failure is tolerated.
  const Outcome cases[] = {
      {"defaults", {{"task", "T"}}, NodeStatus::Failed, message, {}, {}, {}, {}, {}},
      // failOnNonZeroExit plays no part in a launch failure.
      {"tolerated", {{"task", "T"}, {"failOnError", "false"}, {"failOnNonZeroExit", "true"}}, ok, {}, "", message,
       "127", {}, message},
      {"port", {{"task", "T"}, {"errorOutput", "true"}}, ok, {}, {}, message, "127", reason, message},
      {"inline", {{"task", "T"}, {"errorOutput", "true"}, {"errorOutputMode", "inline"}}, ok, {},
       "__AGENT_ERROR__" + reason, message, "127", {}, message},
  };
  for (const Outcome& o : cases) {
    ExpectOutcome(o, Run(o.parameters));
  }
  // A full path that does not exist gives the same kind of message, naming the path instead of the
  // tool.
  EXPECT_EQ(Run({{"task", "T"}, {"executablePath", "/quorb/no/such/agent"}}).Error,
            "agent CLI not found: /quorb/no/such/agent");
}

TEST_F(AgentCliNodeTest, TimeOutOutcomes) {
  const ParameterMap base = {{"task", "T"}, {"timeoutSeconds", "1"}, {"env", "STANDIN_SLEEP=30"}};
  const auto with = [&base](ParameterMap extra) {
    ParameterMap p = base;
    p.insert(extra.begin(), extra.end());
    return p;
  };
  const std::string message = "agent CLI timed out after 1s";
  const NodeStatus ok = NodeStatus::Success;
  // The script prints before it sleeps, so a tolerated timeout keeps that output. The message
  // takes the place of stderr and 124 that of the exit code, as with the timeout command. The tail
  // is cut from that message: its last 8 characters are "after 1s".
  const Outcome cases[] = {
      {"defaults", base, NodeStatus::Failed, message, {}, {}, {}, {}, {}},
      {"tolerated", with({{"failOnError", "false"}}), ok, {}, "out of codex", message, "124", {}, message},
      {"port", with({{"errorOutput", "true"}, {"errorTailChars", "8"}}), ok, {}, {}, message, "124",
       "agent CLI failed (timeout): after 1s", message},
  };
  for (const Outcome& o : cases) {
    ExpectOutcome(o, Run(o.parameters));
  }
}

TEST_F(AgentCliNodeTest, SecretsAreRedactedEverywhere) {
  // The stand-in prints the secret it was given on both streams; the credential variable itself is stripped.
  const ParameterMap parameters = {
      {"task", "T"}, {"secretEnv", "TOKEN=agent test"}, {"env", "STANDIN_EXIT=5"}, {"errorOutput", "true"}};
  // The reference "agent test" resolves to the variable set in SetUp: upper case, with an
  // underscore for the space.
  const NodeResult routed = Run(parameters);
  ASSERT_EQ(routed.Status, NodeStatus::Success) << routed.Error.value_or("");
  EXPECT_EQ(OutputText(routed, "stderr"), "token ***");
  EXPECT_EQ(OutputText(routed, "error"), "agent CLI failed (nonzero-exit, code 5): token ***");
  // The runner receives the real value, since the tool needs it; masking applies to what comes
  // back. Plain and secret variables share one overlay.
  EXPECT_EQ(runner->Requests().at(0).EnvironmentOverlay,
            (std::map<std::string, std::string>{{"STANDIN_EXIT", "5"}, {"TOKEN", "topsecret"}}));

  ParameterMap tolerated = parameters;
  tolerated["failOnNonZeroExit"] = "false";
  // The empty brackets are where the script prints the credential variable, which was removed from
  // its environment.
  EXPECT_EQ(OutputText(Run(tolerated), "stdout"), "out of codex\ntoken *** []");

  ParameterMap failing = parameters;
  // Without it errorOutput falls back to false, so the run fails and the stderr tail goes into the
  // result's error.
  failing.erase("errorOutput");
  EXPECT_EQ(Run(failing).Error, "agent CLI exited with code 5\n--- stderr (tail) ---\ntoken ***");

  // A secret in the program's path does not show in the not-found text either.
  ParameterMap missing = parameters;
  missing["executablePath"] = "/quorb/topsecret/agent";
  missing["errorOutput"] = "false";
  EXPECT_EQ(Run(missing).Error, "agent CLI not found: /quorb/***/agent");

  // Covers the live lines of all the runs above, which reach the recorder by a separate way from
  // the ports.
  for (const auto& [stream, line] : output->Lines()) {
    EXPECT_EQ(line.find("topsecret"), std::string::npos) << line;
  }
  // Without any lines the loop above would pass without having checked anything.
  EXPECT_FALSE(output->Lines().empty());
}

}  // namespace
}  // namespace quorb
