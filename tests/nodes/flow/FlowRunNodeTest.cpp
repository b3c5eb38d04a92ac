// The flow.run node against a stand-in quorb (a shell script that runs the "flow" file it is given): parameters,
// the request, the child's environment and input, live output, results and cancellation.
#include "nodes/flow/FlowRunNode.h"

#include "core/abstractions/NodeDefinition.h"
#include "core/concurrency/Cancellation.h"
#include "nodes/ProcessNodeTesting.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
using Variables = std::map<std::string, std::string>;

// The returned function owns its copy of the map, so it can outlive the caller's variables. A name
// that is not in the map gives nullopt, which keeps "unset" apart from "set to an empty text".
// Nesting variables of the process that runs the tests are not consulted here.
EnvironmentLookup LookupIn(Variables variables) {
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    // The map's default comparison takes std::string keys, so the view has to be turned into a
    // string before the search.
    const auto it = variables.find(std::string(name));
    return it == variables.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
}

// A file that cannot be opened reads as an empty text, without an error. Compare the result with a
// non-empty text when the file's existence matters.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream is flushed and closed at the end of the statement, so a script is complete
// on disk before a test starts it. A failed write is not reported.
void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class FlowRunNodeTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal. The fatal assertion leaves SetUp before dir is set, and GoogleTest
    // then skips the test body.
    char pattern[] = "/tmp/quorb-flow-run-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    fakeQuorb = (dir / "quorb").string();
    // The stand-in runs the flow file (its second argument) as a shell script.
    WriteFile(fakeQuorb, "#!/bin/sh\n. \"$2\"\n");
    ::chmod(fakeQuorb.c_str(), 0755);
    ::setenv("QUORB_CREDENTIAL_FLOW_RUN_TEST", "inherited", 1);
  }
  // The credential variable was set in the whole test process, so it has to be removed again or
  // later tests and their children would inherit it.
  void TearDown() override {
    ::unsetenv("QUORB_CREDENTIAL_FLOW_RUN_TEST");
    // With the error_code overload, a directory that cannot be removed does not throw out of the
    // teardown.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  // A flow file whose body the stand-in runs; returns its absolute path.
  std::string Flow(const std::string& name, const std::string& body) {
    WriteFile(dir / name, body);
    return (dir / name).string();
  }

  // Runs one node to its end and returns its result. The environment argument feeds the node's own
  // lookup and is not set in the test process, so a child sees such a value only if the node
  // passes it on. A nullopt input leaves the "in" port out altogether, which differs from sending
  // an empty text.
  NodeResult Run(ParameterMap parameters, std::optional<std::string> in = std::nullopt,
                 Variables environment = {}, std::stop_token cancellation = {},
                 std::shared_ptr<INodeOutput> sink = nullptr) {
    if (!parameters.contains("quorbPath")) parameters["quorbPath"] = fakeQuorb;
    NodeExecutionInput input;
    input.Parameters = std::move(parameters);
    if (in) input.Inputs.emplace("in", TextMessage(*in));
    input.Output = sink ? sink : output;
    FlowRunNode node(runner, LookupIn(std::move(environment)));
    // Despite its name, the call returns the finished NodeResult, so a test can look at the
    // recorded requests and lines right after it.
    return node.ExecuteAsync(input, std::move(cancellation));
  }

  fs::path dir;
  std::string fakeQuorb;
  // Shared with the node, and kept here so that a test can ask afterwards which requests were
  // made. It also starts the process for real, which is why the scripts' output comes back in the
  // results.
  std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>();
  std::shared_ptr<RecordingOutput> output = std::make_shared<RecordingOutput>();
};

