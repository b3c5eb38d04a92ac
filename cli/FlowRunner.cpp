// One headless run of a flow file.
#include "cli/FlowRunner.h"

#include "cli/ArtifactMapping.h"
#include "cli/FlowFile.h"
#include "cli/RunnerDocuments.h"
#include "core/concurrency/WorkerPool.h"
#include "core/execution/GraphExecutor.h"
#include "core/registry/NodeRegistry.h"
#include "core/serialization/GraphSerializer.h"
#include "infrastructure/automation/ProcessAutomationRunner.h"
#include "infrastructure/filesystem/SystemFileSystem.h"
#include "infrastructure/http/SystemHttpClient.h"
#include "infrastructure/llm/SystemLlmClient.h"
#include "infrastructure/process/SystemProcessRunner.h"
#include "nodes/registration/NodeRegistration.h"
#include "nodes/scopes/ProcessHosts.h"
#include "secrets/CredentialStore.h"
#include "secrets/NoSecretStore.h"

#include <memory>
#include <new>
#include <string>
#include <type_traits>

namespace quorb {
namespace {

// The output ports of the flow's flow.input node, or null when it has none.
const std::vector<PortDescriptor>* DeclaredArtifacts(const GraphModel& graph) {
  // The first entry node decides. The pointer refers into the graph's node, so the graph has to
  // outlive its use.
  for (const NodeModel& node : graph.Nodes()) {
    if (graph.Registry().IsFlowEntry(node.TypeId())) return &node.Outputs();
  }
  return nullptr;
}

// Writes live output and node diagnostics as "[node] text" lines. Called on the executor's pump thread only.
void Report(const ExecutionEvent& event, std::ostream& err) {
  bool wrote = false;
  std::visit(
      [&err, &wrote](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        // The branch is chosen at compile time for each event type; a type without a branch prints
        // nothing.
        if constexpr (std::is_same_v<E, NodeOutputReceived>) {
          err << '[' << e.NodeId << "] " << e.Text << '\n';
          wrote = true;
        } else if constexpr (std::is_same_v<E, NodeFailed>) {
          err << '[' << e.NodeId << "] failed: " << e.Error << '\n';
          wrote = true;
        } else if constexpr (std::is_same_v<E, NodeCompleted>) {
          if (e.Result.Warnings) {
            for (const std::string& warning : *e.Result.Warnings) err << '[' << e.NodeId << "] warning: " << warning << '\n';
            // A warning list can be present and still empty; then no line was written and no flush
            // is needed.
            wrote = !e.Result.Warnings->empty();
          }
        } else if constexpr (std::is_same_v<E, ScopeTeardownFailed>) {
          err << "[scope " << e.ScopeId << "] teardown failed: " << e.Error << '\n';
          wrote = true;
        }
      },
      event);
  // Most events print nothing; flushing only after a line keeps the pump thread off the stream otherwise.
  if (wrote) err.flush();
}

// Loads the flow, maps the input, runs the graph and prints the document. Failures of the mapping
// and of the run are reported here; exceptions, such as those for an unreadable flow file, pass to
// Run, which prints their document.
int RunFlow(const RunnerArguments& arguments, std::string_view standardInput, std::ostream& out, std::ostream& err,
            RunnerSession& session) {
  // The process runner is built over the session's children, so that the programs started by nodes
  // are entered where the session can reach them when it has to stop.
  const std::shared_ptr<NodeRegistry> registry =
      FlowRunner::BuiltinRegistry(std::make_shared<SystemProcessRunner>(session.Children()));

  const FlowDocument document = GraphSerializer().Deserialize(FlowFile::Read(arguments.FlowPath), registry);
  ArtifactMapping::Outcome input = ArtifactMapping::Map(standardInput, DeclaredArtifacts(*document.Graph));
  if (!input.Invocation) {
    err << "quorb: " << input.Error << '\n';
    // The document goes out only when the claim succeeds, which keeps standard output to one JSON
    // value; the reason on standard error is printed either way.
    if (session.ClaimDocument()) out << RunnerDocuments::Failure(input.Error) << '\n';
    return 1;
  }

  ExecutionOptions options;
  options.Variables = std::make_shared<const DictionaryVariableSource>(
      DictionaryVariableSource::Map(document.Variables.begin(), document.Variables.end()));
  options.EmitNodeActivity = true;

  // The order of these declarations matters: locals are destroyed in reverse, so the subscription
  // ends first, then the executor, and the pool they work on goes last.
  WorkerPool pool;
  GraphExecutor executor(registry, pool);
  // Subscribed before the run starts, so that its first events are reported too.
  const Subscription subscription = executor.Events().Subscribe([&err](const ExecutionEvent& e) { Report(e, err); });
  // Called only once loading and mapping are done: a signal before this point ends the process at
  // once, and the first one after it asks the run to stop through the token.
  session.BeginRun();
  // In spite of the name, the call hands back the finished result, so this thread waits here until
  // the run has ended.
  const ExecutionResult result =
      executor.ExecuteAsync(*document.Graph, std::move(input.Invocation), options, session.StopToken());
  if (result.Status != ExecutionStatus::Success) {
    // Prints for example "quorb: node 'n1': text", or just "quorb: text" when the result names no
    // failed node.
    err << "quorb: " << (result.FailedNodeId ? "node '" + *result.FailedNodeId + "': " : std::string())
        << result.Error.value_or("") << '\n';
  }
  // Built before the document is claimed: if building it throws, the claim is still free and Run
  // can print a failure document. With the claim taken first, nothing would be printed.
  std::string resultDocument = RunnerDocuments::Of(result);
  if (session.ClaimDocument()) out << resultDocument << '\n';
  return result.Status == ExecutionStatus::Success ? 0 : 1;
}

}  // namespace

std::shared_ptr<NodeRegistry> FlowRunner::BuiltinRegistry(std::shared_ptr<IProcessRunner> processRunner) {
  auto registry = std::make_shared<NodeRegistry>();
  // The same process runner serves the nodes and the automation runner, so the choice made by the
  // caller covers the programs of both.
  NodeRegistration::RegisterBuiltIns(*registry, processRunner, std::make_shared<SystemFileSystem>(),
                                     std::make_shared<SystemHttpClient>(),
                                     std::make_shared<CredentialStore>(std::make_shared<NoSecretStore>()),
                                     std::make_shared<SystemLlmClient>(), std::make_shared<NotSupportedProcessHost>(),
                                     std::make_shared<PassThroughExecutableResolver>(),
                                     std::make_shared<automation::ProcessAutomationRunner>(processRunner));
  return registry;
}

int FlowRunner::Run(const RunnerArguments& arguments, std::string_view standardInput, std::ostream& out,
                    std::ostream& err, RunnerSession& session) {
  // Starts as failure, so the handlers below only have to print; a normal return from RunFlow is
  // what replaces it.
  int code = 1;
  try {
    code = RunFlow(arguments, standardInput, out, err, session);
  } catch (const std::bad_alloc&) {
    // What failed has been unwound and freed by now; the texts are fixed so that printing them allocates
    // nothing more.
    err << "quorb: " << RunnerDocuments::kOutOfMemory << '\n';
    if (session.ClaimDocument()) out << RunnerDocuments::kOutOfMemoryDocument << '\n';
  } catch (const std::exception& e) {
    err << "quorb: " << e.what() << '\n';
    // The claim fails if a document was already taken, so an exception after that point adds only
    // its line on standard error.
    if (session.ClaimDocument()) out << RunnerDocuments::Failure(e.what()) << '\n';
  }
  // Normal returns and both handlers meet here, so the document is pushed out before the exit code
  // is handed back.
  out.flush();
  err.flush();
  return code;
}

}  // namespace quorb
