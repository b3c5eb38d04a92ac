// Test support for the flow editor: the built-in node registry.
#include "tests/editor/EditorTestSupport.h"

#include "infrastructure/automation/ProcessAutomationRunner.h"
#include "infrastructure/filesystem/SystemFileSystem.h"
#include "infrastructure/http/SystemHttpClient.h"
#include "infrastructure/llm/SystemLlmClient.h"
#include "infrastructure/process/SystemProcessRunner.h"
#include "nodes/registration/BuiltinNodes.h"
#include "nodes/scopes/ProcessHosts.h"
#include "secrets/CredentialStore.h"
#include "secrets/NoSecretStore.h"

namespace quorb::editor::testsupport {

// Builds a single node registry on the first call and gives every caller a shared pointer to that
// same object, so a type registered here is seen by all tests that use it. The function-local
// static runs its initializer once even when first calls race.
std::shared_ptr<NodeRegistry> BuiltinRegistry() {
  static const std::shared_ptr<NodeRegistry> registry = [] {
    auto made = std::make_shared<NodeRegistry>();
    // Kept in a local because two services need the same instance: the node services take it
    // directly and the automation runner is built over it.
    const auto runner = std::make_shared<SystemProcessRunner>();
    RegisterBuiltinNodes(*made, BuiltinNodeServices{
                                    .ProcessRunner = runner,
                                    .Credentials = std::make_shared<CredentialStore>(std::make_shared<NoSecretStore>()),
                                    .HttpClient = std::make_shared<SystemHttpClient>(),
                                    .FileSystem = std::make_shared<SystemFileSystem>(),
                                    .LlmClient = std::make_shared<SystemLlmClient>(),
                                    .ProcessHost = std::make_shared<NotSupportedProcessHost>(),
                                    .ExecutableResolver = std::make_shared<PassThroughExecutableResolver>(),
                                    .AutomationRunner = std::make_shared<automation::ProcessAutomationRunner>(runner),
                                });
    // Returned only after registration, so no caller meets a half-filled registry; if registration
    // throws, the static stays unset and the next call tries again.
    return made;
  }();
  return registry;
}

}  // namespace quorb::editor::testsupport
