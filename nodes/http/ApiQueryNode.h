// The api.query node: a query placed in a JSON body template, sent with a stored credential, one value read back.
#pragma once

#include "core/abstractions/ICredentialStore.h"
#include "core/abstractions/IHttpClient.h"
#include "core/abstractions/INode.h"
#include "nodes/common/ServiceNodeFactory.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorb {

// Substitutes the query (the `query` input or parameter), JSON-escaped, into `bodyTemplate`, sends it to `url`
// with the `headers` lines and, when `authHeaderName` is set, that header carrying `authPrefix` and the secret of
// `credentialRef`, and outputs the status, the JSON body and the value `extractPointer` selects. Secrets are
// refused in the plain header list; the resolved secret shows as "***" in every failure text and output, and
// its header is not sent on after a redirect to another origin. Cancellation raises OperationCanceledError.
class ApiQueryNode final : public INode {
public:
  ApiQueryNode(std::shared_ptr<IHttpClient> client, std::shared_ptr<ICredentialStore> credentials);

  NodeDescriptor Descriptor() const override;
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // Blocks until the response has arrived. Pool threads only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;

  // The body: the template with every "{query}" replaced by the JSON-escaped query, which must leave valid
  // JSON with every placeholder inside a JSON string; a template without a placeholder must itself be JSON.
  // On failure `body` is nothing and `error` the node's text. Thread-safe.
  static bool TryBuildBody(std::string_view bodyTemplate, std::string_view query, std::optional<std::string>& body,
                           std::string& error);

  // True when `text` is one strict JSON document (nesting up to 64). Thread-safe.
  static bool ParsesAsJson(std::string_view text);

private:
  std::shared_ptr<IHttpClient> client_;
  std::shared_ptr<ICredentialStore> credentials_;
};

// Makes api.query nodes over the one HTTP client and credential store.
using ApiQueryNodeFactory = ServiceNodeFactory<ApiQueryNode, IHttpClient, ICredentialStore>;

}  // namespace quorb