TEST_F(FlowRunNodeTest, Definition) {
  const FlowRunNodeFactory factory(runner);
  const NodeDefinition& definition = factory.Definition();
  // The descriptor, ports and parameters are compared as whole values, texts included, so a
  // reworded label or description needs the same change here.
  EXPECT_EQ(definition.Descriptor,
            (NodeDescriptor{"flow.run", "Run Subflow",
                            "Runs an entire .quorbflow as a separate host quorb process (no container) and parses "
                            "the inner run's JSON result.",
                            "Subflows", "subflow"}));
  EXPECT_EQ(definition.Inputs, (std::vector<PortDescriptor>{{"in", PortKind::Text, false, 1, false, 0}}));
  EXPECT_EQ(definition.Outputs, (std::vector<PortDescriptor>{{"result", PortKind::Json, true, 1, false, 0},
                                                             {"stdout", PortKind::Text, true, 1, false, 0},
                                                             {"stderr", PortKind::Text, true, 1, false, 0},
                                                             {"exitCode", PortKind::Text, true, 1, false, 0}}));
  // Fields that are not named in the initializer keep their defaults. Among the parameters below,
  // flow alone is marked as a flow reference.
  const auto parameter = [](std::string name, bool required, std::optional<std::string> value, std::string label,
                            ParameterEditor editor, bool flowReference = false) {
    return ParameterDescriptor{.Name = std::move(name),
                               .Required = required,
                               .Default = std::move(value),
                               .Label = std::move(label),
                               .Editor = editor,
                               .IsFlowReference = flowReference};
  };
  // Vector comparison makes the order of the parameters part of the check. The required flow has
  // no default at all, while the optional ones have a default text, which may be empty.
  EXPECT_EQ(definition.Parameters,
            (std::vector<ParameterDescriptor>{
                parameter("flow", true, std::nullopt, "Inner flow", ParameterEditor::Path, true),
                parameter("quorbPath", false, "", "quorb executable (blank = auto)", ParameterEditor::Path),
                parameter("workingDirectory", false, "", "Working directory", ParameterEditor::Path),
                parameter("timeoutSeconds", false, "0", "Timeout (s, 0 = none)", ParameterEditor::Number),
                parameter("failOnNonZeroExit", false, "true", "Fail on non-zero exit", ParameterEditor::Bool),
                parameter("maxDepth", false, "3", "Max subflow depth", ParameterEditor::Number),
            }));
}

// The script stores its standard input, writes one line to standard error and prints the
// environment it sees as JSON. With flow depth 1, container depth 2 and maxDepth 4, the child must
// see "2/4/2": its flow depth is one higher, maxDepth has become the cap, and the container depth
// is unchanged.
TEST_F(FlowRunNodeTest, RunsTheInnerFlowOneLevelDeeper) {
  const std::string flow = Flow("inner.quorbflow",
                                "cat > \"$(dirname \"$2\")/stdin.txt\"\n"
                                "echo 'inner says hi' >&2\n"
                                "printf '{\"depth\": \"%s/%s/%s\", \"credential\": \"%s\", \"cwd\": \"%s\"}\\n' "
                                "\"$QUORB_FLOW_DEPTH\" \"$QUORB_FLOW_MAX_DEPTH\" \"$QUORB_CONTAINER_DEPTH\" "
                                "\"$QUORB_CREDENTIAL_FLOW_RUN_TEST\" \"$(pwd)\"\n");
  fs::create_directory(dir / "work");
  // A relative flow is made absolute against the current directory, whatever the working directory.
  const std::string relativeFlow = fs::relative(flow, fs::current_path()).string();
  // The leading spaces, the carriage return and the missing final newline would show up any
  // trimming or line-ending conversion on the way to the child.
  const std::string in = "first line\n  second line\r\nthird";

  // The padding around the directory and the time limit must be trimmed: " 5 " becomes 5 seconds
  // and reaches the runner as 5000 milliseconds.
  const NodeResult result = Run({{"flow", relativeFlow},
                                 {"workingDirectory", " " + (dir / "work").string() + " "},
                                 {"timeoutSeconds", " 5 "},
                                 {"maxDepth", "4"}},
                                in, {{"QUORB_FLOW_DEPTH", "1"}, {"QUORB_CONTAINER_DEPTH", "2"}});

  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  // The word "inherited" comes from the variable set in SetUp. It is not in the overlay checked
  // below, so it can reach the child only through the inherited environment.
  const std::string expected = "{\"depth\": \"2/4/2\", \"credential\": \"inherited\", \"cwd\": \"" +
                               (dir / "work").string() + "\"}";
  // The space after each colon survives, so the JSON text is passed on as printed and not written
  // anew. Only the final newline is gone.
  EXPECT_EQ(OutputText(result, "result"), expected);
  EXPECT_EQ(OutputText(result, "stdout"), expected);
  EXPECT_EQ(OutputText(result, "stderr"), "inner says hi");
  EXPECT_EQ(OutputText(result, "exitCode"), "0");
  EXPECT_EQ(result.Warnings, std::nullopt);
  // The script writes this file next to the flow file, not in its working directory, so it is read
  // from dir.
  EXPECT_EQ(ReadFile(dir / "stdin.txt"), in);
  // The two streams are read on two threads: each in order, but not with each other.
  auto lines = output->Lines();
  // Sorting by stream gives a fixed order to compare. The expected list relies on StdOut ordering
  // before StdErr.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::pair<OutputStream, std::string>>{{OutputStream::StdOut, expected},
                                                                      {OutputStream::StdErr, "inner says hi"}}));

  const std::vector<ProcessRequest> requests = runner->Requests();
  ASSERT_EQ(requests.size(), 1u);
  const ProcessRequest& request = requests.front();
  EXPECT_EQ(request.FileName, fakeQuorb);
  EXPECT_EQ(request.Arguments, (std::vector<std::string>{"run", flow, "--output-format", "json"}));
  EXPECT_EQ(request.WorkingDirectory, (dir / "work").string());
  // Exactly three variables are overlaid. The overlay comes on top of the inherited environment
  // and does not replace it.
  EXPECT_EQ(request.EnvironmentOverlay, (Variables{{"QUORB_CONTAINER_DEPTH", "2"},
                                                   {"QUORB_FLOW_DEPTH", "2"},
                                                   {"QUORB_FLOW_MAX_DEPTH", "4"}}));
  EXPECT_EQ(request.StandardInput, in);
  EXPECT_EQ(request.TimeoutMilliseconds, 5000);
  EXPECT_EQ(request.MaxCaptureBytes, 10485760);
  EXPECT_FALSE(request.StripCredentialEnvironment);
  EXPECT_EQ(request.RawArgumentLine, std::nullopt);
}

