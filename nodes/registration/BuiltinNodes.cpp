// The registration of the built-in node types.
#include "nodes/registration/BuiltinNodes.h"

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

template <class T>
void Add(INodeRegistry& registry) {
  // NodeFactory is built without arguments, so this helper suits only types that need no service;
  // a type that needs one has its own factory class and is passed to Register directly.
  registry.Register(std::make_shared<const NodeFactory<T>>());
}

}  // namespace

void RegisterBuiltinNodes(INodeRegistry& registry, const BuiltinNodeServices& services) {
  // Checks stop at the first null, so with both Credentials and LlmClient missing the message
  // names the credential store. ProcessHost and AutomationRunner are left out because they have
  // fallbacks below.
  if (!services.ProcessRunner) throw InvalidArgumentError("The built-in nodes need a process runner.");
  if (!services.Credentials) throw InvalidArgumentError("The built-in nodes need a credential store.");
  if (!services.HttpClient) throw InvalidArgumentError("The built-in nodes need an HTTP client.");
  if (!services.FileSystem) throw InvalidArgumentError("The built-in nodes need a file system.");
  if (!services.LlmClient) throw InvalidArgumentError("The built-in nodes need a language-model client.");
  if (!services.ExecutableResolver) throw InvalidArgumentError("The built-in nodes need an executable resolver.");

  // Registration has no rollback: if Register throws part way, the types added before it stay in
  // the registry.
  Add<ManualInputNode>(registry);
  Add<InputValueNode>(registry);
  Add<FlowInputNode>(registry);
  Add<FlowResultNode>(registry);
  Add<TextConcatNode>(registry);
  Add<TextFormatNode>(registry);
  Add<OutputPreviewNode>(registry);
  // The record is const, so handing its pointers to a factory cannot empty them, and later
  // registrations can pass the same ProcessRunner and Credentials again.
  registry.Register(std::make_shared<const ShellNodeFactory>(services.ProcessRunner, services.Credentials));
  registry.Register(std::make_shared<const ContainerRunNodeFactory>(services.ProcessRunner, services.Credentials));
  registry.Register(std::make_shared<const FlowRunNodeFactory>(services.ProcessRunner));
  registry.Register(std::make_shared<const GitOpNodeFactory>(services.ProcessRunner));
  registry.Register(std::make_shared<const GitRemoteNodeFactory>(services.ProcessRunner, services.Credentials));
  registry.Register(std::make_shared<const ScriptNodeFactory>(services.ProcessRunner, services.Credentials));
  registry.Register(std::make_shared<const AgentCliNodeFactory>(services.ProcessRunner, services.Credentials));
  registry.Register(std::make_shared<const FileReadNodeFactory>(services.FileSystem));
  registry.Register(std::make_shared<const FileWriteNodeFactory>(services.FileSystem));
  registry.Register(std::make_shared<const HttpRequestNodeFactory>(services.HttpClient));
  registry.Register(std::make_shared<const ApiQueryNodeFactory>(services.HttpClient, services.Credentials));
  Add<JsonTextNode>(registry);
  registry.Register(std::make_shared<const LlmNodeFactory>(services.LlmClient, services.Credentials));
  registry.Register(std::make_shared<const CustomLlmNodeFactory>(services.LlmClient, services.Credentials));
  Add<LooperNode>(registry);
  Add<IfNode>(registry);
  Add<GateNode>(registry);
  Add<DelayNode>(registry);
  Add<MergeNode>(registry);
  Add<CoalesceNode>(registry);
  Add<AssertNode>(registry);
  Add<SplitNode>(registry);
  // Without a host the type is still registered, so flows that use process.start keep a known node
  // type; the substitute throws only when the node tries to start a process. Each call that needs
  // the substitute creates a new one.
  registry.Register(std::make_shared<const ProcessStartNodeFactory>(
      services.ProcessHost ? services.ProcessHost : std::make_shared<UnavailableProcessHost>(),
      services.ExecutableResolver));
  Add<ProcessKillNode>(registry);
  registry.Register(std::make_shared<const ContainerServiceStartNodeFactory>(services.ProcessRunner,
                                                                             services.Credentials, services.HttpClient));
  Add<ContainerServiceStopNode>(registry);
  // The same approach as for the process host, except that the substitute comes from Instance()
  // instead of being created here.
  registry.Register(std::make_shared<const UiAutomateNodeFactory>(
      services.AutomationRunner ? services.AutomationRunner : automation::UnavailableAutomationRunner::Instance()));
}

}  // namespace quorb
