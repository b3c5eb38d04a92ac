// The process.start and process.kill nodes: definitions, parameter checks in order, this platform's refusal,
// and the scope operations they return.
#include "nodes/scopes/ProcessScopeNodes.h"

#include "core/abstractions/NodeFactory.h"
#include "core/abstractions/ScopeOp.h"
#include "nodes/scopes/ProcessHosts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace quorb {
namespace {

namespace fs = std::filesystem;

// Runs the start and kill factories through Execute, which creates a node, feeds it parameters and
// returns its result, and reads the "out" port with OutText. Most start tests swap the process
// host: FakeHost records requests and hands out a handle or refuses, while the two real fallback
// hosts throw. The tests move from the definitions to closing a scope, then to parameter errors
// that must come before the host is asked. The last one follows a successful start from raw
// parameters to the request and the opened scope.
std::optional<std::string> OutText(const NodeResult& result) {
  const auto it = result.Outputs.find("out");
  // A missing port, an empty one and one with several messages all give nullopt, so none of them
  // can pass for an expected text.
  if (it == result.Outputs.end() || it->second.size() != 1) {
    return std::nullopt;
  }
  return it->second.front().Payload.AsText();
}

// Sets parameters only, with no wired inputs. ExecuteAsync gives back the finished NodeResult, so
// callers can check it straight away.
NodeResult Execute(const INodeFactory& factory, ParameterMap parameters) {
  NodeExecutionInput input;
  input.Parameters = std::move(parameters);
  return factory.Create()->ExecuteAsync(input, {});
}

// A stand-in for a platform whose host can start scoped processes: remembers the request and answers as told.
class FakeHost final : public IProcessHost {
public:
  std::shared_ptr<IProcessHandle> StartSuspended(const ProcessRequest& request) override {
    // Recorded before the refusal check, so a refused request is in the list as well.
    requests.push_back(request);
    if (refuseWith) {
      // Carries the file name from the request, which is the resolved one. That is why the refusal
      // message in the last test shows the resolver's prefix.
      throw ProcessStartException(request.FileName, std::make_error_code(std::errc::no_such_file_or_directory));
    }
    return handle;
  }

  // Has no process behind it, so killing does nothing.
  class Handle final : public IProcessHandle {
  public:
    void KillTreeAsync(std::chrono::milliseconds, KillStrategy, std::stop_token) override {}
    void Dispose() override { ++disposals; }
    int disposals = 0;
  };