// wc ends only when its input ends, so a standard input left open would hang this flow. Its count,
// 0, is also a valid JSON document, so the node accepts it as the result.
TEST_F(FlowRunNodeTest, WithoutInputTheStandardInputIsEmpty) {
  const std::string flow = Flow("count.quorbflow", "printf '%s' \"$(wc -c)\"\n");
  const NodeResult result = Run({{"flow", flow}});
  EXPECT_EQ(OutputText(result, "result"), "0") << result.Error.value_or("");
  EXPECT_EQ(runner->Requests().at(0).StandardInput, "");
}

// Each case must fail before a process is started. All cases share the fixture's runner, so the
// one check after the loop covers the whole table.
TEST_F(FlowRunNodeTest, RefusalsStartNothing) {
  const std::string flow = Flow("ok.quorbflow", "echo null\n");
  const std::string cwd = fs::current_path().string();
  const std::string cap = " (raise maxDepth on the outermost flow or break the nesting)";
  // The time limit is bounded by its conversion to 32-bit milliseconds: 2147483 s gives
  // 2147483000, which fits below 2147483647, while 2147484 s gives 2147484000, which does not. The
  // texts with a NUL carry explicit lengths, 3 and 22, because construction from a plain literal
  // would stop at the NUL.
  const struct {
    const char* name;
    ParameterMap parameters;
    Variables environment;
    std::string error;
  } cases[] = {
      {"no flow", {}, {}, "flow is required"},
      {"a blank flow", {{"flow", " \t "}}, {}, "flow is required"},
      {"a missing flow", {{"flow", "no-such.quorbflow"}}, {}, "flow not found: " + cwd + "/no-such.quorbflow"},
      {"a directory", {{"flow", dir.string()}}, {}, "flow not found: " + dir.string()},
      {"a NUL in the flow path", {{"flow", std::string("a\0b", 3)}}, {}, std::string("invalid flow path: a\0b", 22)},
      {"a missing working directory", {{"flow", flow}, {"workingDirectory", "  /no/such/dir "}}, {},
       "working directory not found: /no/such/dir"},
      {"a negative time limit", {{"flow", flow}, {"timeoutSeconds", "-1"}}, {},
       "timeoutSeconds must be a non-negative integer, got '-1'"},
      {"a time limit that is no number", {{"flow", flow}, {"timeoutSeconds", "1.5"}}, {},
       "timeoutSeconds must be a non-negative integer, got '1.5'"},
      {"a time limit too large", {{"flow", flow}, {"timeoutSeconds", "2147484"}}, {},
       "timeoutSeconds too large (max 2147483)"},
      {"a flag", {{"flow", flow}, {"failOnNonZeroExit", " yes "}}, {},
       "failOnNonZeroExit must be 'true' or 'false', got 'yes'"},
      {"maxDepth 0", {{"flow", flow}, {"maxDepth", "0"}}, {}, "maxDepth must be a positive integer, got '0'"},
      {"maxDepth -2", {{"flow", flow}, {"maxDepth", "-2"}}, {}, "maxDepth must be a positive integer, got '-2'"},
      {"maxDepth empty", {{"flow", flow}, {"maxDepth", ""}}, {}, "maxDepth must be a positive integer, got ''"},
      {"the default cap reached", {{"flow", flow}}, {{"QUORB_FLOW_DEPTH", "3"}},
       "flow depth 3 reached the cap of 3" + cap},
      {"maxDepth 1 one level down", {{"flow", flow}, {"maxDepth", "1"}}, {{"QUORB_FLOW_DEPTH", "1"}},
       "flow depth 1 reached the cap of 1" + cap},
      {"a malformed nesting variable", {{"flow", flow}}, {{"QUORB_CONTAINER_DEPTH", "x"}},
       "ambient QUORB_CONTAINER_DEPTH is not a non-negative integer: 'x'"},
      {"the flow is checked first",
       {{"flow", "no-such.quorbflow"}, {"timeoutSeconds", "x"}},
       {{"QUORB_FLOW_DEPTH", "9"}},
       "flow not found: " + cwd + "/no-such.quorbflow"},
  };
  for (const auto& c : cases) {
    const NodeResult result = Run(c.parameters, std::nullopt, c.environment);
    EXPECT_EQ(result.Status, NodeStatus::Failed) << c.name;
    EXPECT_EQ(result.Error, c.error) << c.name;
    EXPECT_TRUE(result.Outputs.empty()) << c.name;
  }
  EXPECT_TRUE(runner->Requests().empty());
}

