// The registration of the built-in node types: order, titles, classifications and missing services.
#include "nodes/registration/BuiltinNodes.h"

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

// Registers the built-in nodes into a fresh registry and compares what the registry then lists,
// position by position, with a table. Services() supplies a complete set of services, and a test
// that wants a gap resets members of its own copy before calling RegisterBuiltinNodes. Six of the
// services are required, and losing one must throw and leave the registry empty. The process host
// and the automation runner may be null, and registration still reaches its last type.
BuiltinNodeServices Services() {
  // Kept in a local because it is used twice: as the ProcessRunner member and inside the
  // automation runner. Resetting the member later therefore leaves the automation runner member
  // set.
  const auto runner = std::make_shared<SystemProcessRunner>();
  return BuiltinNodeServices{
      .ProcessRunner = runner,
      .Credentials = std::make_shared<CredentialStore>(std::make_shared<NoSecretStore>()),
      .HttpClient = std::make_shared<SystemHttpClient>(),
      .FileSystem = std::make_shared<SystemFileSystem>(),
      .LlmClient = std::make_shared<SystemLlmClient>(),
      .ProcessHost = std::make_shared<NotSupportedProcessHost>(),
      .ExecutableResolver = std::make_shared<PassThroughExecutableResolver>(),
      .AutomationRunner = std::make_shared<automation::ProcessAutomationRunner>(runner),
  };
}

TEST(BuiltinNodeRegistration, RegistersEveryTypeInPaletteOrder) {
  NodeRegistry registry;
  RegisterBuiltinNodes(registry, Services());
  // Row order is part of the expectation, since row i is compared with the i-th listed definition.
  // A new node type needs its row at the position where it is registered, not just at the end.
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
  // An ASSERT, because the loop below runs to the size of the registry's list and would read past
  // the table if that list were longer.
  ASSERT_EQ(available.size(), std::size(expected));
  for (std::size_t i = 0; i < available.size(); ++i) {
    EXPECT_EQ(available[i].TypeId(), expected[i].typeId) << i;
    EXPECT_EQ(available[i].Descriptor.DisplayName, expected[i].displayName) << expected[i].typeId;
    EXPECT_EQ(available[i].Descriptor.Category, expected[i].category) << expected[i].typeId;
  }
  EXPECT_EQ(registry.FlowEntryTypes(), (NodeRegistry::TypeIdSet{"flow.input"}));
  EXPECT_EQ(registry.FlowResultTypes(), (NodeRegistry::TypeIdSet{"flow.result"}));
  // The classifications overlap: flow.result is both a result type and a dynamic-input type, and
  // flow.input is both an entry type and a dynamic-output type.
  EXPECT_EQ(registry.DynamicInputTypes(),
            (NodeRegistry::TypeIdSet{"flow.result", "logic.coalesce", "merge.join", "text.format"}));
  EXPECT_EQ(registry.DynamicOutputTypes(), (NodeRegistry::TypeIdSet{"flow.input", "flow.split"}));
  // Each factory makes a fresh instance of its own type.
  const INodeFactory& factory = registry.Factory("flow.split");
  // Both temporaries live until the comparison is finished, so the second instance cannot reuse
  // the address of the first and look equal by accident.
  EXPECT_NE(factory.Create(), factory.Create());
  EXPECT_EQ(factory.Create()->Descriptor().TypeId, "flow.split");
}

TEST(BuiltinNodeRegistration, AMissingServiceRegistersNothing) {
  // The bound and the chain of ifs belong together: a seventh required service needs its own line
  // and a limit of 7.
  for (int missing = 0; missing < 6; ++missing) {
    // Built anew on each pass, so exactly one service is missing at a time.
    BuiltinNodeServices services = Services();
    if (missing == 0) services.ProcessRunner.reset();
    if (missing == 1) services.Credentials.reset();
    if (missing == 2) services.HttpClient.reset();
    if (missing == 3) services.FileSystem.reset();
    if (missing == 4) services.LlmClient.reset();
    if (missing == 5) services.ExecutableResolver.reset();
    NodeRegistry registry;
    EXPECT_THROW(RegisterBuiltinNodes(registry, services), InvalidArgumentError) << missing;
    // Shows that a refused call leaves no partial palette behind.
    EXPECT_TRUE(registry.AvailableNodes().empty()) << missing;
  }
}

TEST(BuiltinNodeRegistration, AMissingHostOrAutomationRunnerFallsBackToTheUnavailableOnes) {
  BuiltinNodeServices services = Services();
  services.ProcessHost.reset();
  services.AutomationRunner.reset();
  NodeRegistry registry;
  RegisterBuiltinNodes(registry, services);
  // This is the last row of the palette table, so finding it at the back shows that registration
  // ran through to its end.
  EXPECT_EQ(registry.AvailableNodes().back().TypeId(), "ui.automate");
}

}  // namespace
}  // namespace quorb
