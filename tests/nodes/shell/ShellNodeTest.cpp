// The shell.run node against real child processes: parameters, outputs, failures, secrets and cancellation.
#include "nodes/shell/ShellNode.h"

#include "core/concurrency/Cancellation.h"
#include "nodes/ProcessNodeTesting.h"
#include "secrets/CredentialStore.h"
#include "secrets/NoSecretStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace quorb {
namespace {

using testing::OutputText;
using testing::RecordingOutput;
using testing::RecordingRunner;
using testing::TextMessage;

// Runs shell nodes made by one factory against real child processes and compares three things: the
// returned result, the lines streamed live and the request that reached the runner. Tests mostly
// go through Run, which packs parameters and optional stdin text into an execution input and
// executes a new node. The runner and the output are shared by all runs within one test and keep
// adding to their records, so at(0) means the first run and line counts must be checked before a
// second one. The cancellation test builds its own input because it needs an output that reacts to
// the child.
class ShellNodeTest : public ::testing::Test {
protected:
  // The credential name "shell test" used by the secrets test resolves to this variable. The last
  // argument, 1, overwrites a value the environment already had.
  void SetUp() override { ::setenv("QUORB_CREDENTIAL_SHELL_TEST", "topsecret", 1); }
  void TearDown() override { ::unsetenv("QUORB_CREDENTIAL_SHELL_TEST"); }

  // Leaving stdinText out means the port has no message at all, which differs from passing "", a
  // message with empty text.
  NodeResult Run(ParameterMap parameters, std::optional<std::string> stdinText = std::nullopt,
                 std::stop_token cancellation = {}) {
    NodeExecutionInput input;
    input.Parameters = std::move(parameters);
    // Tests for presence, not for content, so "" still becomes an input and reaches the request as
    // an empty string instead of nullopt.
    if (stdinText) {
      input.Inputs.emplace("stdin", TextMessage(*stdinText));
    }
    input.Output = output;
    // The node is a temporary, which is enough because ExecuteAsync hands back the finished result
    // or throws before it returns.
    return factory.Create()->ExecuteAsync(input, std::move(cancellation));
  }

