// The registration of the built-in node types.
#include "nodes/registration/NodeRegistration.h"

#include "core/abstractions/NodeFactory.h"
#include "core/builtins/DelayNode.h"
#include "core/builtins/FlowInputNode.h"
#include "core/builtins/FlowResultNode.h"
#include "core/builtins/LooperNode.h"
#include "core/builtins/MergeNode.h"
#include "core/common/Error.h"
#include "nodes/control/AssertNode.h"
#include "nodes/control/CoalesceNode.h"
#include "nodes/control/GateNode.h"
#include "nodes/control/IfNode.h"
#include "nodes/agent/AgentCliNode.h"
#include "core/automation/UnavailableAutomationRunner.h"
#include "nodes/automation/UiAutomateNode.h"
#include "nodes/container/ContainerRunNode.h"
#include "nodes/container/ContainerServiceNodes.h"
#include "nodes/control/SplitNode.h"
#include "nodes/files/FileReadNode.h"
#include "nodes/files/FileWriteNode.h"
#include "nodes/git/GitOpNode.h"
#include "nodes/git/GitRemoteNode.h"
#include "nodes/flow/FlowRunNode.h"
#include "nodes/http/ApiQueryNode.h"
#include "nodes/http/HttpRequestNode.h"
#include "nodes/input/InputValueNode.h"
#include "nodes/input/ManualInputNode.h"
#include "nodes/json/JsonTextNode.h"
#include "nodes/llm/CustomLlmNode.h"
#include "nodes/llm/LlmNode.h"
#include "nodes/output/OutputPreviewNode.h"
#include "nodes/scopes/ProcessHosts.h"
#include "nodes/scopes/ProcessScopeNodes.h"
#include "nodes/script/ScriptNode.h"
#include "nodes/shell/ShellNode.h"
#include "nodes/text/TextConcatNode.h"
#include "nodes/text/TextFormatNode.h"

namespace quorb {
namespace {

// Registers the built-in node types from services passed one by one. Five of them are required and
// checked before the first registration, while the process host, the executable resolver and the
// automation runner may be null and are replaced just before the factory that takes them. Types
// without services go through Add; the rest get a factory holding the pointers they need, so nodes
// of different types work with the same service objects. The sequence of calls fixes the order in
// which the registry receives the types.
template <class T>
void Add(INodeRegistry& registry) {
  // The registry receives a shared pointer to a const factory, so a factory is not altered through
  // it after registration.
  registry.Register(std::make_shared<const NodeFactory<T>>());
}

// The host process.start falls back to; it holds no state, so one serves every registry.
const std::shared_ptr<IProcessHost>& SharedUnavailableProcessHost() {
  // A function-local static is created on first use and initialised once even if threads race to
  // it, so a process that always supplies a host never builds this one.
  static const std::shared_ptr<IProcessHost> host = std::make_shared<UnavailableProcessHost>();
  return host;
}

}  // namespace

void NodeRegistration::RegisterBuiltIns(INodeRegistry& registry, std::shared_ptr<IProcessRunner> processRunner,
                                        std::shared_ptr<IFileSystem> fileSystem,
                                        std::shared_ptr<IHttpClient> httpClient,
                                        std::shared_ptr<ICredentialStore> credentials,
                                        std::shared_ptr<ILlmClient> llmClient,
                                        std::shared_ptr<IProcessHost> processHost,
                                        std::shared_ptr<IExecutableResolver> executableResolver,
                                        std::shared_ptr<automation::IAutomationRunner> automationRunner) {
  // These five must stay ahead of the first registration, since a throw further down would leave
  // the registry partly filled. The three remaining services are not tested here because null is a
  // valid value for them.
  if (!processRunner) throw InvalidArgumentError("The built-in nodes need a process runner.");
  if (!fileSystem) throw InvalidArgumentError("The built-in nodes need a file system.");
  if (!httpClient) throw InvalidArgumentError("The built-in nodes need an HTTP client.");
  if (!credentials) throw InvalidArgumentError("The built-in nodes need a credential store.");
  if (!llmClient) throw InvalidArgumentError("The built-in nodes need a language-model client.");

  // A new type's place in this sequence matters, as the types are documented to appear in this
  // order. An exception from Register passes straight to the caller and skips the types after it.
  Add<ManualInputNode>(registry);
  Add<InputValueNode>(registry);
  Add<FlowInputNode>(registry);
  Add<FlowResultNode>(registry);
  Add<TextConcatNode>(registry);
  Add<TextFormatNode>(registry);
  Add<OutputPreviewNode>(registry);
  // The pointers are by-value parameters, yet they are passed on without std::move because they
  // are used again: processRunner goes to eight factories and credentials to nine, the last being
  // the one for ContainerServiceStartNode. Moving one early could hand null to the later
  // factories, after the checks above have already passed.
  registry.Register(std::make_shared<const ShellNodeFactory>(processRunner, credentials));
  registry.Register(std::make_shared<const ContainerRunNodeFactory>(processRunner, credentials));
  registry.Register(std::make_shared<const FlowRunNodeFactory>(processRunner));
  registry.Register(std::make_shared<const GitOpNodeFactory>(processRunner));
  registry.Register(std::make_shared<const GitRemoteNodeFactory>(processRunner, credentials));
  registry.Register(std::make_shared<const ScriptNodeFactory>(processRunner, credentials));
  registry.Register(std::make_shared<const AgentCliNodeFactory>(processRunner, credentials));
  registry.Register(std::make_shared<const FileReadNodeFactory>(fileSystem));
  registry.Register(std::make_shared<const FileWriteNodeFactory>(fileSystem));
  registry.Register(std::make_shared<const HttpRequestNodeFactory>(httpClient));
  registry.Register(std::make_shared<const ApiQueryNodeFactory>(httpClient, credentials));
  Add<JsonTextNode>(registry);
  registry.Register(std::make_shared<const LlmNodeFactory>(llmClient, credentials));
  registry.Register(std::make_shared<const CustomLlmNodeFactory>(llmClient, credentials));
  Add<LooperNode>(registry);
  Add<IfNode>(registry);
  Add<GateNode>(registry);
  Add<DelayNode>(registry);
  Add<MergeNode>(registry);
  Add<CoalesceNode>(registry);
  Add<AssertNode>(registry);
  Add<SplitNode>(registry);
  // The parameter is the function's own copy, so replacing it does not change the caller's
  // pointer. Both replacements must come before the process.start factory is built, or it would be
  // given null.
  if (!processHost) processHost = SharedUnavailableProcessHost();
  // Unlike the host, this fallback is created anew in each call that needs it.
  if (!executableResolver) executableResolver = std::make_shared<PassThroughExecutableResolver>();
  registry.Register(std::make_shared<const ProcessStartNodeFactory>(processHost, executableResolver));
  Add<ProcessKillNode>(registry);
  registry.Register(std::make_shared<const ContainerServiceStartNodeFactory>(processRunner, credentials, httpClient));
  Add<ContainerServiceStopNode>(registry);
  // Keeps ui.automate registered even where no automation runner is supplied.
  if (!automationRunner) automationRunner = automation::UnavailableAutomationRunner::Instance();
  registry.Register(std::make_shared<const UiAutomateNodeFactory>(automationRunner));
}

}  // namespace quorb
