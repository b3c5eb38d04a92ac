// The registration of the built-in node types: order, titles, classifications, repeats and missing services.
#include "nodes/registration/NodeRegistration.h"

#include "core/registry/NodeRegistry.h"
#include "infrastructure/automation/ProcessAutomationRunner.h"
#include "infrastructure/filesystem/SystemFileSystem.h"
#include "infrastructure/http/SystemHttpClient.h"
#include "infrastructure/llm/SystemLlmClient.h"
#include "infrastructure/process/SystemProcessRunner.h"
#include "nodes/scopes/ProcessHosts.h"
#include "secrets/CredentialStore.h"
#include "secrets/NoSecretStore.h"

#include <gtest/gtest.h>

namespace quorb {
namespace {

// The services a composition root hands over; each member may be cleared to test what happens without it.
struct Services {
  // The default initializers give a complete set, so a test only spells out what it takes away.
  std::shared_ptr<IProcessRunner> processRunner = std::make_shared<SystemProcessRunner>();
  std::shared_ptr<IFileSystem> fileSystem = std::make_shared<SystemFileSystem>();
  std::shared_ptr<IHttpClient> httpClient = std::make_shared<SystemHttpClient>();
  std::shared_ptr<ICredentialStore> credentials = std::make_shared<CredentialStore>(std::make_shared<NoSecretStore>());
  std::shared_ptr<ILlmClient> llmClient = std::make_shared<SystemLlmClient>();
  std::shared_ptr<IProcessHost> processHost = std::make_shared<NotSupportedProcessHost>();
  std::shared_ptr<IExecutableResolver> executableResolver = std::make_shared<PassThroughExecutableResolver>();
  // Must stay declared after processRunner, because members are initialized in declaration order
  // and this initializer reads it. It gets its runner at construction, so a test that later resets
  // processRunner still passes a non-null automation runner.
  std::shared_ptr<automation::IAutomationRunner> automationRunner =
      std::make_shared<automation::ProcessAutomationRunner>(processRunner);

