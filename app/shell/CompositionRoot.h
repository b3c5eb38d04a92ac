// The application's one composition root: every service, built by hand, handed out by lifetime.
#pragma once

#include "app/shell/FlowFileService.h"
#include "app/shell/FlowSourceCodec.h"
#include "app/shell/IUpdateChecker.h"
#include "app/shell/ProjectExplorerViewModel.h"
#include "app/shell/SecretsSettingsViewModel.h"
#include "app/shell/ShellViewModel.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/UpdateService.h"
#include "core/abstractions/ICredentialStore.h"
#include "core/abstractions/IExecutableResolver.h"
#include "core/abstractions/IFileSystem.h"
#include "core/abstractions/IHttpClient.h"
#include "core/abstractions/ILlmClient.h"
#include "core/abstractions/IPlatformSecretStore.h"
#include "core/abstractions/IProcessHost.h"
#include "core/abstractions/IProcessRunner.h"
#include "core/automation/IAutomationRunner.h"
#include "core/concurrency/IClock.h"
#include "core/concurrency/WorkerPool.h"
#include "core/execution/GraphExecutor.h"
#include "core/debug/DebugController.h"
#include "core/graph/GraphModel.h"
#include "core/project/GraphFlowFileCodec.h"
#include "core/project/IProjectArtifactProvider.h"
#include "core/project/ProjectManifestSerializer.h"
#include "core/project/ProjectOperations.h"
#include "core/project/ProjectScaffold.h"
#include "core/project/ProjectScanner.h"
#include "core/registry/NodeRegistry.h"
#include "core/serialization/GraphSerializer.h"
#include "editor/GraphEditorViewModel.h"
#include "editor/Owned.h"
#include "infrastructure/process/ChildGroups.h"
#include "mvvm/UiDispatcher.h"
#include "secrets/LibSecretStore.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorb {

// What the editor of one flow is built from: the graph, the shared registry, and an executor and a debug
// controller of its own.
struct EditorParts {
  std::shared_ptr<GraphModel> Graph;
  std::shared_ptr<NodeRegistry> Registry;
  std::shared_ptr<IGraphExecutor> Executor;
  std::shared_ptr<DebugController> Debugger;
  std::shared_ptr<const INodeDefinitionProvider> Definitions;
};

// Builds the editor of a graph; its holder disposes the editor through the Owned. Each editor gets an
// executor and a debug controller of its own. UI thread only.
using EditorFactory =
    std::function<editor::Owned<std::shared_ptr<editor::GraphEditorViewModel>>(std::shared_ptr<GraphModel> graph)>;

// Building the root constructs the pre-built services, in this order: the UI dispatcher (bound to the
// building thread, which becomes the UI thread), the worker pool, the process runner (over the record of its
// children's process groups), the file system,
// the HTTP client, the language-model client, the node registry, the desktop secret store, the credential
// store, the process host, the executable resolver, the automation runner; then fills the registry once with
// the built-in node types. Nothing else is created while building: every single instance is made on its first
// request, from any thread, and the same object is handed to every later caller. Per-request objects
// (executors, debug controllers) are new for every request and owned by the caller, which must release them
// before the root is disposed, since they run on the root's worker pool.
//
// Dispose (or destruction) runs on the thread that built the root, after the event loop: the single instances
// in reverse creation order, then the pre-built services in reverse construction order. No request may run
// concurrently with it; a request afterwards throws InvalidOperationError.
class CompositionRoot {
public:
  // Seams of the pre-built services that differ between the desktop and a test.
  struct Options {
    // Receives the secret store's warnings; none: LogSecretStoreWarning.
    SecretStoreWarning OnSecretStoreWarning;
    // Builds the desktop secret store over the warning callback; none: PlatformSecretStore::Create.
    std::function<std::shared_ptr<IPlatformSecretStore>(SecretStoreWarning)> CreateSecretStore;
  };

  // Builds the pre-built services and registers the built-in node types. Throws what a service constructor
  // or the registration throws; then nothing is left half-built. Start-up thread.
  CompositionRoot();
  explicit CompositionRoot(Options options);
  ~CompositionRoot();

  CompositionRoot(const CompositionRoot&) = delete;
  CompositionRoot& operator=(const CompositionRoot&) = delete;

  // The secret store's warning callback: one Warning entry of one line on the process-wide log, `message`
  // followed by ": " and the error's text when that says more than the message. Thread-safe.
  static void LogSecretStoreWarning(std::exception_ptr error, const std::string& message);

  // --- Pre-built instances. Thread-safe. ---
  std::shared_ptr<NodeRegistry> Registry() const;
  std::shared_ptr<const INodeDefinitionProvider> DefinitionProvider() const;
  std::shared_ptr<IProcessRunner> ProcessRunner() const;
  // The process groups of every child the process runner has started and not yet reaped.
  std::shared_ptr<ChildGroups> ChildProcesses() const;
  std::shared_ptr<IFileSystem> FileSystem() const;
  std::shared_ptr<IHttpClient> HttpClient() const;
  std::shared_ptr<ILlmClient> LlmClient() const;
  std::shared_ptr<IPlatformSecretStore> SecretStore() const;
  std::shared_ptr<ICredentialStore> Credentials() const;
  std::shared_ptr<IProcessHost> ProcessHost() const;
  std::shared_ptr<automation::IAutomationRunner> AutomationRunner() const;
  // The system time.
  std::shared_ptr<const IClock> Clock() const;
  // The shared worker pool every executor runs on.
  WorkerPool& Pool();
  // Posts view-model work to the UI thread (the thread that built the root).
  std::shared_ptr<IUiDispatcher> UiDispatcher() const;