  std::vector<ProcessRequest> requests;
  bool refuseWith = false;
  // Each accepted start returns this same object, which lets a test check by pointer that the
  // scope received the host's own handle.
  std::shared_ptr<Handle> handle = std::make_shared<Handle>();
};

// The visible prefix proves that the node asked the resolver: "server" becomes "/resolved/server".
// With the pass-through resolver a skipped call would look the same.
class PrefixResolver final : public IExecutableResolver {
public:
  std::string Resolve(std::string_view fileName) const override { return "/resolved/" + std::string(fileName); }
};

TEST(ProcessScopeNodes, Definitions) {
  // A host that cannot start anything is enough here, since reading definitions and creating nodes
  // never asks it to.
  const ProcessStartNodeFactory start(std::make_shared<NotSupportedProcessHost>(),
                                      std::make_shared<PassThroughExecutableResolver>());
  const NodeFactory<ProcessKillNode> kill;
  EXPECT_EQ(start.Definition().Descriptor,
            (NodeDescriptor{"process.start", "Start Process (scope)",
                            "Starts a long-lived process whose teardown is guaranteed by the paired process.kill node.",
                            "Scopes", "process-start"}));
  EXPECT_EQ(kill.Definition().Descriptor,
            (NodeDescriptor{"process.kill", "End Process (scope)",
                            "Closes the scope opened by the paired process.start, guaranteeing teardown of the "
                            "started process.",
                            "Scopes", "process-kill"}));
  const std::vector<const INodeFactory*> factories = {&start, &kill};
  for (const INodeFactory* factory : factories) {
    EXPECT_EQ(factory->Definition().Inputs, (std::vector<PortDescriptor>{{"in", PortKind::Text, true, 1, false, 0}}));
    EXPECT_EQ(factory->Definition().Outputs, (std::vector<PortDescriptor>{{"out", PortKind::Text, true, 1, false, 1}}));
    const auto node = factory->Create();
    // The pointer form of dynamic_cast yields null when the interface is not implemented, so the
    // test reports a failure instead of throwing.
    EXPECT_NE(dynamic_cast<const INonReplayable*>(node.get()), nullptr);
    EXPECT_TRUE(node->RoutingOutputs().empty());
  }
  // Fills in what the parameters have in common: the text kind, even for numbers such as "5", and
  // AllowOptional. Leaving out choices gives nullopt, which is not equal to an empty list.
  const auto text = [](std::string name, bool required, std::optional<std::string> defaultValue, std::string label,
                       ParameterEditor editor, std::optional<std::vector<std::string>> choices = {}) {
    return ParameterDescriptor{.Name = std::move(name),
                               .Kind = PortKind::Text,
                               .Required = required,
                               .Default = std::move(defaultValue),
                               .Label = std::move(label),
                               .Editor = editor,
                               .Choices = std::move(choices),
                               .AllowOptional = true};
  };
  // The comparison covers order and defaults. An empty default, as for args and label, differs
  // from having none, as for workingDirectory.
  EXPECT_EQ(start.Definition().Parameters,
            (std::vector<ParameterDescriptor>{
                text("scopeId", true, std::nullopt, "Scope id", ParameterEditor::Auto),
                text("command", true, std::nullopt, "Command", ParameterEditor::Multiline),
                text("args", false, "", "Arguments (one token per line)", ParameterEditor::Multiline),
                text("workingDirectory", false, std::nullopt, "Working directory", ParameterEditor::Path),
                text("killStrategy", false, "graceful", "Kill strategy", ParameterEditor::Choice,
                     std::vector<std::string>{"graceful", "force", "terminate-only"}),
                text("graceSeconds", false, "5", "Grace (s)", ParameterEditor::Number),
                text("label", false, "", "Label", ParameterEditor::Auto),
            }));
  EXPECT_EQ(kill.Definition().Parameters,
            (std::vector<ParameterDescriptor>{
                text("closesScope", true, std::nullopt, "Closes scope id", ParameterEditor::Auto)}));
}

TEST(ProcessScopeNodes, KillClosesTheTrimmedScope) {
  const NodeFactory<ProcessKillNode> kill;
  // The missing and the blank value must give the same error, so the value is trimmed before it is
  // tested for being empty.
  for (const ParameterMap& parameters : {ParameterMap{}, ParameterMap{{"closesScope", " \t "}}}) {
    const NodeResult result = Execute(kill, parameters);
    EXPECT_EQ(result.Status, NodeStatus::Failed);
    EXPECT_EQ(result.Error, "closesScope is required");
    EXPECT_EQ(result.ScopeOp, nullptr);
  }
  // The surrounding blanks and the line break must be gone in both places that carry the id: the
  // output text and the close operation.
  const NodeResult result = Execute(kill, {{"closesScope", "  scope-1 \n"}});
  ASSERT_EQ(result.Status, NodeStatus::Success);
  EXPECT_EQ(OutText(result), "scope-1");
  EXPECT_EQ(result.Error, std::nullopt);
  EXPECT_EQ(result.Warnings, std::nullopt);
  // Gives null if the operation is of another kind, and the ASSERT below then stops before it is
  // dereferenced.
  const auto close = std::dynamic_pointer_cast<ScopeOp::Close>(result.ScopeOp);
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->ScopeId, "scope-1");
}

TEST(ProcessScopeNodes, StartChecksParametersInOrderBeforeTheHost) {
  const auto host = std::make_shared<FakeHost>();
  const ProcessStartNodeFactory start(host, std::make_shared<PassThroughExecutableResolver>());
  // The error shows a relative directory as an absolute path below the current directory, so the
  // expected text has to be built at run time.
  const std::string cwd = fs::current_path().string();
  struct Case {
    ParameterMap parameters;
    std::string error;
  };
  // Several rows hold two faults, and the one reported fixes the order: scopeId, command,
  // killStrategy, graceSeconds, workingDirectory. The strategy is trimmed but case-sensitive, so "
  // Force " is quoted as 'Force', while graceSeconds is quoted untrimmed. 2147483648 is one more
  // than a signed 32-bit integer holds. In the last row 100000 passes, since the directory is what
  // gets reported.
  const Case cases[] = {
      {{}, "scopeId is required"},
      {{{"scopeId", " "}, {"command", ""}}, "scopeId is required"},
      {{{"scopeId", "s"}, {"command", " \n"}, {"killStrategy", "x"}}, "command is required"},
      {{{"scopeId", "s"}, {"command", "sleep"}, {"killStrategy", " Force "}, {"graceSeconds", "x"}},
       "killStrategy must be 'graceful', 'force', or 'terminate-only', got 'Force'"},
      {{{"scopeId", "s"}, {"command", "sleep"}, {"killStrategy", ""}},
       "killStrategy must be 'graceful', 'force', or 'terminate-only', got ''"},
      {{{"scopeId", "s"}, {"command", "sleep"}, {"graceSeconds", " -1"}, {"workingDirectory", "quorb-missing-dir"}},
       "graceSeconds must be a non-negative integer, got ' -1'"},
      {{{"scopeId", "s"}, {"command", "sleep"}, {"graceSeconds", "2147483648"}},
       "graceSeconds must be a non-negative integer, got '2147483648'"},
      {{{"scopeId", "s"}, {"command", "sleep"}, {"graceSeconds", "100000"}, {"workingDirectory", "quorb-missing-dir"}},
       "working directory not found: " + cwd + "/quorb-missing-dir"},
  };
  for (const Case& c : cases) {
    const NodeResult result = Execute(start, c.parameters);
    EXPECT_EQ(result.Status, NodeStatus::Failed) << c.error;
    EXPECT_EQ(result.Error, c.error);
    EXPECT_TRUE(result.Outputs.empty());
    EXPECT_EQ(result.ScopeOp, nullptr);
  }
  // One host serves all the cases, so an empty list shows that none of them got as far as starting
  // a process.
  EXPECT_TRUE(host->requests.empty());
}