  // Const, and it passes the members as they are at that moment. One object can thus be registered
  // twice, and a member cleared beforehand arrives as null.
  void RegisterInto(INodeRegistry& registry) const {
    NodeRegistration::RegisterBuiltIns(registry, processRunner, fileSystem, httpClient, credentials, llmClient,
                                       processHost, executableResolver, automationRunner);
  }
};

// Keeps the order in which the registry lists its definitions, so comparing two results checks
// order as well as membership.
std::vector<std::string> TypeIds(const NodeRegistry& registry) {
  std::vector<std::string> ids;
  for (const NodeDefinition& definition : registry.AvailableNodes()) ids.push_back(definition.TypeId());
  return ids;
}

TEST(NodeRegistration, RegistersEveryTypeInPaletteOrder) {
  NodeRegistry registry;
  Services().RegisterInto(registry);
  // Row i is compared with the i-th listed definition, so moving a registration means moving its
  // row too.
  const struct {
    const char* typeId;
    const char* displayName;
    const char* category;
  } expected[] = {
      {"input.manual", "Manual Input", "Input"},   {"input.value", "Value", "Input"},
      {"flow.input", "Flow Input", "Input"},       {"flow.result", "Flow Result", "Output"},
      {"text.concat", "Concatenate Text", "Text"}, {"text.format", "Format Text", "Text"},
      {"output.preview", "Preview", "Output"},     {"shell.run", "Run Shell Command", "Shell"},
      {"container.run", "Run Container Flow", "Subflows"},
      {"flow.run", "Run Subflow", "Subflows"},     {"git.op", "Git Op", "Git"},
      {"git.remote", "Git Remote", "Git"},         {"script.run", "Run Script", "Script"},
      {"agent.cli", "Agent CLI", "Agent"},         {"file.read", "Read File", "File"},
      {"file.write", "Write File", "File"},        {"http.request", "HTTP Request", "Http"},
      {"api.query", "API Query", "Http"},          {"json.text", "JSON to Text", "Json"},
      {"ai.llm", "LLM", "Ai"},                     {"ai.llm.custom", "Custom LLM", "Ai"},
      {"control.loop", "Loop", "Logic"},           {"control.if", "If", "Logic"},
      {"control.gate", "Gate", "Logic"},           {"delay", "Delay", "Triggers"},
      {"merge.join", "Merge", "Logic"},            {"logic.coalesce", "Coalesce", "Logic"},
      {"logic.assert", "Assert", "Logic"},         {"flow.split", "Split", "Logic"},
      {"process.start", "Start Process (scope)", "Scopes"},
      {"process.kill", "End Process (scope)", "Scopes"},
      {"container.service.start", "Start Service Container (scope)", "Containers"},
      {"container.service.stop", "End Service Container (scope)", "Containers"},
      {"ui.automate", "UI Automate", "Automation"},
  };
  const std::vector<NodeDefinition> available = registry.AvailableNodes();
  // Stops the test on a length mismatch, because the loop indexes the table by the registry's
  // count.
  ASSERT_EQ(available.size(), std::size(expected));
  for (std::size_t i = 0; i < available.size(); ++i) {
    // Labelled with the index, since the type id is the value in doubt here. The two checks below
    // can name the row by its expected id.
    EXPECT_EQ(available[i].TypeId(), expected[i].typeId) << i;
    EXPECT_EQ(available[i].Descriptor.DisplayName, expected[i].displayName) << expected[i].typeId;
    EXPECT_EQ(available[i].Descriptor.Category, expected[i].category) << expected[i].typeId;
  }
  EXPECT_EQ(registry.FlowEntryTypes(), (NodeRegistry::TypeIdSet{"flow.input"}));
  EXPECT_EQ(registry.FlowResultTypes(), (NodeRegistry::TypeIdSet{"flow.result"}));
  EXPECT_EQ(registry.DynamicInputTypes(),
            (NodeRegistry::TypeIdSet{"flow.result", "logic.coalesce", "merge.join", "text.format"}));
  // Kept apart from the dynamic inputs above: no type id appears in both sets.
  EXPECT_EQ(registry.DynamicOutputTypes(), (NodeRegistry::TypeIdSet{"flow.input", "flow.split"}));
  // Each factory makes a fresh instance of its own type.
  const INodeFactory& factory = registry.Factory("flow.split");
  // The two instances exist at the same time during the comparison, so different addresses do mean
  // different objects.
  EXPECT_NE(factory.Create(), factory.Create());
  EXPECT_EQ(factory.Create()->Descriptor().TypeId, "flow.split");
}

// The same services are used for both calls, so the only thing that changes is that the ids are
// already taken. The error names input.manual, the first row of the palette, which shows that the
// second call stops at once.
TEST(NodeRegistration, ASecondCallFailsAtTheFirstTypeAndAddsNothing) {
  NodeRegistry registry;
  const Services services;
  services.RegisterInto(registry);
  const std::vector<std::string> before = TypeIds(registry);
  try {
    services.RegisterInto(registry);
    // Returns from the test, so the comparison after the try block is only reached once the
    // expected exception has been caught.
    FAIL() << "a second registration was accepted";
  } catch (const InvalidArgumentError& e) {
    EXPECT_STREQ(e.what(), "A node with typeId 'input.manual' is already registered.");
  }
  // Equal lists mean the failed call neither added, removed nor reordered a type.
  EXPECT_EQ(TypeIds(registry), before);
}

TEST(NodeRegistration, AMissingRequiredServiceRegistersNothing) {
  const struct {
    const char* message;
    // A plain function pointer is enough because the lambdas capture nothing and get the services
    // to change as their argument.
    void (*clear)(Services&);
  } cases[] = {
      {"The built-in nodes need a process runner.", [](Services& s) { s.processRunner.reset(); }},
      {"The built-in nodes need a file system.", [](Services& s) { s.fileSystem.reset(); }},
      {"The built-in nodes need an HTTP client.", [](Services& s) { s.httpClient.reset(); }},
      {"The built-in nodes need a credential store.", [](Services& s) { s.credentials.reset(); }},
      {"The built-in nodes need a language-model client.", [](Services& s) { s.llmClient.reset(); }},
  };
  for (const auto& c : cases) {
    // A new set for each case, so that the service cleared in one case is present again in the
    // next.
    Services services;
    c.clear(services);
    NodeRegistry registry;
    try {
      services.RegisterInto(registry);
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "accepted without a service: " << c.message;
    } catch (const InvalidArgumentError& e) {
      // The exact text ties each cleared member to its own message. A check that tested the wrong
      // service would throw the same exception type but fail here.
      EXPECT_STREQ(e.what(), c.message);
    }
    // Placed after the try block so that it is checked whether or not the call threw.
    EXPECT_TRUE(registry.AvailableNodes().empty()) << c.message;
  }
}

// All three optional services are cleared at once. Here a null executable resolver is accepted
// too, next to the host and the automation runner.
TEST(NodeRegistration, WithoutHostResolverOrAutomationRunnerTheFallbacksComplete) {
  Services services;
  services.processHost.reset();
  services.executableResolver.reset();
  services.automationRunner.reset();
  NodeRegistry registry;
  services.RegisterInto(registry);
  const std::vector<std::string> ids = TypeIds(registry);
  // 34 is the number of rows in the palette table above and has to change with it. The ASSERT also
  // protects front() and back(), which must not be called on an empty vector.
  ASSERT_EQ(ids.size(), 34u);
  EXPECT_EQ(ids.front(), "input.manual");
  EXPECT_EQ(ids.back(), "ui.automate");
  // Only creates the nodes and does not run them: the point is that the factories can build their
  // nodes when these services were passed as null.
  EXPECT_NE(registry.Factory("process.start").Create(), nullptr);
  EXPECT_NE(registry.Factory("ui.automate").Create(), nullptr);
}

}  // namespace
}  // namespace quorb