  // --- New for every request. Thread-safe unless said otherwise. ---
  std::shared_ptr<IGraphExecutor> CreateGraphExecutor();
  std::shared_ptr<DebugController> CreateDebugController();
  // The parts of a new editor of `graph`, asked in this order: the registry, a new executor, a new debug
  // controller, the definition provider.
  EditorParts NewEditorParts(std::shared_ptr<GraphModel> graph);
  // The secrets page over the desktop secret store, allowed to add and delete. UI thread only.
  std::shared_ptr<SecretsSettingsViewModel> CreateSecretsSettings();
  // The settings dialog's view model over a new secrets page. UI thread only.
  std::shared_ptr<SettingsViewModel> CreateSettings();

  // --- Single instances, made on the first request. Thread-safe. ---
  std::shared_ptr<ProjectManifestSerializer> ManifestSerializer();
  std::shared_ptr<ProjectScaffold> Scaffold();
  // The project artifact providers in this order: flows, deployments, scripts (order 300), inputs (order 400).
  std::vector<std::shared_ptr<const IProjectArtifactProvider>> ArtifactProviders();
  std::shared_ptr<ProjectScanner> Scanner();
  std::shared_ptr<ProjectOperations> Operations();
  std::shared_ptr<GraphSerializer> Serializer();
  // The flow-file codec the project model reads flows with (over the serializer and the registry).
  std::shared_ptr<GraphFlowFileCodec> FlowFileCodec();
  std::shared_ptr<IFlowFileService> FlowFiles();
  std::shared_ptr<FlowSourceCodec> SourceCodec();
  // The project explorer, over the scanner, the UI dispatcher and the pool. First request on the UI thread.
  std::shared_ptr<ProjectExplorerViewModel> ProjectExplorer();
  // The update checker over this build's feed and the per-user install; after applying an update it ends the
  // event loop. First request on the UI thread.
  std::shared_ptr<IUpdateChecker> UpdateChecker();
  // The update service over the checker. It applies an update only when the shell's closing protocol agrees.
  std::shared_ptr<UpdateService> Updates();
  // The main window's view model with its first blank tab, over the editor factory, the flow files, the
  // source codec, the project explorer, the scaffold and the update service; its settings factory makes a new
  // CreateSettings per opening. First request on the UI thread.
  std::shared_ptr<ShellViewModel> Shell();

  // --- Factories, one each, made on the first request. Thread-safe. ---
  // Each call builds an editor from NewEditorParts, with the default refresh scheduler, the UI dispatcher and
  // the pool; the Owned disposes the editor.
  EditorFactory Editors();

  // The names of the single instances created so far, oldest first. Thread-safe.
  std::vector<std::string> CreatedInstances() const;

  // Releases the single instances newest first, then the pre-built services in reverse construction order.
  // Idempotent. Start-up thread, after the event loop, with no request running.
  void Dispose();

private:
  void ThrowIfDisposed() const;
  // The update service's closing question.
  void AskToCloseForUpdate(UpdateService::Answer answer);

  // Pre-built, in construction order (released in reverse: the pool's threads are joined before the
  // dispatcher they may post to goes).
  std::shared_ptr<IUiDispatcher> uiDispatcher_;
  std::unique_ptr<WorkerPool> pool_;
  std::shared_ptr<ChildGroups> childGroups_;
  std::shared_ptr<IProcessRunner> processRunner_;
  std::shared_ptr<IFileSystem> fileSystem_;
  std::shared_ptr<IHttpClient> httpClient_;
  std::shared_ptr<ILlmClient> llmClient_;
  std::shared_ptr<NodeRegistry> registry_;
  std::shared_ptr<IPlatformSecretStore> secretStore_;
  std::shared_ptr<ICredentialStore> credentials_;
  std::shared_ptr<IProcessHost> processHost_;
  std::shared_ptr<IExecutableResolver> executableResolver_;
  std::shared_ptr<automation::IAutomationRunner> automationRunner_;

  // Singles; Dispose releases them through the ledger, newest first, before the members above go.
  Single<ProjectManifestSerializer> manifestSerializer_{"ProjectManifestSerializer"};
  Single<ProjectScaffold> scaffold_{"ProjectScaffold"};
  Single<const IProjectArtifactProvider> flowProvider_{"FlowProjectArtifactProvider"};
  Single<const IProjectArtifactProvider> deploymentProvider_{"OpaqueDeploymentArtifactProvider"};
  Single<const IProjectArtifactProvider> scriptsProvider_{"ScriptsArtifactProvider"};
  Single<const IProjectArtifactProvider> inputsProvider_{"InputsArtifactProvider"};
  Single<ProjectScanner> scanner_{"ProjectScanner"};
  Single<ProjectOperations> operations_{"ProjectOperations"};
  Single<GraphSerializer> serializer_{"GraphSerializer"};
  Single<GraphFlowFileCodec> flowFileCodec_{"GraphFlowFileCodec"};
  Single<IFlowFileService> flowFiles_{"FlowFileService"};
  Single<FlowSourceCodec> sourceCodec_{"FlowSourceCodec"};
  Single<ProjectExplorerViewModel> projectExplorer_{"ProjectExplorerViewModel"};
  Single<IUpdateChecker> updateChecker_{"UpdateFeedChecker"};
  Single<UpdateService> updates_{"UpdateService"};
  Single<ShellViewModel> shell_{"ShellViewModel"};
  Single<EditorFactory> editors_{"EditorFactory"};
  InstanceLedger ledger_;

  bool disposed_ = false;
};

}  // namespace quorb
