// The built-in node types' services as one record, for callers that build them field by field.
#pragma once

#include "nodes/registration/NodeRegistration.h"

#include <memory>

namespace quorb {

// The services built once by a composition root and shared by every node of the types that need them.
struct BuiltinNodeServices {
  std::shared_ptr<IProcessRunner> ProcessRunner;
  std::shared_ptr<ICredentialStore> Credentials;
  std::shared_ptr<IHttpClient> HttpClient;
  std::shared_ptr<IFileSystem> FileSystem;
  std::shared_ptr<ILlmClient> LlmClient;
  std::shared_ptr<IProcessHost> ProcessHost;  // none: process.start reports that no host is configured
  std::shared_ptr<IExecutableResolver> ExecutableResolver;  // none: names pass through unchanged
  std::shared_ptr<automation::IAutomationRunner> AutomationRunner;  // none: the unavailable runner
};

// NodeRegistration::RegisterBuiltIns over the record's services; throws as it does. Start-up thread.
inline void RegisterBuiltinNodes(INodeRegistry& registry, const BuiltinNodeServices& services) {
  NodeRegistration::RegisterBuiltIns(registry, services.ProcessRunner, services.FileSystem, services.HttpClient,
                                     services.Credentials, services.LlmClient, services.ProcessHost,
                                     services.ExecutableResolver, services.AutomationRunner);
}

}  // namespace quorb