TEST(ProcessScopeNodes, StartIsRefusedOnThisPlatform) {
  // The command would be "touch" on this path, so the file would appear if a process were started
  // after all.
  const fs::path marker = fs::temp_directory_path() / "quorb-process-start-must-not-run";
  // Clears a file left by an earlier run, which would otherwise fail the check at the end.
  // Removing a file that does not exist is not an error.
  fs::remove(marker);
  const ParameterMap parameters = {{"scopeId", "s"}, {"command", "touch"}, {"args", marker.string()}};
  struct Case {
    std::shared_ptr<IProcessHost> host;
    std::string message;
  };
  const Case cases[] = {
      {std::make_shared<NotSupportedProcessHost>(),
       "Scoped (suspended, Job-Object-reaped) processes are only supported on Windows."},
      {std::make_shared<UnavailableProcessHost>(),
       "No IProcessHost is configured; process.start requires the host to be wired in the composition root."},
  };
  for (const Case& c : cases) {
    const ProcessStartNodeFactory start(c.host, std::make_shared<PassThroughExecutableResolver>());
    try {
      // The host's exception is expected to leave the node, unlike ProcessStartException, which
      // the last test sees as a failed result.
      Execute(start, parameters);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // The loop catches the common base class to compare messages; these two lines pin down the
  // concrete types.
  EXPECT_THROW(NotSupportedProcessHost().StartSuspended({}), PlatformNotSupportedError);
  EXPECT_THROW(UnavailableProcessHost().StartSuspended({}), InvalidOperationError);
  EXPECT_FALSE(fs::exists(marker));
  // The resolver keeps the blanks, so any trimming of the command has to be done by the node.
  EXPECT_EQ(PassThroughExecutableResolver().Resolve(" a b "), " a b ");
}

TEST(ProcessScopeNodes, StartWithFakeHostOpensTheScope) {
  const auto host = std::make_shared<FakeHost>();
  const ProcessStartNodeFactory start(host, std::make_shared<PrefixResolver>());
  // The values carry stray blanks and mixed line endings on purpose; the checks below show which
  // of these are removed and which are kept.
  const NodeResult result = Execute(start, {{"scopeId", " svc "},
                                            {"command", " server "},
                                            {"args", "--port\r\n\r\n 8080 \n  \n"},
                                            {"workingDirectory", "/"},
                                            {"killStrategy", "terminate-only"},
                                            {"graceSeconds", " +7 "},
                                            {"label", "web"}});
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  EXPECT_EQ(OutText(result), "svc");
  const auto open = std::dynamic_pointer_cast<ScopeOp::Open>(result.ScopeOp);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->Marker, (ScopeMarker{"svc", 0, "web"}));
  EXPECT_EQ(open->Handle, host->handle);
  EXPECT_EQ(open->KillStrategy, "terminate-only");
  // " +7 " is read as 7: blanks around the number and a plus sign are accepted.
  EXPECT_EQ(open->GraceSeconds, 7);
  EXPECT_TRUE(open->OwnsHandle);

  ASSERT_EQ(host->requests.size(), 1u);
  const ProcessRequest& request = host->requests[0];
  // The command is trimmed before it is resolved; otherwise the blanks would sit inside the path,
  // after the prefix.
  EXPECT_EQ(request.FileName, "/resolved/server");
  // The text splits at line breaks into "--port", an empty line, " 8080 " and a line of blanks.
  // Carriage returns and blank lines are dropped, but a kept token retains its own blanks, so "
  // 8080 " is passed unchanged.
  EXPECT_EQ(request.Arguments, (std::vector<std::string>{"--port", " 8080 "}));
  EXPECT_EQ(request.WorkingDirectory, "/");
  EXPECT_EQ(request.EnvironmentOverlay, std::nullopt);
  EXPECT_EQ(request.StandardInput, std::nullopt);
  EXPECT_EQ(request.TimeoutMilliseconds, 0);
  EXPECT_EQ(request.MaxCaptureBytes, 0);
  EXPECT_TRUE(request.StripCredentialEnvironment);
  EXPECT_EQ(request.RawArgumentLine, std::nullopt);
  EXPECT_FALSE(request.OnOutputLine);

  // The factory shares this host, so the switch affects its next start. The refusal becomes a
  // failed result without a scope operation, so no scope is opened for a process that never ran.
  host->refuseWith = true;
  const NodeResult refused = Execute(start, {{"scopeId", "s"}, {"command", "server"}});
  EXPECT_EQ(refused.Error, "could not start process: /resolved/server");
  EXPECT_EQ(refused.ScopeOp, nullptr);
}

}  // namespace
}  // namespace quorb
