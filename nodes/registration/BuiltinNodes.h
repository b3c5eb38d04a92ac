// Registering every built-in node type, in the palette's order, with the services the types need.
#pragma once

#include "core/abstractions/ICredentialStore.h"
#include "core/abstractions/IHttpClient.h"
#include "core/abstractions/IProcessRunner.h"
#include "core/registry/INodeRegistry.h"

#include <memory>

namespace quorb {

// The services built once by a composition root and shared by every node of the types that need them.
struct BuiltinNodeServices {
  std::shared_ptr<IProcessRunner> ProcessRunner;
  std::shared_ptr<ICredentialStore> Credentials;
  std::shared_ptr<IHttpClient> HttpClient;
};

// Registers the built-in node types in their fixed order: input.manual, input.value, flow.input, flow.result,
// text.concat, text.format, output.preview, shell.run, flow.run, script.run, http.request, api.query, json.text,
// control.loop, control.if, control.gate, delay, merge.join, logic.coalesce, logic.assert, flow.split.
// Throws InvalidArgumentError, before registering anything, when a service is missing; otherwise what
// `registry` throws. Called once, on the start-up thread.
void RegisterBuiltinNodes(INodeRegistry& registry, const BuiltinNodeServices& services);

}  // namespace quorb
