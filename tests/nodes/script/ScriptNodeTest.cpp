// The script.run node against real interpreters: language table, JSON output, working directory, secrets.
#include "nodes/script/ScriptNode.h"

#include "nodes/ProcessNodeTesting.h"
#include "secrets/CredentialStore.h"
#include "secrets/NoSecretStore.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quorb {
namespace {

using testing::OutputText;
using testing::RecordingOutput;
using testing::RecordingRunner;
using testing::TextMessage;

// Runs scripts through the interpreters installed on the machine and checks the resulting ports,
// errors and warnings. Run() turns a parameter map into a node input, adds a wired directory or a
// live output if asked, and executes a new node from the shared factory. RecordingRunner keeps the
// requests, so a test can see the exact command line or that nothing was started, and
// RecordingOutput keeps the live lines. The credential used by the secret test comes from an
// environment variable that exists only while a test runs.
class ScriptNodeTest : public ::testing::Test {
protected:
  // The credential named script-test is found under this variable: upper case, with an underscore
  // for the hyphen. The final 1 replaces a value that is already set.
  void SetUp() override { ::setenv("QUORB_CREDENTIAL_SCRIPT_TEST", "hunter2", 1); }
  void TearDown() override { ::unsetenv("QUORB_CREDENTIAL_SCRIPT_TEST"); }

  // Without wiredDirectory the port has no entry at all, whereas an empty string wires an empty
  // message. The node has to cope with both.
  NodeResult Run(ParameterMap parameters, std::optional<std::string> wiredDirectory = std::nullopt,
                 bool live = true) {
    NodeExecutionInput input;
    input.Parameters = std::move(parameters);
    if (wiredDirectory) {
      input.Inputs.emplace("workingDirectory", TextMessage(*wiredDirectory));
    }
    input.Output = live ? std::shared_ptr<INodeOutput>(output) : NodeOutput::NoOutput();
    return factory.Create()->ExecuteAsync(input, {});
  }

