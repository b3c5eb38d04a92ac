// Registering every built-in node type, in the palette's order, with the services the types need.
#pragma once

#include "core/abstractions/ICredentialStore.h"
#include "core/abstractions/IExecutableResolver.h"
#include "core/abstractions/IFileSystem.h"
#include "core/abstractions/IHttpClient.h"
#include "core/abstractions/ILlmClient.h"
#include "core/abstractions/IProcessHost.h"
#include "core/abstractions/IProcessRunner.h"
#include "core/automation/IAutomationRunner.h"
#include "core/registry/INodeRegistry.h"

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
  std::shared_ptr<IExecutableResolver> ExecutableResolver;
  std::shared_ptr<automation::IAutomationRunner> AutomationRunner;  // none: the unavailable runner
};

// Registers the built-in node types in their fixed order: input.manual, input.value, flow.input, flow.result,
// text.concat, text.format, output.preview, shell.run, container.run, flow.run, git.op, git.remote, script.run, agent.cli,
// file.read, file.write, http.request, api.query, json.text, ai.llm, ai.llm.custom, control.loop, control.if,
// control.gate, delay, merge.join, logic.coalesce, logic.assert, flow.split, process.start, process.kill,
// container.service.start, container.service.stop, ui.automate.
// Throws InvalidArgumentError, before registering anything, when a service is missing; otherwise what
// `registry` throws. Called once, on the start-up thread.
void RegisterBuiltinNodes(INodeRegistry& registry, const BuiltinNodeServices& services);

}  // namespace quorb
