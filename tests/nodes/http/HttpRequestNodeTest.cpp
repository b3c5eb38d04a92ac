// The http.request node against a real server on 127.0.0.1: parameter checks, the request it sends, its outputs
// and failure texts.
#include "nodes/http/HttpRequestNode.h"

#include "core/concurrency/Cancellation.h"
#include "infrastructure/http/SystemHttpClient.h"
#include "nodes/http/HttpNodeTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

namespace quorb {
namespace {

using testing::OutputText;
using testing::ReceivedRequest;
using testing::Reply;
using testing::ServerReply;
using testing::TestHttpServer;
using testing::TextMessage;

// Each test drives the node from parameters to result: Run fills an execution input, has the
// factory create a fresh node and executes it, while a local server replies with whatever Answer
// stored last. That reply is shared by the test thread and the server's threads, so both sides
// take the mutex. Checks then look at the node's result, at the requests the server recorded, or
// at both. Answer has to come before the Run it is meant for, and its reply stays in force for
// later runs until it is replaced.
class HttpRequestNodeTest : public ::testing::Test {
protected:
  // Wired texts become one text message per port, next to the parameters. The default stop token
  // has no stop source, so a run without the third argument cannot be cancelled. An exception from
  // the node passes straight through to the caller, which the cancellation test relies on.
  NodeResult Run(ParameterMap parameters, std::map<std::string, std::string> wired = {},
                 std::stop_token cancellation = {}) {
    NodeExecutionInput input;
    input.Parameters = std::move(parameters);
    for (auto& [port, text] : wired) input.Inputs.emplace(port, TextMessage(text));
    return factory.Create()->ExecuteAsync(input, std::move(cancellation));
  }

  // The reply the server gives next (it answers on its own threads).
  void Answer(ServerReply reply) {
    std::lock_guard lock(mutex_);
    next_ = std::move(reply);
  }

