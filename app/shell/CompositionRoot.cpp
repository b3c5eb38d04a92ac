// The composition root: the hand-built services, the single instances and the per-request objects.
// A single asks for its dependencies one statement at a time, so they are created in a fixed order.
#include "app/shell/CompositionRoot.h"

#include "app/shell/AppLog.h"
#include "app/shell/FlowDocumentEditor.h"
#include "app/shell/UpdateFeedChecker.h"
#include "core/common/Error.h"
#include "core/concurrency/SystemClock.h"
#include "core/debug/DebugController.h"
#include "core/project/DirectoryProjectArtifactProvider.h"
#include "core/project/FlowProjectArtifactProvider.h"
#include "core/project/OpaqueDeploymentArtifactProvider.h"
#include "infrastructure/automation/ProcessAutomationRunner.h"
#include "infrastructure/filesystem/SystemFileSystem.h"
#include "infrastructure/http/SystemHttpClient.h"
#include "infrastructure/llm/SystemLlmClient.h"
#include "infrastructure/process/SystemProcessRunner.h"
#include "nodes/registration/NodeRegistration.h"
#include "nodes/scopes/ProcessHosts.h"
#include "secrets/CredentialStore.h"
#include "secrets/PlatformSecretStore.h"

#include <QCoreApplication>

namespace quorb {

// Wires the application together: the constructor builds the basic services and registers the node
// types, and everything else is made when first asked for. A request checks that the root is not
// disposed, then goes through a Single, whose factory asks the root for its own dependencies, so
// one call to Shell builds nearly the whole graph. Many of these objects get the dispatcher and
// the pool by reference, so Dispose releases the singles through the ledger before the basic
// services. Requests must not overlap with Dispose.
CompositionRoot::CompositionRoot() : CompositionRoot(Options{}) {}

CompositionRoot::CompositionRoot(Options options) {
  SecretStoreWarning warn = options.OnSecretStoreWarning ? std::move(options.OnSecretStoreWarning)
                                                         : SecretStoreWarning(&CompositionRoot::LogSecretStoreWarning);
  uiDispatcher_ = std::make_shared<QtUiDispatcher>();
  pool_ = std::make_unique<WorkerPool>();
  // One record shared by the process runner, which is built over it, and by callers of
  // ChildProcesses, so killing through it reaches the children that runner started.
  childGroups_ = std::make_shared<ChildGroups>();
  processRunner_ = std::make_shared<SystemProcessRunner>(childGroups_);
  fileSystem_ = std::make_shared<SystemFileSystem>();
  httpClient_ = std::make_shared<SystemHttpClient>();
  llmClient_ = std::make_shared<SystemLlmClient>();
  registry_ = std::make_shared<NodeRegistry>();
  secretStore_ = options.CreateSecretStore ? options.CreateSecretStore(std::move(warn))
                                           : PlatformSecretStore::Create(std::move(warn));
  credentials_ = std::make_shared<CredentialStore>(secretStore_);
  processHost_ = std::make_shared<NotSupportedProcessHost>();
  executableResolver_ = std::make_shared<PassThroughExecutableResolver>();
  automationRunner_ = std::make_shared<automation::ProcessAutomationRunner>(processRunner_);
  // Comes last because the registration is handed the services built above. If a step in this
  // constructor throws, the destructor body does not run; the members already set are destroyed in
  // reverse declaration order, which is the order Dispose uses too.
  NodeRegistration::RegisterBuiltIns(*registry_, processRunner_, fileSystem_, httpClient_, credentials_, llmClient_,
                                     processHost_, executableResolver_, automationRunner_);
}

CompositionRoot::~CompositionRoot() { Dispose(); }

void CompositionRoot::LogSecretStoreWarning(std::exception_ptr error, const std::string& message) {
  // One line: the message, and what the error adds to it (a time-out's error only repeats the message).
  std::string line = message;
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    // With the message "store timed out", an error saying the same adds nothing, while one saying
    // "no reply" gives "store timed out: no reply". An error that is not a std::exception has no
    // text to add and is swallowed below.
    if (message != e.what()) line += std::string(": ") + e.what();
  } catch (...) {
  }
  // Each line break becomes one space, so the entry stays on one line and "a\r\nb" ends up with
  // two spaces between the letters.
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  AppLog::Write(LogLevel::Warning, line);
}