  std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>();
  std::shared_ptr<CredentialStore> credentials = std::make_shared<CredentialStore>(std::make_shared<NoSecretStore>());
  // Declared after runner and credentials because its initializer uses them, and members are
  // initialized in declaration order.
  ScriptNodeFactory factory{runner, credentials};
  std::shared_ptr<RecordingOutput> output = std::make_shared<RecordingOutput>();
};

TEST_F(ScriptNodeTest, Definition) {
  const NodeDefinition& definition = factory.Definition();
  EXPECT_EQ(definition.Descriptor.TypeId, "script.run");
  EXPECT_EQ(definition.Descriptor.DisplayName, "Run Script");
  EXPECT_EQ(definition.Descriptor.Description,
            "Runs inline code in a chosen interpreter (python, node, pwsh, bash) and captures stdout, stderr, exit "
            "code, and parsed JSON when stdout is valid JSON.");
  EXPECT_EQ(definition.Descriptor.Category, "Script");
  EXPECT_EQ(definition.Descriptor.IconKey, "script");
  EXPECT_EQ(definition.Inputs, (std::vector<PortDescriptor>{{"stdin", PortKind::Text, false, 1, false, 0},
                                                            {"workingDirectory", PortKind::Text, false, 1, false, 0}}));
  EXPECT_EQ(definition.Outputs, (std::vector<PortDescriptor>{{"stdout", PortKind::Text, true, 1, false, 1},
                                                             {"stderr", PortKind::Text, true, 1, false, 0},
                                                             {"exitCode", PortKind::Text, true, 1, false, 0},
                                                             {"json", PortKind::Json, true, 1, false, 0}}));
  std::vector<std::string> names;
  for (const ParameterDescriptor& p : definition.Parameters) {
    names.push_back(p.Name);
    EXPECT_TRUE(p.AllowOptional);
  }
  // The order matters to the checks below, which pick language and workingDirectory by their
  // positions 0 and 2.
  EXPECT_EQ(names, (std::vector<std::string>{"language", "code", "workingDirectory", "env", "secretEnv",
                                             "timeoutSeconds", "failOnNonZeroExit"}));
  const ParameterDescriptor& language = definition.Parameters[0];
  EXPECT_EQ(language.Editor, ParameterEditor::Choice);
  EXPECT_EQ(language.Choices, (std::vector<std::string>{"python", "node", "pwsh", "bash"}));
  EXPECT_EQ(definition.Parameters[2].Description, "Overridden by the working directory input port when wired.");
}

TEST_F(ScriptNodeTest, ParameterErrorsStartNothing) {
  struct Case {
    ParameterMap parameters;
    std::string error;
  };
  // The " Ruby " row has no code either, so the language is checked first, and its name is quoted
  // as given. Code made of blanks counts as missing, and for pwsh " - " is trimmed before it is
  // compared and quoted.
  const Case cases[] = {
      {{{"code", "x"}}, "language is required"},
      {{{"language", "ruby"}, {"code", "puts 1"}}, "unsupported language 'ruby' (expected: python, node, pwsh, bash)"},
      {{{"language", " Ruby "}}, "unsupported language ' Ruby ' (expected: python, node, pwsh, bash)"},
      {{{"language", "bash"}, {"code", "  "}}, "code is required"},
      {{{"language", "pwsh"}, {"code", " - "}},
       "code '-' is not supported for pwsh (PowerShell would read commands from stdin)"},
      {{{"language", "bash"}, {"code", "true"}, {"timeoutSeconds", "x"}},
       "timeoutSeconds must be a non-negative integer, got 'x'"},
      {{{"language", "bash"}, {"code", "true"}, {"failOnNonZeroExit", "no"}},
       "failOnNonZeroExit must be 'true' or 'false', got 'no'"},
      {{{"language", "bash"}, {"code", "true"}, {"secretEnv", "=x"}},
       "invalid secretEnv entry (expected ENV_NAME=credential-name): '=x'"},
  };
  for (const Case& c : cases) {
    const NodeResult result = Run(c.parameters);
    EXPECT_EQ(result.Status, NodeStatus::Failed) << c.error;
    EXPECT_EQ(result.Error, c.error);
  }
  // The runner is shared by all the cases, so this covers every row of the table.
  EXPECT_TRUE(runner->Requests().empty());
}

TEST_F(ScriptNodeTest, RunsTheInterpreterWithFlagAndCode) {
  // The blanks and the capital letter are deliberate: " Python " has to select the interpreter
  // python.
  const NodeResult result = Run({{"language", " Python "}, {"code", "print(1)"}});
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  EXPECT_EQ(OutputText(result, "stdout"), "1");
  // A bare number is a complete JSON document, so printing 1 fills this port as well as stdout.
  EXPECT_EQ(OutputText(result, "json"), "1");
  const ProcessRequest request = runner->Requests().at(0);
  EXPECT_EQ(request.FileName, "python");
  // The code travels as one argument after the flag, with no script file in between.
  EXPECT_EQ(request.Arguments, (std::vector<std::string>{"-c", "print(1)"}));
  EXPECT_TRUE(request.StripCredentialEnvironment);
}

TEST_F(ScriptNodeTest, JsonOutputOnlyForOneWholeJsonDocument) {
  const NodeResult node = Run({{"language", "Node"}, {"code", "console.log(JSON.stringify({a: [1, 2]}))"}});
  ASSERT_EQ(node.Status, NodeStatus::Success) << node.Error.value_or("");
  EXPECT_EQ(OutputText(node, "stdout"), "{\"a\":[1,2]}");
  EXPECT_EQ(OutputText(node, "json"), "{\"a\":[1,2]}");

  const NodeResult text = Run({{"language", "bash"}, {"code", "echo not json"}});
  EXPECT_EQ(OutputText(text, "stdout"), "not json");
  // The port must be absent, not present with an empty value.
  EXPECT_FALSE(text.Outputs.contains("json"));

  // "{}" followed by more blank lines than the capture holds: the kept part would read as JSON, but a
  // truncated capture never gives a json output.
  const NodeResult truncated =
      Run({{"language", "python"}, {"code", "import sys; sys.stdout.write('{}' + '\\n' * 10485770)"}},
          std::nullopt, false);
  // The script writes 2 + 10485770 = 10485772 bytes, 12 more than the limit of 10485760. Going
  // over it is not a failure: the run succeeds and the text ends with a note. The output is not
  // live here, so the flood of blank lines is not recorded.
  ASSERT_EQ(truncated.Status, NodeStatus::Success) << truncated.Error.value_or("");
  EXPECT_FALSE(truncated.Outputs.contains("json"));
  EXPECT_TRUE(OutputText(truncated, "stdout")->ends_with("[quorb: stdout truncated at 10485760 bytes]"));
}

TEST_F(ScriptNodeTest, WiredWorkingDirectoryWinsUnlessEmpty) {
  // Both directories are given, so printing "/" shows that the wired one wins over the parameter.
  // In the second call the wired text is empty and "/tmp" applies.
  EXPECT_EQ(OutputText(Run({{"language", "bash"}, {"code", "pwd"}, {"workingDirectory", "/tmp"}}, "/"), "stdout"),
            "/");
  EXPECT_EQ(OutputText(Run({{"language", "bash"}, {"code", "pwd"}, {"workingDirectory", "/tmp"}}, ""), "stdout"),
            "/tmp");
}

TEST_F(ScriptNodeTest, ExitCodesAndTimeOut) {
  // With failOnNonZeroExit off, the exit code becomes a warning and still appears on its port.
  const NodeResult tolerated = Run({{"language", "bash"}, {"code", "exit 2"}, {"failOnNonZeroExit", "false"}});
  EXPECT_EQ(OutputText(tolerated, "exitCode"), "2");
  EXPECT_EQ(tolerated.Warnings, std::vector<std::string>{"script exited with code 2"});
  // The parameter is left out here, so this also checks that failing is the default. The error
  // text includes the end of stderr.
  EXPECT_EQ(Run({{"language", "bash"}, {"code", "echo bad >&2; exit 5"}}).Error,
            "script exited with code 5\n--- stderr (tail) ---\nbad");
  // The sleep is far longer than the limit of one second, so the script cannot end on its own
  // first.
  EXPECT_EQ(Run({{"language", "bash"}, {"code", "sleep 30"}, {"timeoutSeconds", "1"}}).Error,
            "script timed out after 1s");
}

TEST_F(ScriptNodeTest, MissingInterpreterIsNamed) {
  // pwsh is not installed on the build machines; when it is, the code simply runs.
  const NodeResult result = Run({{"language", "pwsh"}, {"code", "exit 0"}});
  // "exit 0" can only succeed where pwsh exists, so success means there is no missing interpreter
  // to test.
  if (result.Status == NodeStatus::Success) {
    GTEST_SKIP() << "pwsh is installed here";
  }
  EXPECT_EQ(result.Error, "interpreter not found: pwsh");
}

TEST_F(ScriptNodeTest, SecretPrintedByTheChildShowsAsStarsInEveryOutput) {
  // Without the C++ escapes, the script echoes a small JSON object holding $T, then $T alone to
  // stderr, and exits with 1. Tolerating that exit code lets the test go on to check the masked
  // ports of a successful result.
  const NodeResult result = Run({{"language", "bash"},
                                 {"code", "echo \"{\\\"t\\\": \\\"$T\\\"}\"; echo \"$T\" >&2; exit 1"},
                                 {"secretEnv", "T=script-test"},
                                 {"failOnNonZeroExit", "false"}});
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  EXPECT_EQ(OutputText(result, "stdout"), "{\"t\": \"***\"}");
  // The masked text is still valid JSON and keeps the blank after the colon, so the port carries
  // the text as printed, not a reformatted version.
  EXPECT_EQ(OutputText(result, "json"), "{\"t\": \"***\"}");
  EXPECT_EQ(OutputText(result, "stderr"), "***");
  // The live lines reach the recorder by another route than the ports, so they need their own
  // check for the secret.
  for (const auto& [stream, line] : output->Lines()) {
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace quorb
