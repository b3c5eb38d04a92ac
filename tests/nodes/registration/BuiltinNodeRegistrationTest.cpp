// The registration of the built-in node types: order, titles, classifications and missing services.
#include "nodes/registration/BuiltinNodes.h"

#include "core/registry/NodeRegistry.h"
#include "infrastructure/http/SystemHttpClient.h"
#include "infrastructure/process/SystemProcessRunner.h"
#include "secrets/CredentialStore.h"
#include "secrets/NoSecretStore.h"

#include <gtest/gtest.h>

namespace quorb {
namespace {

BuiltinNodeServices Services() {
  return BuiltinNodeServices{
      .ProcessRunner = std::make_shared<SystemProcessRunner>(),
      .Credentials = std::make_shared<CredentialStore>(std::make_shared<NoSecretStore>()),
      .HttpClient = std::make_shared<SystemHttpClient>(),
  };
}

TEST(BuiltinNodeRegistration, RegistersEveryTypeInPaletteOrder) {
  NodeRegistry registry;
  RegisterBuiltinNodes(registry, Services());
  const struct {
    const char* typeId;
    const char* displayName;
    const char* category;
  } expected[] = {
      {"input.manual", "Manual Input", "Input"},   {"input.value", "Value", "Input"},
      {"flow.input", "Flow Input", "Input"},       {"flow.result", "Flow Result", "Output"},
      {"text.concat", "Concatenate Text", "Text"}, {"text.format", "Format Text", "Text"},
      {"output.preview", "Preview", "Output"},     {"shell.run", "Run Shell Command", "Shell"},
      {"flow.run", "Run Subflow", "Subflows"},
      {"script.run", "Run Script", "Script"},      {"http.request", "HTTP Request", "Http"},
      {"api.query", "API Query", "Http"},          {"json.text", "JSON to Text", "Json"},
      {"control.loop", "Loop", "Logic"},           {"control.if", "If", "Logic"},
      {"control.gate", "Gate", "Logic"},           {"delay", "Delay", "Triggers"},
      {"merge.join", "Merge", "Logic"},            {"logic.coalesce", "Coalesce", "Logic"},
      {"logic.assert", "Assert", "Logic"},         {"flow.split", "Split", "Logic"},
  };
  const std::vector<NodeDefinition> available = registry.AvailableNodes();
  ASSERT_EQ(available.size(), std::size(expected));
  for (std::size_t i = 0; i < available.size(); ++i) {
    EXPECT_EQ(available[i].TypeId(), expected[i].typeId) << i;
    EXPECT_EQ(available[i].Descriptor.DisplayName, expected[i].displayName) << expected[i].typeId;
    EXPECT_EQ(available[i].Descriptor.Category, expected[i].category) << expected[i].typeId;
  }
  EXPECT_EQ(registry.FlowEntryTypes(), (NodeRegistry::TypeIdSet{"flow.input"}));
  EXPECT_EQ(registry.FlowResultTypes(), (NodeRegistry::TypeIdSet{"flow.result"}));
  EXPECT_EQ(registry.DynamicInputTypes(),
            (NodeRegistry::TypeIdSet{"flow.result", "logic.coalesce", "merge.join", "text.format"}));
  EXPECT_EQ(registry.DynamicOutputTypes(), (NodeRegistry::TypeIdSet{"flow.input", "flow.split"}));
  // Each factory makes a fresh instance of its own type.
  const INodeFactory& factory = registry.Factory("flow.split");
  EXPECT_NE(factory.Create(), factory.Create());
  EXPECT_EQ(factory.Create()->Descriptor().TypeId, "flow.split");
}

TEST(BuiltinNodeRegistration, AMissingServiceRegistersNothing) {
  for (int missing = 0; missing < 3; ++missing) {
    BuiltinNodeServices services = Services();
    if (missing == 0) services.ProcessRunner.reset();
    if (missing == 1) services.Credentials.reset();
    if (missing == 2) services.HttpClient.reset();
    NodeRegistry registry;
    EXPECT_THROW(RegisterBuiltinNodes(registry, services), InvalidArgumentError) << missing;
    EXPECT_TRUE(registry.AvailableNodes().empty()) << missing;
  }
}

}  // namespace
}  // namespace quorb