void CompositionRoot::ThrowIfDisposed() const {
  // A plain flag read without a lock, which holds only because no request may run while Dispose
  // does.
  if (disposed_) throw InvalidOperationError("The composition root is disposed.");
}

std::shared_ptr<NodeRegistry> CompositionRoot::Registry() const {
  ThrowIfDisposed();
  return registry_;
}

// The same object as Registry, seen through its read-only interface, so both always agree on the
// node types.
std::shared_ptr<const INodeDefinitionProvider> CompositionRoot::DefinitionProvider() const {
  ThrowIfDisposed();
  return registry_;
}

std::shared_ptr<IProcessRunner> CompositionRoot::ProcessRunner() const {
  ThrowIfDisposed();
  return processRunner_;
}

std::shared_ptr<ChildGroups> CompositionRoot::ChildProcesses() const {
  ThrowIfDisposed();
  return childGroups_;
}

std::shared_ptr<IFileSystem> CompositionRoot::FileSystem() const {
  ThrowIfDisposed();
  return fileSystem_;
}

std::shared_ptr<IHttpClient> CompositionRoot::HttpClient() const {
  ThrowIfDisposed();
  return httpClient_;
}

std::shared_ptr<ILlmClient> CompositionRoot::LlmClient() const {
  ThrowIfDisposed();
  return llmClient_;
}

std::shared_ptr<IPlatformSecretStore> CompositionRoot::SecretStore() const {
  ThrowIfDisposed();
  return secretStore_;
}

std::shared_ptr<ICredentialStore> CompositionRoot::Credentials() const {
  ThrowIfDisposed();
  return credentials_;
}

std::shared_ptr<IProcessHost> CompositionRoot::ProcessHost() const {
  ThrowIfDisposed();
  return processHost_;
}

std::shared_ptr<automation::IAutomationRunner> CompositionRoot::AutomationRunner() const {
  ThrowIfDisposed();
  return automationRunner_;
}

std::shared_ptr<const IClock> CompositionRoot::Clock() const {
  ThrowIfDisposed();
  // The clock is not a member of the root, so Dispose has nothing to release for it.
  return SystemClock::Instance();
}

WorkerPool& CompositionRoot::Pool() {
  ThrowIfDisposed();
  // The root stays the owner; the reference is valid only until Dispose destroys the pool.
  return *pool_;
}

std::shared_ptr<IUiDispatcher> CompositionRoot::UiDispatcher() const {
  ThrowIfDisposed();
  return uiDispatcher_;
}

std::shared_ptr<IGraphExecutor> CompositionRoot::CreateGraphExecutor() {
  ThrowIfDisposed();
  return std::make_shared<GraphExecutor>(registry_, *pool_);
}

std::shared_ptr<DebugController> CompositionRoot::CreateDebugController() {
  ThrowIfDisposed();
  return std::make_shared<DebugController>(registry_);
}

EditorParts CompositionRoot::NewEditorParts(std::shared_ptr<GraphModel> graph) {
  // Needs no disposed check of its own, since Registry makes it. Separate statements keep the
  // order of the requests fixed.
  EditorParts parts;
  parts.Graph = std::move(graph);
  parts.Registry = Registry();
  parts.Executor = CreateGraphExecutor();
  parts.Debugger = CreateDebugController();
  parts.Definitions = DefinitionProvider();
  return parts;
}

std::shared_ptr<SecretsSettingsViewModel> CompositionRoot::CreateSecretsSettings() {
  ThrowIfDisposed();
  return std::make_shared<SecretsSettingsViewModel>(secretStore_, /*canManageSecrets=*/true, *uiDispatcher_, *pool_);
}

std::shared_ptr<SettingsViewModel> CompositionRoot::CreateSettings() {
  return std::make_shared<SettingsViewModel>(CreateSecretsSettings());
}

// The pattern of the singles below: the disposed check runs on each request, the factory only on
// the first one, and the ledger is passed along so that Dispose can release the instance in its
// turn.
std::shared_ptr<ProjectManifestSerializer> CompositionRoot::ManifestSerializer() {
  ThrowIfDisposed();
  return manifestSerializer_.Get(ledger_, [] { return std::make_shared<ProjectManifestSerializer>(); });
}