// The path is trimmed but stays relative in the message, whereas a missing flow is reported with
// its absolute path.
TEST_F(FlowRunNodeTest, AMissingQuorbIsNamedAsGiven) {
  const std::string flow = Flow("ok.quorbflow", "echo null\n");
  const NodeResult result = Run({{"flow", flow}, {"quorbPath", " ./no/such/quorb "}});
  EXPECT_EQ(result.Error, "quorb not found (tried './no/such/quorb')");
}

TEST_F(FlowRunNodeTest, InnerFailures) {
  const std::string failing = Flow("fail.quorbflow",
                                   "echo 'inner diagnostics' >&2\n"
                                   "echo '{\"error\": \"boom\", \"failedNodeId\": \"n_x\"}'\nexit 1\n");
  // failOnNonZeroExit is left at its default of true, so exit code 1 fails the node, and the
  // message is built from the error and failedNodeId in the child's JSON.
  const NodeResult failed = Run({{"flow", failing}});
  EXPECT_EQ(failed.Error, "inner flow failed (exit 1) at node 'n_x': boom");

  // The flag is read without regard to case. The node now succeeds, and the failure remains
  // visible in the exitCode output and the warning.
  const NodeResult tolerated = Run({{"flow", failing}, {"failOnNonZeroExit", "FALSE"}});
  ASSERT_EQ(tolerated.Status, NodeStatus::Success) << tolerated.Error.value_or("");
  EXPECT_EQ(OutputText(tolerated, "result"), "{\"error\": \"boom\", \"failedNodeId\": \"n_x\"}");
  EXPECT_EQ(OutputText(tolerated, "stderr"), "inner diagnostics");
  EXPECT_EQ(OutputText(tolerated, "exitCode"), "1");
  EXPECT_EQ(tolerated.Warnings, std::vector<std::string>{"subflow exited with code 1"});

  // Exit code 0 is not enough for success: the child must also print a JSON document.
  const NodeResult silent = Run({{"flow", Flow("silent.quorbflow", "exit 0\n")}});
  EXPECT_EQ(silent.Error, "inner run exited 0 but did not emit valid JSON on stdout");
}

// The flood comes first: 11000000 characters, plus a newline after every 100, exceed the 10485760
// bytes kept. Under a cap shared by both streams, the JSON printed afterwards would be cut off.
TEST_F(FlowRunNodeTest, EachStreamIsCappedOnItsOwn) {
  // More than the 10 MiB cap of log lines on standard error, and the result on standard output.
  const std::string flow = Flow("noisy.quorbflow",
                                "head -c 11000000 /dev/zero | tr '\\000' e | fold -w 100 >&2\n"
                                "echo '{\"ok\": true}'\n");
  const NodeResult result = Run({{"flow", flow}}, std::nullopt, {}, {}, NodeOutput::NoOutput());
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  EXPECT_EQ(OutputText(result, "result"), "{\"ok\": true}");
  EXPECT_TRUE(OutputText(result, "stderr").value_or("").ends_with("\n…[quorb: stderr truncated at 10485760 bytes]"));
}

