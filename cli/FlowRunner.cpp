// One headless run of a flow file.
#include "cli/FlowRunner.h"

#include "cli/ArtifactMapping.h"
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
#include "nodes/registration/BuiltinNodes.h"
#include "nodes/scopes/ProcessHosts.h"
#include "secrets/CredentialStore.h"
#include "secrets/NoSecretStore.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <string>
#include <type_traits>

namespace quorb {
namespace {

class FileReadError : public Error {
public:
  using Error::Error;
};

std::string ReadFlowFile(const std::string& path) {
  const auto fail = [&path](std::string_view why) {
    return FileReadError("cannot read flow file '" + path + "': " + std::string(why));
  };
  const auto notRegular = [&fail] { return fail("not a regular file"); };
  // A device, a pipe, a socket or a directory could block the open or never end: refused before opening, and
  // opened without blocking in case the path changed meanwhile.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) throw notRegular();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw fail(std::strerror(errno));
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw notRegular();
  }
  std::string text;
  if (info.st_size > 0) text.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      throw fail(std::strerror(error));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

// The output ports of the flow's flow.input node, or null when it has none.
const std::vector<PortDescriptor>* DeclaredArtifacts(const GraphModel& graph) {
  for (const NodeModel& node : graph.Nodes()) {
    if (graph.Registry().IsFlowEntry(node.TypeId())) return &node.Outputs();
  }
  return nullptr;
}

// Writes live output and node diagnostics as "[node] text" lines. Called on the executor's pump thread only.
void Report(const ExecutionEvent& event, std::ostream& err) {
  std::visit(
      [&err](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, NodeOutputReceived>) {
          err << '[' << e.NodeId << "] " << e.Text << '\n';
        } else if constexpr (std::is_same_v<E, NodeFailed>) {
          err << '[' << e.NodeId << "] failed: " << e.Error << '\n';
        } else if constexpr (std::is_same_v<E, NodeCompleted>) {
          if (e.Result.Warnings) {
            for (const std::string& warning : *e.Result.Warnings) err << '[' << e.NodeId << "] warning: " << warning << '\n';
          }
        } else if constexpr (std::is_same_v<E, ScopeTeardownFailed>) {
          err << "[scope " << e.ScopeId << "] teardown failed: " << e.Error << '\n';
        }
      },
      event);
  err.flush();
}

int RunFlow(const RunnerArguments& arguments, std::string_view standardInput, std::ostream& out, std::ostream& err,
            RunnerSession& session) {
  auto registry = std::make_shared<NodeRegistry>();
  const auto processRunner = std::make_shared<SystemProcessRunner>(session.Children());
  RegisterBuiltinNodes(*registry,
                       BuiltinNodeServices{
                           .ProcessRunner = processRunner,
                           .Credentials = std::make_shared<CredentialStore>(std::make_shared<NoSecretStore>()),
                           .HttpClient = std::make_shared<SystemHttpClient>(),
                           .FileSystem = std::make_shared<SystemFileSystem>(),
                           .LlmClient = std::make_shared<SystemLlmClient>(),
                           .ProcessHost = std::make_shared<NotSupportedProcessHost>(),
                           .ExecutableResolver = std::make_shared<PassThroughExecutableResolver>(),
                           .AutomationRunner = std::make_shared<automation::ProcessAutomationRunner>(processRunner),
                       });

  const FlowDocument document = GraphSerializer().Deserialize(ReadFlowFile(arguments.FlowPath), registry);
  ArtifactMapping::Outcome input = ArtifactMapping::Map(standardInput, DeclaredArtifacts(*document.Graph));
  if (!input.Invocation) {
    err << "quorb: " << input.Error << '\n';
    if (session.ClaimDocument()) out << RunnerDocuments::Failure(input.Error) << '\n';
    return 1;
  }

  ExecutionOptions options;
  options.Variables = std::make_shared<const DictionaryVariableSource>(
      DictionaryVariableSource::Map(document.Variables.begin(), document.Variables.end()));
  options.EmitNodeActivity = true;

  WorkerPool pool;
  GraphExecutor executor(registry, pool);
  const Subscription subscription = executor.Events().Subscribe([&err](const ExecutionEvent& e) { Report(e, err); });
  session.BeginRun();
  const ExecutionResult result =
      executor.ExecuteAsync(*document.Graph, std::move(input.Invocation), options, session.StopToken());
  if (result.Status != ExecutionStatus::Success) {
    err << "quorb: " << (result.FailedNodeId ? "node '" + *result.FailedNodeId + "': " : std::string())
        << result.Error.value_or("") << '\n';
  }
  std::string resultDocument = RunnerDocuments::Of(result);
  if (session.ClaimDocument()) out << resultDocument << '\n';
  return result.Status == ExecutionStatus::Success ? 0 : 1;
}

}  // namespace

int FlowRunner::Run(const RunnerArguments& arguments, std::string_view standardInput, std::ostream& out,
                    std::ostream& err, RunnerSession& session) {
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
    if (session.ClaimDocument()) out << RunnerDocuments::Failure(e.what()) << '\n';
  }
  out.flush();
  err.flush();
  return code;
}

}  // namespace quorb