std::shared_ptr<GraphSerializer> CompositionRoot::Serializer() {
  ThrowIfDisposed();
  return serializer_.Get(ledger_, [] { return std::make_shared<GraphSerializer>(); });
}

std::shared_ptr<GraphFlowFileCodec> CompositionRoot::FlowFileCodec() {
  ThrowIfDisposed();
  return flowFileCodec_.Get(ledger_, [this] { return std::make_shared<GraphFlowFileCodec>(Serializer(), registry_); });
}

std::shared_ptr<ProjectScaffold> CompositionRoot::Scaffold() {
  ThrowIfDisposed();
  return scaffold_.Get(ledger_, [this] {
    // Requested in separate statements because C++ leaves the evaluation order of function
    // arguments open; as arguments, the two could be created in either order.
    auto manifestSerializer = ManifestSerializer();
    auto flowCodec = FlowFileCodec();
    return std::make_shared<ProjectScaffold>(std::move(manifestSerializer), std::move(flowCodec), fileSystem_);
  });
}

std::vector<std::shared_ptr<const IProjectArtifactProvider>> CompositionRoot::ArtifactProviders() {
  ThrowIfDisposed();
  // A braced list is evaluated from left to right, so on the first call the providers are created
  // in the order listed. The vector is new on each call, the providers in it are not.
  return {
      flowProvider_.Get(ledger_,
                        [this] { return std::make_shared<FlowProjectArtifactProvider>(fileSystem_, FlowFileCodec()); }),
      deploymentProvider_.Get(ledger_, [this] { return std::make_shared<OpaqueDeploymentArtifactProvider>(fileSystem_); }),
      scriptsProvider_.Get(ledger_, [this] { return DirectoryProjectArtifactProvider::Scripts(fileSystem_); }),
      inputsProvider_.Get(ledger_, [this] { return DirectoryProjectArtifactProvider::Inputs(fileSystem_); }),
  };
}

std::shared_ptr<ProjectScanner> CompositionRoot::Scanner() {
  ThrowIfDisposed();
  return scanner_.Get(ledger_, [this] {
    auto manifestSerializer = ManifestSerializer();
    auto providers = ArtifactProviders();
    return std::make_shared<ProjectScanner>(fileSystem_, std::move(manifestSerializer), std::move(providers));
  });
}

std::shared_ptr<ProjectOperations> CompositionRoot::Operations() {
  ThrowIfDisposed();
  return operations_.Get(ledger_, [this] {
    auto scanner = Scanner();
    // Scanner has already created the manifest serializer and, through the flow provider, the flow
    // codec; Scaffold reuses both.
    auto scaffold = Scaffold();
    return std::make_shared<ProjectOperations>(fileSystem_, std::move(scanner), std::move(scaffold));
  });
}

std::shared_ptr<IFlowFileService> CompositionRoot::FlowFiles() {
  ThrowIfDisposed();
  return flowFiles_.Get(ledger_, [this] { return std::make_shared<FlowFileService>(Serializer()); });
}

std::shared_ptr<FlowSourceCodec> CompositionRoot::SourceCodec() {
  ThrowIfDisposed();
  return sourceCodec_.Get(ledger_, [this] { return std::make_shared<FlowSourceCodec>(Serializer(), registry_); });
}

std::shared_ptr<ProjectExplorerViewModel> CompositionRoot::ProjectExplorer() {
  ThrowIfDisposed();
  return projectExplorer_.Get(
      ledger_, [this] { return std::make_shared<ProjectExplorerViewModel>(Scanner(), *uiDispatcher_, *pool_); });
}

std::shared_ptr<IUpdateChecker> CompositionRoot::UpdateChecker() {
  ThrowIfDisposed();
  return updateChecker_.Get(ledger_, [] {
    // After an update is applied, exit only ends the event loop. Main then gets code 0 back from
    // exec, and the log is still flushed and the root disposed of.
    return std::shared_ptr<IUpdateChecker>(std::make_shared<UpdateFeedChecker>(
        UpdateFeedChecker::CreateDefaultManager(), [] { QCoreApplication::exit(0); }));
  });
}

