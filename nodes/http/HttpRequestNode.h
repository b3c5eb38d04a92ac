// The http.request node: one HTTP request per activation, its status, body, headers and JSON as outputs.
#pragma once

#include "core/abstractions/IHttpClient.h"
#include "core/abstractions/INode.h"
#include "nodes/common/ServiceNodeFactory.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorb {

// Sends `method` to `url` with the query parameters (the `query` input or parameter) appended, the `headers`
// lines and the body (the `body` input or parameter), and publishes the response. Parameter errors, a transport
// failure, the time limit, a body over the cap and, under failOnError, a status outside 200-299 are failed
// results; cancellation raises OperationCanceledError. Credential headers the user wrote ("Authorization" …)
// are not sent on after a redirect to another origin.
class HttpRequestNode final : public INode {
public:
  explicit HttpRequestNode(std::shared_ptr<IHttpClient> client);

  NodeDescriptor Descriptor() const override;
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // Blocks until the response has arrived. Pool threads only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;

  // The query string of "name=value" lines (SplitNonBlankLines): name and value trimmed and percent-encoded
  // (everything but ASCII letters, digits and "-._~", as UTF-8 with upper-case hex), joined with "&"; a line
  // without "=" is the name alone. Fails for an empty name. Thread-safe.
  static bool TryBuildQuery(const std::optional<std::string>& text, std::string& query, std::string& error);

  // `url` with `query` added before its fragment, after "?" or "&" as the URL needs. Thread-safe.
  static std::string AppendQuery(std::string_view url, std::string_view query);

private:
  std::shared_ptr<IHttpClient> client_;
};

// Makes http.request nodes over the one HTTP client.
using HttpRequestNodeFactory = ServiceNodeFactory<HttpRequestNode, IHttpClient>;

}  // namespace quorb