  std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>();
  // With no secret store behind it, a credential can come only from the environment, so a keyring
  // on the machine cannot change the outcome.
  std::shared_ptr<CredentialStore> credentials = std::make_shared<CredentialStore>(std::make_shared<NoSecretStore>());
  // Must stay below runner and credentials: members are initialized in declaration order and this
  // one is built from both.
  ShellNodeFactory factory{runner, credentials};
  std::shared_ptr<RecordingOutput> output = std::make_shared<RecordingOutput>();
};

TEST_F(ShellNodeTest, Definition) {
  const NodeDefinition& definition = factory.Definition();
  EXPECT_EQ(definition.Descriptor,
            (NodeDescriptor{"shell.run", "Run Shell Command",
                            "Runs a local command (direct exec, no shell) and captures stdout, stderr, and exit code.",
                            "Shell", "shell"}));
  EXPECT_EQ(definition.Inputs, (std::vector<PortDescriptor>{{"stdin", PortKind::Text, false, 1, false, 0}}));
  EXPECT_EQ(definition.Outputs, (std::vector<PortDescriptor>{{"stdout", PortKind::Text, true, 1, false, 1},
                                                             {"stderr", PortKind::Text, true, 1, false, 0},
                                                             {"exitCode", PortKind::Text, true, 1, false, 0}}));
  // Holds just the fields that differ between parameters; the kind and AllowOptional are the same
  // for all and are filled in by the loop.
  struct Expected {
    std::string name;
    bool required;
    std::optional<std::string> defaultValue;
    std::string label;
    ParameterEditor editor;
  };
  const Expected expected[] = {
      {"command", true, std::nullopt, "Command", ParameterEditor::Multiline},
      {"args", false, "", "Arguments", ParameterEditor::Auto},
      {"workingDirectory", false, std::nullopt, "Working directory", ParameterEditor::Path},
      {"env", false, std::nullopt, "Environment (NAME=value per line)", ParameterEditor::Multiline},
      {"secretEnv", false, std::nullopt, "Secret env (NAME=secretRef per line)", ParameterEditor::Multiline},
      {"timeoutSeconds", false, "0", "Timeout (s)", ParameterEditor::Number},
      {"failOnNonZeroExit", false, "true", "Fail on non-zero exit", ParameterEditor::Bool},
  };
  // Has to be an ASSERT, since the loop indexes the definition by the table's length and would
  // read past a shorter list. The index also pins the order of the parameters.
  ASSERT_EQ(definition.Parameters.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const ParameterDescriptor& p = definition.Parameters[i];
    EXPECT_EQ(p, (ParameterDescriptor{.Name = expected[i].name,
                                      .Kind = PortKind::Text,
                                      .Required = expected[i].required,
                                      .Default = expected[i].defaultValue,
                                      .Label = expected[i].label,
                                      .Editor = expected[i].editor,
                                      .AllowOptional = true}))
        << p.Name;
  }
}

// Every bad parameter set must come back as a Failed result with its exact text and no outputs,
// not as an exception.
TEST_F(ShellNodeTest, ParameterErrorsStartNothing) {
  struct Case {
    ParameterMap parameters;
    std::string error;
  };
  // A relative working directory is reported as an absolute path under the current one, so the
  // expected text can only be put together at run time.
  const std::string cwd = std::filesystem::current_path().string();
  // The timeout limit comes from milliseconds in a signed 32-bit integer: 2147483 s is 2147483000
  // ms and fits below 2147483647, while 2147484 s does not. A command of blanks counts as missing.
  const Case cases[] = {
      {{}, "command is required"},
      {{{"command", " \t "}}, "command is required"},
      {{{"command", "true"}, {"timeoutSeconds", "2147484"}}, "timeoutSeconds too large (max 2147483)"},
      {{{"command", "true"}, {"timeoutSeconds", "1.5"}}, "timeoutSeconds must be a non-negative integer, got '1.5'"},
      {{{"command", "true"}, {"timeoutSeconds", "-1"}}, "timeoutSeconds must be a non-negative integer, got '-1'"},
      {{{"command", "true"}, {"failOnNonZeroExit", "yes"}},
       "failOnNonZeroExit must be 'true' or 'false', got 'yes'"},
      {{{"command", "true"}, {"workingDirectory", "quorb-missing-dir"}},
       "working directory not found: " + cwd + "/quorb-missing-dir"},
      {{{"command", "true"}, {"env", "NOVALUE"}}, "invalid env entry (expected KEY=VALUE): 'NOVALUE'"},
      {{{"command", "true"}, {"secretEnv", "T=nobody here"}},
       "credential 'nobody here' not found: set environment variable QUORB_CREDENTIAL_NOBODY_HERE or add it via "
       "Settings \xE2\x86\x92 Secrets"},
  };
  for (const Case& c : cases) {
    const NodeResult result = Run(c.parameters);
    EXPECT_EQ(result.Status, NodeStatus::Failed) << c.error;
    EXPECT_EQ(result.Error, c.error);
    EXPECT_TRUE(result.Outputs.empty());
  }
  // Checked once after the loop, because the shared runner would have kept a request from any of
  // the cases.
  EXPECT_TRUE(runner->Requests().empty());
}

// Arguments are split at line feeds, a carriage return before the feed is removed and empty lines
// are dropped, but blanks inside a line stay. The text here therefore gives three arguments:
// "%s|", "  a b " and "$HOME". The flag " TRUE " shows that blanks and letter case do not matter
// there.
TEST_F(ShellNodeTest, RunsTheProgramWithOneArgumentPerLine) {
  const NodeResult result = Run({{"command", "printf"},
                                 {"args", "%s|\r\n\r\n  a b \r\n$HOME\n"},
                                 {"timeoutSeconds", "2147483"},
                                 {"failOnNonZeroExit", " TRUE "},
                                 {"workingDirectory", "/"}});
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  // printf repeats its format for each further argument, which gives "  a b |" and then "$HOME|".
  // The variable name stays literal because no shell expands it.
  EXPECT_EQ(OutputText(result, "stdout"), "  a b |$HOME|");
  EXPECT_EQ(OutputText(result, "stderr"), "");
  EXPECT_EQ(OutputText(result, "exitCode"), "0");
  EXPECT_EQ(result.Warnings, std::nullopt);
  const ProcessRequest request = runner->Requests().at(0);
  EXPECT_EQ(request.Arguments, (std::vector<std::string>{"%s|", "  a b ", "$HOME"}));
  // The largest accepted timeout, 2147483 s times 1000.
  EXPECT_EQ(request.TimeoutMilliseconds, 2147483000);
  // 10 * 1024 * 1024 bytes.
  EXPECT_EQ(request.MaxCaptureBytes, 10485760);
  EXPECT_TRUE(request.StripCredentialEnvironment);
  EXPECT_EQ(request.WorkingDirectory, "/");
  // With neither env nor secretEnv given the overlay is absent, not an empty map; the same holds
  // for standard input below when the port is not wired.
  EXPECT_EQ(request.EnvironmentOverlay, std::nullopt);
  EXPECT_EQ(request.StandardInput, std::nullopt);
}

// The child writes "a" and two line feeds; the output loses only the last feed and keeps "a\n".
// Live, that is the lines "a" and "" on stdout plus "e" on stderr, hence three.
TEST_F(ShellNodeTest, OutputsDropOneTrailingLineFeedAndStreamLive) {
  const NodeResult result = Run({{"command", "sh"}, {"args", "-c\nprintf 'a\\n\\n'; echo e >&2"}});
  EXPECT_EQ(OutputText(result, "stdout"), "a\n");
  EXPECT_EQ(OutputText(result, "stderr"), "e");
  const auto lines = output->Lines();
  EXPECT_EQ(lines.size(), 3u);
  // Searched for instead of indexed, since the order of lines from two separate streams is not
  // fixed.
  EXPECT_NE(std::find(lines.begin(), lines.end(), std::pair{OutputStream::StdErr, std::string("e")}), lines.end());
}

TEST_F(ShellNodeTest, StandardInputFromThePort) {
  // wc counts 0 bytes and ends, so empty text gives the child an input that closes at once.
  EXPECT_EQ(OutputText(Run({{"command", "wc"}, {"args", "-c"}}, ""), "stdout"), "0");
  EXPECT_EQ(OutputText(Run({{"command", "cat"}}, "piped\n"), "stdout"), "piped");
  // Request 0 belongs to the wc run, the first of the two.
  EXPECT_EQ(runner->Requests().at(0).StandardInput, "");
}

TEST_F(ShellNodeTest, ExitCodes) {
  const NodeResult tolerated = Run({{"command", "sh"}, {"args", "-c\nexit 3"}, {"failOnNonZeroExit", "false"}});
  ASSERT_EQ(tolerated.Status, NodeStatus::Success);
  EXPECT_EQ(OutputText(tolerated, "exitCode"), "3");
  // A tolerated exit code is still visible to the user, as a warning.
  EXPECT_EQ(tolerated.Warnings, std::vector<std::string>{"command exited with code 3"});

  // "%.0s" prints nothing of its argument, so each of the 4999 numbers yields one x. With END that
  // makes 5002 characters, of which the error keeps the last 2000: 1997 x and END.
  const NodeResult failed = Run({{"command", "sh"}, {"args", "-c\nprintf 'x%.0s' $(seq 4999) >&2; printf 'END' >&2; exit 1"}});
  ASSERT_EQ(failed.Status, NodeStatus::Failed);
  EXPECT_EQ(failed.Error, "command exited with code 1\n--- stderr (tail) ---\n" + std::string(1997, 'x') + "END");
  EXPECT_TRUE(failed.Outputs.empty());

  // A child that wrote nothing to stderr gets no tail section in the error.
  EXPECT_EQ(Run({{"command", "false"}}).Error, "command exited with code 1");
}

TEST_F(ShellNodeTest, MissingProgramAndTimeOut) {
  EXPECT_EQ(Run({{"command", "quorb-no-such-command"}}).Error, "command not found: quorb-no-such-command");
  // A timeout fails the node even when non-zero exits are tolerated, as no exit code of the
  // command's own exists to tolerate.
  const NodeResult timedOut = Run({{"command", "sleep"}, {"args", "30"}, {"timeoutSeconds", "1"},
                                   {"failOnNonZeroExit", "false"}});
  EXPECT_EQ(timedOut.Status, NodeStatus::Failed);
  EXPECT_EQ(timedOut.Error, "command timed out after 1s");
}

TEST_F(ShellNodeTest, SecretsShowAsStarsEverywhere) {
  // The child prints the secret it was given on both streams; the credential variable itself is stripped.
  const std::string script =
      "-c\necho \"out $TOKEN [$QUORB_CREDENTIAL_SHELL_TEST]\"; echo \"err $TOKEN\" >&2; exit 4";
  const NodeResult tolerated = Run({{"command", "sh"},
                                    {"args", script},
                                    {"env", "PLAIN=visible"},
                                    {"secretEnv", "TOKEN=shell test"},
                                    {"failOnNonZeroExit", "false"}});
  ASSERT_EQ(tolerated.Status, NodeStatus::Success) << tolerated.Error.value_or("");
  // The empty brackets show that the child could not read the credential variable, though TOKEN
  // did carry its value.
  EXPECT_EQ(OutputText(tolerated, "stdout"), "out *** []");
  EXPECT_EQ(OutputText(tolerated, "stderr"), "err ***");
  // Live lines reach the output by another way than the final texts, so their masking is checked
  // separately.
  for (const auto& [stream, line] : output->Lines()) {
    EXPECT_EQ(line.find("topsecret"), std::string::npos) << line;
  }
  // Makes sure the loop above had lines to look at. It must come before the second run, which adds
  // more.
  EXPECT_EQ(output->Lines().size(), 2u);
  // Masking covers what is shown, not what is passed: the request holds the real value, with env
  // and secretEnv merged into one map.
  const auto overlay = runner->Requests().at(0).EnvironmentOverlay;
  EXPECT_EQ(overlay, (std::map<std::string, std::string>{{"PLAIN", "visible"}, {"TOKEN", "topsecret"}}));

  // Without the flag, exit code 4 fails the node, and the stderr tail quoted in the error must be
  // masked too.
  const NodeResult failed = Run({{"command", "sh"}, {"args", script}, {"secretEnv", "TOKEN=shell test"}});
  EXPECT_EQ(failed.Error, "command exited with code 4\n--- stderr (tail) ---\nerr ***");
}

TEST_F(ShellNodeTest, CancellationPropagatesAfterTheChildIsKilled) {
  std::stop_source stop;
  // Stop from the live output as soon as the child is running.
  class StoppingOutput final : public INodeOutput {
  public:
    // Copies of a stop_source share one stop state, so stopping through this copy also stops the
    // token handed to the node.
    explicit StoppingOutput(std::stop_source source) : source_(std::move(source)) {}
    // request_stop may be called from any thread and more than once; calls after the first have no
    // effect.
    void Write(OutputStream, std::string_view) override { source_.request_stop(); }

  private:
    std::stop_source source_;
  };
  NodeExecutionInput input;
  input.Parameters = {{"command", "sh"}, {"args", "-c\necho ready; sleep 30"}};
  input.Output = std::make_shared<StoppingOutput>(stop);
  // Cancellation leaves as an exception, not as a Failed result. Were the stop ignored, the child
  // would sleep its 30 seconds and the call would return normally, failing this check.
  EXPECT_THROW(factory.Create()->ExecuteAsync(input, stop.get_token()), OperationCanceledError);
}

}  // namespace
}  // namespace quorb