std::shared_ptr<UpdateService> CompositionRoot::Updates() {
  ThrowIfDisposed();
  return updates_.Get(ledger_, [this] {
    return std::make_shared<UpdateService>(UpdateChecker(),
                                           [this](UpdateService::Answer answer) { AskToCloseForUpdate(answer); });
  });
}

void CompositionRoot::AskToCloseForUpdate(UpdateService::Answer answer) {
  // Unsaved flows are offered for saving and runs stopped first; only a yes lets the update end the process.
  Shell()->TryCloseAsync(std::move(answer));
}

std::shared_ptr<ShellViewModel> CompositionRoot::Shell() {
  ThrowIfDisposed();
  // On a fresh root the objects are constructed in this order: editor factory, graph serializer,
  // flow files, source codec, manifest serializer, flow codec, the four artifact providers,
  // scanner, explorer, scaffold, update checker, update service and last the shell. Moving a line
  // below changes that order, and with it the order of release.
  return shell_.Get(ledger_, [this] {
    ShellServices services;
    EditorFactory editors = Editors();
    services.Editors = [editors](std::shared_ptr<GraphModel> graph) -> std::shared_ptr<IFlowDocumentEditor> {
      // Passes a copy of the pointer because the next statement still needs the graph; the view
      // model and the document editor work on the same one.
      auto owned = editors(graph);
      return std::make_shared<FlowDocumentEditor>(std::move(graph), std::move(owned));
    };
    services.Registry = registry_;
    services.Files = FlowFiles();
    services.Codec = SourceCodec();
    services.Clock = Clock();
    // A factory, not an instance, so each opening gets new view models. The explicit return type
    // converts the result to the base pointer that the shell's field expects.
    services.Settings = [this]() -> std::shared_ptr<ObservableObject> { return CreateSettings(); };
    services.Variables = [](IFlowDocumentEditor& editor) { return std::make_shared<ProjectConfigViewModel>(editor); };
    services.Explorer = ProjectExplorer();
    services.Scaffold = Scaffold();
    services.Updates = Updates();
    return std::make_shared<ShellViewModel>(std::move(services), *uiDispatcher_, *pool_);
  });
}

EditorFactory CompositionRoot::Editors() {
  ThrowIfDisposed();
  const std::shared_ptr<EditorFactory> factory = editors_.Get(ledger_, [this] {
    // Captures the root by pointer, so copies of the factory must not be called once the root is
    // destroyed. After Dispose alone, a call throws in NewEditorParts.
    return std::make_shared<EditorFactory>([this](std::shared_ptr<GraphModel> graph) {
      EditorParts parts = NewEditorParts(std::move(graph));
      auto made = std::make_shared<editor::GraphEditorViewModel>(
          std::move(parts.Graph), std::move(parts.Registry), std::move(parts.Executor), std::move(parts.Debugger),
          std::move(parts.Definitions), /*scheduler=*/nullptr, *uiDispatcher_, *pool_);
      // The disposer holds its own reference, so the editor still exists when Dispose is called on
      // it, even if the other references are gone.
      return editor::Owned<std::shared_ptr<editor::GraphEditorViewModel>>(made, [made] { made->Dispose(); });
    });
  });
  // Hands out a copy of the function; the single keeps its own.
  return *factory;
}

// Has no disposed check, so it does not throw after Dispose.
std::vector<std::string> CompositionRoot::CreatedInstances() const { return ledger_.Names(); }

void CompositionRoot::Dispose() {
  if (disposed_) return;
  // Set before anything is released: a second call, such as the destructor's after an explicit
  // Dispose, returns at once, and a request made during the release throws instead of creating
  // something new.
  disposed_ = true;
  ledger_.ReleaseAll();
  // For the shared pointers a reset drops only the root's reference; an object held elsewhere
  // lives on, as the child record does while Main's signal handlers hold it.
  automationRunner_.reset();
  executableResolver_.reset();
  processHost_.reset();
  credentials_.reset();
  secretStore_.reset();
  registry_.reset();
  llmClient_.reset();
  httpClient_.reset();
  fileSystem_.reset();
  processRunner_.reset();
  childGroups_.reset();
  // The pool has no other owner, so it is destroyed right here, while the dispatcher its threads
  // may post to is still held.
  pool_.reset();
  uiDispatcher_.reset();
}

}  // namespace quorb
