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

// The one place where node factories are built and the platform services reach the nodes. The desktop's
// composition root and the headless runner both call it, so the two always know the same node types.
class NodeRegistration {
public:
  NodeRegistration() = delete;

  // Registers the 34 built-in node types in their fixed order: input.manual, input.value, flow.input,
  // flow.result, text.concat, text.format, output.preview, shell.run, container.run, flow.run, git.op,
  // git.remote, script.run, agent.cli, file.read, file.write, http.request, api.query, json.text, ai.llm,
  // ai.llm.custom, control.loop, control.if, control.gate, delay, merge.join, logic.coalesce, logic.assert,
  // flow.split, process.start, process.kill, container.service.start, container.service.stop, ui.automate.
  // Each factory keeps the services it is given. The last three may be null: process.start then gets the
  // shared UnavailableProcessHost and a new PassThroughExecutableResolver, ui.automate the shared
  // UnavailableAutomationRunner. Throws InvalidArgumentError, before registering anything, when one of the
  // first six services is null; otherwise whatever `registry` throws (a second call on the same registry
  // fails at input.manual with "A node with typeId 'input.manual' is already registered." and adds nothing).
  // Called once, on the start-up thread.
  static void RegisterBuiltIns(INodeRegistry& registry, std::shared_ptr<IProcessRunner> processRunner,
                               std::shared_ptr<IFileSystem> fileSystem, std::shared_ptr<IHttpClient> httpClient,
                               std::shared_ptr<ICredentialStore> credentials, std::shared_ptr<ILlmClient> llmClient,
                               std::shared_ptr<IProcessHost> processHost,
                               std::shared_ptr<IExecutableResolver> executableResolver,
                               std::shared_ptr<automation::IAutomationRunner> automationRunner);
};

}  // namespace quorb