  // The mutex and the reply are declared before the server because its handler uses both: members
  // are built in declaration order and destroyed in reverse, so they exist before the server
  // starts and outlive it.
  std::mutex mutex_;
  ServerReply next_ = Reply(200, "ok");
  TestHttpServer server{[this](const ReceivedRequest& request) {
    // Targets beginning with /stall get a reply that holds back even the headers, whatever Answer
    // stored. The timeout and cancellation tests use this to keep a request pending.
    if (request.Target.starts_with("/stall")) {
      ServerReply stall;
      stall.StallMode = ServerReply::Stall::BeforeHeaders;
      return stall;
    }
    std::lock_guard lock(mutex_);
    // The returned reply is copied from the stored one before the lock guard is released, so a
    // concurrent Answer cannot change it halfway, and the same reply can be served again.
    return next_;
  }};
  std::shared_ptr<SystemHttpClient> client = std::make_shared<SystemHttpClient>();
  HttpRequestNodeFactory factory{client};
};

TEST_F(HttpRequestNodeTest, Definition) {
  const NodeDefinition& definition = factory.Definition();
  EXPECT_EQ(definition.Descriptor,
            (NodeDescriptor{"http.request", "HTTP Request",
                            "Issues an HTTP request (GET/POST/\u2026) to a URL with headers and an optional body; "
                            "outputs status, body, headers, and parsed JSON when the response body is JSON.",
                            "Http", "http"}));
  EXPECT_EQ(definition.Inputs, (std::vector<PortDescriptor>{{"body", PortKind::Text, false, 1, false, 0},
                                                            {"query", PortKind::Text, false, 1, false, 0}}));
  EXPECT_EQ(definition.Outputs, (std::vector<PortDescriptor>{{"status", PortKind::Text, true, 1, false, 0},
                                                             {"body", PortKind::Text, true, 1, false, 1},
                                                             {"headers", PortKind::Text, true, 1, false, 0},
                                                             {"json", PortKind::Json, true, 1, false, 0}}));
  // Fills in what all the expected parameters have in common: text kind and AllowOptional set,
  // even where the editor is a number or a checkbox. Only the differing fields are passed in.
  const auto text = [](std::string name, bool required, std::optional<std::string> fallback, std::string label,
                       ParameterEditor editor, std::optional<std::string> description = std::nullopt,
                       std::optional<std::vector<std::string>> choices = std::nullopt) {
    return ParameterDescriptor{.Name = std::move(name),
                               .Kind = PortKind::Text,
                               .Required = required,
                               .Default = std::move(fallback),
                               .Label = std::move(label),
                               .Description = std::move(description),
                               .Editor = editor,
                               .Choices = std::move(choices),
                               .AllowOptional = true};
  };
  const std::vector<ParameterDescriptor> expected = {
      text("url", true, std::nullopt, "URL", ParameterEditor::Auto),
      text("method", false, "GET", "Method", ParameterEditor::Choice, std::nullopt,
           std::vector<std::string>{"GET", "POST", "PUT", "DELETE", "PATCH"}),
      text("query", false, std::nullopt, "Query parameters", ParameterEditor::Multiline,
           "Optional 'name=value' pairs, one per line; URL-encoded and appended to the URL. Overridden by the query "
           "input port when wired."),
      text("headers", false, std::nullopt, "Headers", ParameterEditor::Multiline),
      text("body", false, std::nullopt, "Body", ParameterEditor::Multiline,
           "Optional request body. Overridden by the body input port when wired."),
      text("responseEncoding", false, "utf-8", "Response encoding", ParameterEditor::Auto),
      text("timeoutSeconds", false, "0", "Timeout (s)", ParameterEditor::Number),
      text("maxResponseMb", false, "10", "Max response (MB)", ParameterEditor::Number),
      text("failOnError", false, "true", "Fail on error", ParameterEditor::Bool),
  };
  // Comparing whole vectors pins the order of the parameters as well as their contents.
  EXPECT_EQ(definition.Parameters, expected);
}

TEST_F(HttpRequestNodeTest, ParameterChecksInOrder) {
  // The address of the live server is used so that a case which wrongly got past the checks would
  // really connect and show up in the accept count below.
  const std::string url = server.Url("/x");
  struct Case {
    ParameterMap parameters;
    std::string error;
  };
  // Rows with two faults pin the order of the checks: '/relative' with method 'nope' reports the
  // url, and a nameless query line with the same method reports the query. The messages also show
  // what is normalised first: ' fetch ' is quoted trimmed and ' Latin1 ' trimmed and in lower
  // case, while a url with a leading blank is quoted and refused as written.
  const Case cases[] = {
      {{}, "url is required"},
      {{{"url", " \t"}}, "url is required"},
      {{{"url", "ftp://host/x"}}, "url must be an absolute http/https URL, got 'ftp://host/x'"},
      {{{"url", "/relative"}, {"method", "nope"}}, "url must be an absolute http/https URL, got '/relative'"},
      {{{"url", " " + url}}, "url must be an absolute http/https URL, got ' " + url + "'"},
      {{{"url", url}, {"query", "a=1\n = 2"}, {"method", "nope"}}, "invalid query parameter (empty name): ' = 2'"},
      {{{"url", url}, {"method", ""}}, "method must be one of GET, POST, PUT, PATCH, DELETE, HEAD, got ''"},
      {{{"url", url}, {"method", " fetch "}}, "method must be one of GET, POST, PUT, PATCH, DELETE, HEAD, got 'fetch'"},
      {{{"url", url}, {"responseEncoding", " Latin1 "}}, "responseEncoding must be 'utf-8' or 'base64', got 'latin1'"},
      {{{"url", url}, {"timeoutSeconds", "2147484"}}, "timeoutSeconds too large (max 2147483)"},
      {{{"url", url}, {"timeoutSeconds", "-1"}}, "timeoutSeconds must be a non-negative integer, got '-1'"},
      {{{"url", url}, {"maxResponseMb", "1025"}}, "maxResponseMb must be an integer between 1 and 1024, got '1025'"},
      {{{"url", url}, {"failOnError", "maybe"}}, "failOnError must be 'true' or 'false', got 'maybe'"},
      {{{"url", url}, {"headers", "Content-Length: 3"}}, "Content-Length is managed automatically and must not be set"},
      {{{"url", url}, {"headers", ":x"}}, "invalid header (empty name): ':x'"},
      {{{"url", url}, {"headers", "A B: x"}}, "invalid header name 'A B' (must be an RFC token)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const NodeResult result = Run(c.parameters);
    EXPECT_EQ(result.Status, NodeStatus::Failed);
    EXPECT_EQ(result.Error, c.error);
    EXPECT_TRUE(result.Outputs.empty());
  }
  // No case may open a connection; every parameter has to be rejected before anything is sent.
  EXPECT_EQ(server.Accepts(), 0);
}

TEST_F(HttpRequestNodeTest, QueryBuilding) {
  std::string query;
  std::string error;
  // Blank lines vanish, and names and values are trimmed before encoding, so ' b = x y ' becomes
  // 'b=x%20y'. A line without '=' stays a bare name.
  ASSERT_TRUE(HttpRequestNode::TryBuildQuery("a=1\r\n\r\n b = x y \nflag", query, error));
  EXPECT_EQ(query, "a=1&b=x%20y&flag");
  // The query goes in front of the fragment. The cases after it cover the joining character: none
  // is added after a trailing '?' or '&', '&' is added after an existing query, and '?' otherwise.
  EXPECT_EQ(HttpRequestNode::AppendQuery("https://h.example/p#top", query), "https://h.example/p?a=1&b=x%20y&flag#top");
  EXPECT_EQ(HttpRequestNode::AppendQuery("http://h/p?", "a=1"), "http://h/p?a=1");
  EXPECT_EQ(HttpRequestNode::AppendQuery("http://h/p?x=1&", "a=1"), "http://h/p?x=1&a=1");
  EXPECT_EQ(HttpRequestNode::AppendQuery("http://h/p?x=1", "a=1"), "http://h/p?x=1&a=1");
  // A '?' behind the '#' is part of the fragment, so this URL counts as having no query yet and
  // gets a '?' of its own.
  EXPECT_EQ(HttpRequestNode::AppendQuery("http://h/p#f?g", "a=1"), "http://h/p?a=1#f?g");
  EXPECT_EQ(HttpRequestNode::AppendQuery("http://h/p", ""), "http://h/p");

  // One bad line fails the whole text, even though the line before it is valid.
  ASSERT_TRUE(HttpRequestNode::TryBuildQuery("k\xC3\xA4y=a&b=c/d~e.f_g-h\n=", query, error) == false);
  EXPECT_EQ(error, "invalid query parameter (empty name): '='");
  ASSERT_TRUE(HttpRequestNode::TryBuildQuery("k\xC3\xA4y=a&b=c/d~e.f_g-h", query, error));
  // Only the first '=' separates name from value. Everything after it is the value, so its '&',
  // '=' and '/' are percent-encoded, while '~', '.', '_' and '-' stay as they are.
  EXPECT_EQ(query, "k%C3%A4y=a%26b%3Dc%2Fd~e.f_g-h");
  ASSERT_TRUE(HttpRequestNode::TryBuildQuery(std::nullopt, query, error));
  // An absent query succeeds and overwrites the text left from the previous call with an empty
  // one.
  EXPECT_EQ(query, "");
}

TEST_F(HttpRequestNodeTest, SendsTheRequestItBuilds) {
  // The blanks around the method and its lower case are deliberate, as are the fragment, the blank
  // query line and the padded header; the checks on the first request show what is left of each on
  // the wire.
  ASSERT_EQ(Run({{"url", server.Url("/p#top")},
                 {"method", " post "},
                 {"query", "a=1\n\n b = x y \nflag"},
                 {"headers", "  X-A :  1  \nAccept: a\nAccept: b"},
                 {"body", "from parameter"}})
                .Status,
            NodeStatus::Success);
  // A wired body wins; an empty wired body falls back to the parameter; with both empty there is no body.
  Run({{"url", server.Url("/wired")}, {"method", "put"}, {"body", "parameter"}, {"query", "ignored=1"}},
      {{"body", "wired"}, {"query", "q=wired"}});
  Run({{"url", server.Url("/fallback")}, {"method", "PATCH"}, {"body", "parameter"}}, {{"body", ""}});
  Run({{"url", server.Url("/none")}, {"method", "get"}, {"body", ""}}, {{"body", ""}});

  const auto requests = server.Requests();
  // The runs are sequential, so the index of a request matches the order of the calls above.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].Method, "POST");
  EXPECT_EQ(requests[0].Target, "/p?a=1&b=x%20y&flag");
  EXPECT_EQ(requests[0].Header("X-A"), "1");
  // A header name written twice is sent as two values, in the order written, not reduced to the
  // last one.
  EXPECT_EQ(requests[0].Values("Accept"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(requests[0].Body, "from parameter");
  // The node adds no Content-Type of its own when a body is sent without one.
  EXPECT_FALSE(requests[0].Has("Content-Type"));
  EXPECT_EQ(requests[1].Method, "PUT");
  // The wired query replaces the parameter rather than being added to it: 'ignored=1' does not
  // appear.
  EXPECT_EQ(requests[1].Target, "/wired?q=wired");
  EXPECT_EQ(requests[1].Body, "wired");
  EXPECT_EQ(requests[2].Body, "parameter");
  EXPECT_EQ(requests[3].Method, "GET");
  // A missing Content-Length shows that no body was sent at all, as opposed to a body of length
  // zero.
  EXPECT_FALSE(requests[3].Has("Content-Length"));
}

TEST_F(HttpRequestNodeTest, Outputs) {
  struct Case {
    ServerReply reply;
    std::string encoding;
    std::string body;
    std::optional<std::string> json;
  };
  const std::string bomAndInvalid = "\xEF\xBB\xBFok\xFF!";
  // The json output is the body text without its outer whitespace, not a re-rendering, so 2.50
  // keeps its zero. With base64 the json port stays silent even though the bytes are valid JSON.
  // The marked body loses its leading byte-order mark, and the stray 0xFF becomes the replacement
  // character EF BF BD.
  const Case cases[] = {
      {Reply(200, "  {\"a\": [1, 2.50]}\n", {{"Content-Type", "application/json"}}), "utf-8", "  {\"a\": [1, 2.50]}\n",
       "{\"a\": [1, 2.50]}"},
      {Reply(200, "{\"a\":1}"), " BASE64 ", "eyJhIjoxfQ==", std::nullopt},
      {Reply(204, ""), "utf-8", "", std::nullopt},
      {Reply(200, bomAndInvalid), "utf-8", "ok\xEF\xBF\xBD!", std::nullopt},
      {Reply(200, "not json"), "utf-8", "not json", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Answer(c.reply);
    const NodeResult result = Run({{"url", server.Url("/out")}, {"responseEncoding", c.encoding}});
    ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
    EXPECT_EQ(OutputText(result, "status"), std::to_string(c.reply.Status));
    EXPECT_EQ(OutputText(result, "body"), c.body);
    EXPECT_EQ(OutputText(result, "json"), c.json);
    EXPECT_FALSE(result.Warnings.has_value());
  }
  Answer(Reply(200, "x", {{"X-Two", "1"}, {"X-Two", "2"}, {"Content-Type", "text/plain"}}));
  // Headers come out one per line in the order received, with the repeated name kept twice. The
  // Content-Length line is not in the reply built above; the server adds it for the one-byte body.
  EXPECT_EQ(OutputText(Run({{"url", server.Url("/h")}}), "headers"),
            "X-Two: 1\nX-Two: 2\nContent-Type: text/plain\nContent-Length: 1");
}

TEST_F(HttpRequestNodeTest, StatusOutsideSuccess) {
  // 3000 characters in two different letters make the cut visible: the message keeps the last
  // 2000, which are exactly the 'z' part.
  std::string longBody(1000, 'a');
  longBody += std::string(2000, 'z');
  Answer(Reply(404, longBody));
  NodeResult result = Run({{"url", server.Url("/missing")}});
  EXPECT_EQ(result.Status, NodeStatus::Failed);
  EXPECT_EQ(result.Error, "request failed with status 404\n--- body (tail) ---\n" + std::string(2000, 'z'));
  EXPECT_TRUE(result.Outputs.empty());

  Answer(Reply(500, ""));
  EXPECT_EQ(Run({{"url", server.Url("/broken")}}).Error, "request failed with status 500");

  Answer(Reply(503, "{\"retry\": true}"));
  // With failOnError off, and read in any letter case, the same kind of status is a success with
  // all its outputs, and the text that would have been the error becomes a warning.
  result = Run({{"url", server.Url("/busy")}, {"failOnError", "FALSE"}});
  EXPECT_EQ(result.Status, NodeStatus::Success);
  EXPECT_EQ(OutputText(result, "status"), "503");
  EXPECT_EQ(OutputText(result, "json"), "{\"retry\": true}");
  EXPECT_EQ(result.Warnings, std::vector<std::string>{"request failed with status 503"});
}

TEST_F(HttpRequestNodeTest, LimitsAndTransportFailures) {
  // 1 MB counts as 1048576 bytes and the cap is inclusive: a body of exactly that size passes, one
  // byte more fails.
  Answer(Reply(200, std::string(1048576, 'x')));
  EXPECT_EQ(Run({{"url", server.Url("/cap")}, {"maxResponseMb", "1"}}).Status, NodeStatus::Success);
  Answer(Reply(200, std::string(1048577, 'x')));
  EXPECT_EQ(Run({{"url", server.Url("/cap")}, {"maxResponseMb", "1"}}).Error, "response too large (max 1 MB)");

  EXPECT_EQ(Run({{"url", server.Url("/stall")}, {"timeoutSeconds", "2"}}).Error, "request timed out after 2s");

  const std::string refused = "http://127.0.0.1:" + std::to_string(testing::UnusedPort()) + "/x";
  // The failure text names the final URL with the encoded query appended, not the url parameter as
  // given.
  EXPECT_EQ(Run({{"url", refused}, {"query", "a=b c"}}).Error,
            "request failed: http transport failed: " + refused + "?a=b%20c");
}

TEST_F(HttpRequestNodeTest, CancellationLeavesTheNodeAsAnError) {
  std::stop_source stop;
  // Run blocks until the node finishes, so it needs a thread of its own while this one requests
  // the stop.
  auto run = std::async(std::launch::async, [&] { return Run({{"url", server.Url("/stall")}}, {}, stop.get_token()); });
  // Waiting until the server has seen the request makes sure the stop arrives during the exchange
  // and not before it begins.
  ASSERT_TRUE(server.WaitForRequests(1));
  stop.request_stop();
  ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // The future rethrows what the node threw on the other thread: cancellation comes out as an
  // exception, not as a Failed result.
  EXPECT_THROW(run.get(), OperationCanceledError);
}

TEST_F(HttpRequestNodeTest, WrittenCredentialHeadersStayWithTheirOrigin) {
  // A second server has its own port, so it is a different origin although the host is the same.
  // The redirect below leads from the fixture's server to this one.
  TestHttpServer elsewhere([](const ReceivedRequest&) { return Reply(200, "elsewhere"); });
  Answer(Reply(302, "", {{"Location", elsewhere.Url("/land")}}));
  const NodeResult result = Run({{"url", server.Url("/go")}, {"headers", "Authorization: Bearer t0k\nX-Trace: 1"}});
  EXPECT_EQ(OutputText(result, "body"), "elsewhere");
  ASSERT_EQ(elsewhere.Requests().size(), 1u);
  // Following the redirect drops Authorization but carries the ordinary header along.
  EXPECT_FALSE(elsewhere.Requests()[0].Has("Authorization"));
  EXPECT_EQ(elsewhere.Requests()[0].Header("X-Trace"), "1");
}

}  // namespace
}  // namespace quorb