// The first line on standard error triggers the stop while the script still has 30 seconds to
// sleep. Were the stop ignored, the script would go on to print null, a valid result, and nothing
// would be thrown.
TEST_F(FlowRunNodeTest, CancellationPropagatesAfterTheInnerRunIsKilled) {
  const std::string flow = Flow("slow.quorbflow", "echo started >&2\nsleep 30\necho null\n");
  std::stop_source stop;
  // Copies of a stop_source share one stop state, so a request made through this copy reaches the
  // token that Run received. Further calls to Write do no harm, since a repeated request has no
  // effect.
  class StoppingOutput final : public INodeOutput {
  public:
    explicit StoppingOutput(std::stop_source source) : source_(std::move(source)) {}
    void Write(OutputStream, std::string_view) override { source_.request_stop(); }

  private:
    std::stop_source source_;
  };
  // Cancellation leaves the node as an exception and not as a failed NodeResult, so callers have
  // to handle it separately.
  EXPECT_THROW(Run({{"flow", flow}}, std::nullopt, {}, stop.get_token(), std::make_shared<StoppingOutput>(stop)),
               OperationCanceledError);
}

// A given path wins once trimmed, and a blank one counts as not given. Then the running executable
// is used if its file name is quorb or quorb.exe in any case. A name that merely begins with
// quorb, such as quorbx, falls back to the bare name "quorb".
TEST_F(FlowRunNodeTest, ResolveExecutable) {
  const struct {
    std::optional<std::string> own;
    std::optional<std::string> quorbPath;
    std::string expected;
  } cases[] = {
      {"/opt/q/quorb", std::nullopt, "/opt/q/quorb"},
      {"/opt/q/quorb", "  ", "/opt/q/quorb"},
      {"/opt/q/QUORB.Exe", "", "/opt/q/QUORB.Exe"},
      {"/opt/q/quorb-desktop", std::nullopt, "quorb"},
      {"/opt/q/quorbx", std::nullopt, "quorb"},
      {std::nullopt, std::nullopt, "quorb"},
      {"/opt/q/quorb", " bin/my quorb \n", "bin/my quorb"},
  };
  for (const auto& c : cases) {
    // The third constructor argument supplies the path of the running executable, so the cases do
    // not depend on the test binary's own name. The lambda refers to c, which outlives the node
    // within one pass of the loop.
    const FlowRunNode node(runner, LookupIn({}), [&c] { return c.own; });
    EXPECT_EQ(node.ResolveExecutable(c.quorbPath), c.expected) << c.own.value_or("<unknown>");
  }
  // By default the running executable, which is this test and not quorb.
  EXPECT_EQ(FlowRunNode(runner).ResolveExecutable(std::nullopt), "quorb");
}

// A missing value reads as 0 where zero is allowed and is an error where a positive number is
// needed. Surrounding whitespace and a plus sign are accepted. 2147483648, one above the 32-bit
// maximum, gets the same message as any other unusable text.
TEST_F(FlowRunNodeTest, IntegerReaders) {
  const auto nonNegative = FlowRunNode::TryParseNonNegativeInt(std::nullopt, "n");
  EXPECT_TRUE(nonNegative.Ok);
  EXPECT_EQ(nonNegative.Value, 0);
  EXPECT_EQ(FlowRunNode::TryParseNonNegativeInt(" +7 ", "n").Value, 7);
  EXPECT_EQ(FlowRunNode::TryParseNonNegativeInt("-1", "n").Error, "n must be a non-negative integer, got '-1'");
  EXPECT_EQ(FlowRunNode::TryParsePositiveInt(std::nullopt, "p").Error, "p must be a positive integer, got ''");
  EXPECT_EQ(FlowRunNode::TryParsePositiveInt("2147483648", "p").Error,
            "p must be a positive integer, got '2147483648'");
  EXPECT_EQ(FlowRunNode::TryParsePositiveInt("\t12 ", "p").Value, 12);
}

}  // namespace
}  // namespace quorb
