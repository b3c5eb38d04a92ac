// The composition root: the registry it fills, lifetimes, the editor factory, providers, warnings, disposal.
#include "app/shell/CompositionRoot.h"

#include "app/shell/AppLog.h"
#include "core/common/Error.h"
#include "core/project/ProjectTestKit.h"
#include "mvvm/QtTestSupport.h"
#include "secrets/NoSecretStore.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <set>
#include <sstream>
#include <thread>

namespace quorb {
namespace {

using testing::TempFolder;
using testing::WriteFile;

// A root whose secret store never reaches the desktop's secret service; the warning callback stays the real one.
CompositionRoot::Options OfflineSecrets(SecretStoreWarning* handedOver = nullptr) {
  CompositionRoot::Options options;
  // The store factory is where the root hands over its warning callback. A test that passes
  // handedOver gets that callback moved out to it and can raise warnings itself; with the null
  // default the callback is dropped. The lambda keeps the raw pointer, so its target must still
  // exist when the factory runs.
  options.CreateSecretStore = [handedOver](SecretStoreWarning warn) -> std::shared_ptr<IPlatformSecretStore> {
    if (handedOver) *handedOver = std::move(warn);
    return std::make_shared<NoSecretStore>();
  };
  return options;
}

TEST(CompositionRoot, BuildingFillsTheRegistryAndResolvesNothingElse) {
  CompositionRoot root(OfflineSecrets());
  // Checked before the accessors below are used, because requests such as Operations() add names
  // to this list.
  EXPECT_TRUE(root.CreatedInstances().empty());
  const std::vector<NodeDefinition> types = root.Registry()->AvailableNodes();
  // An ASSERT, because front() and back() on an empty list are undefined. A node type added to the
  // registry changes this count, and perhaps the first or last id too.
  ASSERT_EQ(types.size(), 34u);
  EXPECT_EQ(types.front().TypeId(), "input.manual");
  EXPECT_EQ(types.back().TypeId(), "ui.automate");
  EXPECT_EQ(root.DefinitionProvider().get(), root.Registry().get());
  // The building thread is the UI thread the view models post to.
  EXPECT_TRUE(root.UiDispatcher()->IsUiThread());
  // Starts as true, so the expectation fails unless the other thread really wrote false. Joining
  // the temporary thread makes that write visible before it is read.
  bool elsewhere = true;
  std::jthread([&] { elsewhere = root.UiDispatcher()->IsUiThread(); }).join();
  EXPECT_FALSE(elsewhere);
}

TEST(CompositionRoot, TheRealDesktopSecretStoreIsBuiltWithoutCallingTheService) {
  // Default options, unlike the other tests, so the root chooses the store itself. Only the
  // existence of both objects is checked; no secret is read or written.
  CompositionRoot root;
  EXPECT_NE(root.SecretStore(), nullptr);
  EXPECT_NE(root.Credentials(), nullptr);
}

TEST(CompositionRoot, TwoEditorsShareTheRegistryButNeitherExecutorNorDebugController) {
  CompositionRoot root(OfflineSecrets());
  const auto graph = std::make_shared<GraphModel>(root.Registry());
  EditorParts first = root.NewEditorParts(graph);
  EditorParts second = root.NewEditorParts(std::make_shared<GraphModel>(root.Registry()));
  EXPECT_EQ(first.Graph, graph);
  EXPECT_EQ(first.Registry, second.Registry);
  EXPECT_EQ(first.Registry, root.Registry());
  EXPECT_EQ(first.Definitions.get(), root.Registry().get());
  // Inequality alone would also hold if one side were null, so the first editor's parts must exist
  // before they are compared with the second's.
  ASSERT_NE(first.Executor, nullptr);
  ASSERT_NE(first.Debugger, nullptr);
  EXPECT_NE(first.Executor, second.Executor);
  EXPECT_NE(first.Debugger, second.Debugger);
}

TEST(CompositionRoot, TheEditorFactoryBuildsAnEditorPerGraphThatItsOwnedDisposes) {
  testing::EnsureQtApp();
  CompositionRoot root(OfflineSecrets());
  const EditorFactory editors = root.Editors();
  const auto graph = std::make_shared<GraphModel>(root.Registry());
  auto first = editors(graph);
  // The second editor comes from a freshly requested factory and the first from a kept one, so
  // separate requests to Editors() are covered as well.
  auto second = root.Editors()(std::make_shared<GraphModel>(root.Registry()));
  ASSERT_NE(first.Value, nullptr);
  EXPECT_NE(first.Value, second.Value);
  EXPECT_EQ(&first.Value->Graph(), graph.get());
  EXPECT_TRUE(first.HasDisposer());
  // Both editors are disposed while the root is still alive, and work they may have left pending
  // is pumped before the root leaves scope.
  first.Dispose();
  second.Dispose();
  testing::PumpPending();
}

TEST(CompositionRoot, ViewModelsAndFileServicesComeFromTheRoot) {
  testing::EnsureQtApp();
  CompositionRoot root(OfflineSecrets());
  // Two requests in one expression must yield the same pointer, so the root keeps the instance
  // rather than building one per call.
  EXPECT_EQ(root.ProjectExplorer(), root.ProjectExplorer());
  EXPECT_EQ(root.FlowFiles(), root.FlowFiles());
  EXPECT_EQ(root.SourceCodec(), root.SourceCodec());
  // The secrets page is new for every request.
  EXPECT_NE(root.CreateSecretsSettings(), root.CreateSecretsSettings());
  testing::PumpPending();
}

TEST(CompositionRoot, ArtifactProvidersComeInTheirFixedOrderAsSingles) {
  CompositionRoot root(OfflineSecrets());
  const auto providers = root.ArtifactProviders();
  std::vector<std::pair<std::string, std::int32_t>> kinds;
  for (const auto& provider : providers) kinds.emplace_back(provider->KindId(), provider->Order());
  EXPECT_EQ(kinds, (std::vector<std::pair<std::string, std::int32_t>>{
                       {"flow", 100}, {"deployment", 200}, {"script", 300}, {"input", 400}}));
  // Compares the elements as pointers: a repeated request must return the same providers in the
  // same order, not equal copies.
  EXPECT_EQ(root.ArtifactProviders(), providers);
}

TEST(CompositionRoot, TheScannerSeesAScaffoldedProjectThroughEveryProvider) {
  CompositionRoot root(OfflineSecrets());
  TempFolder folder;
  // The scaffold supplies the flow that the scan later lists as main. The files written next fill
  // the script and input sections, while deployment gets none and must still appear as an empty
  // section.
  root.Scaffold()->CreateProjectAsync(folder.Path(), "Demo", {});
  // The upper-case extension must still count as a script, whereas notes.json in the same folder
  // must not be listed.
  WriteFile(folder / "scripts/build.YML", "steps: []\n");
  WriteFile(folder / "scripts/notes.json", "{}\n");
  WriteFile(folder / "inputs/data.txt", "42\n");
  const ProjectSnapshot snapshot = root.Operations()->Scanner().ScanAsync(folder.Path(), {});
  std::vector<std::string> sections;
  for (const ProjectSection& section : snapshot.Sections) {
    std::string names;
    // Each name is preceded by a space, so a section with one artifact reads "flow: main" and an
    // empty one stays "deployment:".
    for (const ProjectArtifact& artifact : section.Artifacts) names += " " + artifact.Name;
    sections.push_back(section.KindId + ":" + names);
  }
  EXPECT_EQ(sections, (std::vector<std::string>{"flow: main", "deployment:", "script: build.YML", "input: data.txt"}));
  EXPECT_EQ(root.Operations()->Scanner().ScanAsync(folder.Path(), {}).Sections.size(), 4u);
  EXPECT_EQ(root.Operations(), root.Operations());
}

TEST(CompositionRoot, ConcurrentFirstRequestsGetOneInstance) {
  CompositionRoot root(OfflineSecrets());
  // All eight slots exist before a thread starts. Each thread writes only its own element and the
  // vector never grows, so no lock is needed.
  std::vector<std::shared_ptr<ProjectOperations>> seen(8);
  {
    // Leaving the inner block destroys the threads, which joins them; the results may be read only
    // after that.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      threads.emplace_back([&root, &seen, i] { seen[i] = root.Operations(); });
    }
  }
  for (const auto& operations : seen) EXPECT_EQ(operations, seen.front());
  const std::vector<std::string> created = root.CreatedInstances();
  // A set drops repeated names, so equal sizes mean that no instance was recorded twice despite
  // the eight competing requests.
  EXPECT_EQ(std::set<std::string>(created.begin(), created.end()).size(), created.size());
}

TEST(CompositionRoot, SinglesAreCreatedDependenciesFirstAndDisposalRefusesLaterRequests) {
  CompositionRoot root(OfflineSecrets());
  // This one request pulls in the whole chain. The list shows each single after those it needs,
  // with ProjectOperations last.
  root.Operations();
  EXPECT_EQ(root.CreatedInstances(),
            (std::vector<std::string>{"ProjectManifestSerializer", "GraphSerializer", "GraphFlowFileCodec",
                                      "FlowProjectArtifactProvider", "OpaqueDeploymentArtifactProvider",
                                      "ScriptsArtifactProvider", "InputsArtifactProvider", "ProjectScanner",
                                      "ProjectScaffold", "ProjectOperations"}));
  // Held weakly so that the test itself does not keep the scanner alive; expired() after disposal
  // then shows that no owner is left.
  const std::weak_ptr<ProjectScanner> scanner = root.Scanner();
  // Taken before disposal and called after it: a factory that is already handed out must refuse as
  // well, not just the root's own accessors.
  const EditorFactory editors = root.Editors();
  root.Dispose();
  EXPECT_TRUE(root.CreatedInstances().empty());
  EXPECT_TRUE(scanner.expired());
  EXPECT_THROW(root.Scanner(), InvalidOperationError);
  EXPECT_THROW(root.Registry(), InvalidOperationError);
  EXPECT_THROW(editors(nullptr), InvalidOperationError);
  // Disposing a second time must pass without throwing.
  root.Dispose();
}

// Puts the standard process log back after a test that replaced it.
class SecretStoreWarningTest : public ::testing::Test {
protected:
  // Runs even when an ASSERT ends the test early. The log installed by the test writes to a stream
  // local to the loop, which no longer exists by now, so it must be replaced before anything else
  // logs.
  void TearDown() override { AppLog::InstallProcessLog(); }
};

TEST_F(SecretStoreWarningTest, AWarningOfTheStoreIsOneWarningLine) {
  struct Case {
    std::exception_ptr error;
    std::string message;
    std::string line;
  };
  const std::string overrun = "secret service call exceeded 5s; circuit opened";
  const Case cases[] = {
      // The store's own time-out error only repeats its message.
      {std::make_exception_ptr(SecretServiceTimeoutException(overrun)), overrun, overrun},
      {std::make_exception_ptr(LibSecretNativeException("libsecret lookup failed: no\nservice")),
       "secret read failed; treating as unavailable",
       "secret read failed; treating as unavailable: libsecret lookup failed: no service"},
  };
  for (const Case& c : cases) {
    // Declared before the root so that it is destroyed after it, and anything logged while the
    // root goes away still has a stream to write to.
    std::ostringstream out;
    AppLog::InstallProcessLog({std::make_shared<spdlog::sinks::ostream_sink_mt>(out)});
    SecretStoreWarning warn;
    // Construction alone runs the store factory: warn is filled right afterwards, without any
    // request to the root.
    CompositionRoot root(OfflineSecrets(&warn));
    ASSERT_TRUE(warn);
    warn(c.error, c.message);
    const std::string text = out.str();
    ASSERT_GE(text.size(), 15u);
    // The first nine characters are not checked. The next six must be the level marker, so the
    // message starts at index 15 (9 + 6).
    EXPECT_EQ(text.substr(9, 6), " WRN] ");
    // The second case shows both rules: the error's text is appended after a colon, and its line
    // break becomes a space ("no\nservice" gives "no service"), so the only line break is the
    // final one.
    EXPECT_EQ(text.substr(15), c.line + "\n");
  }
}

}  // namespace
}  // namespace quorb
