// The api.query node against a real server on 127.0.0.1: body templates, the auth-header rules, JSON pointer
// extraction and secrets kept out of what the node shows.
#include "nodes/http/ApiQueryNode.h"

#include "core/serialization/json/JsonDocument.h"
#include "infrastructure/http/SystemHttpClient.h"
#include "nodes/http/HttpNodeTesting.h"
#include "secrets/CredentialStore.h"
#include "secrets/NoSecretStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

namespace quorb {
namespace {

using testing::OutputText;
using testing::ReceivedRequest;
using testing::Reply;
using testing::ServerReply;
using testing::TestHttpServer;
using testing::TextMessage;

// One constant feeds both the environment and the expectations, so the value the server receives
// and the value that must be starred out are compared with the same text.
constexpr const char* kSecret = "sk-T0pS3cret";

// Each test gets its own server, client, credential store and factory. Run builds a node from the
// factory and executes it against the server, whose handler hands back whatever Answer stored
// last. The order of the fields matters, since the handler and the factory use fields declared
// above them.
class ApiQueryNodeTest : public ::testing::Test {
protected:
  // This runs after the fields are constructed, so the variables appear only once the credential
  // store already exists. A credentialRef is matched to its variable in upper case: api_test is
  // found as QUORB_CREDENTIAL_API_TEST. The second value holds a line break, for the check that
  // such a secret cannot become a header.
  void SetUp() override {
    ::setenv("QUORB_CREDENTIAL_API_TEST", kSecret, 1);
    ::setenv("QUORB_CREDENTIAL_API_BROKEN", "line1\nline2", 1);
  }
  // The environment belongs to the whole process, so without this the credentials would still be
  // visible to tests that run later in it.
  void TearDown() override {
    ::unsetenv("QUORB_CREDENTIAL_API_TEST");
    ::unsetenv("QUORB_CREDENTIAL_API_BROKEN");
  }

  // A valid parameter set to vary.
  ParameterMap Parameters(ParameterMap changes = {}) {
    ParameterMap parameters = {{"url", server.Url("/api")}, {"query", "hello"},
                               {"bodyTemplate", "{\"q\": \"{query}\"}"}};
    // Assignment by name replaces a default or adds a new entry; it cannot remove one. A change
    // such as {"url", ""} therefore tests an empty value, not an absent parameter.
    for (auto& [name, value] : changes) parameters[name] = value;
    return parameters;
  }

  // Without wiredQuery the input port has no entry at all and the node falls back on the "query"
  // parameter, "hello" by default. Each call creates a new node, so nothing held in a node carries
  // over from one run to the next.
  NodeResult Run(ParameterMap parameters, std::optional<std::string> wiredQuery = std::nullopt) {
    NodeExecutionInput input;
    input.Parameters = std::move(parameters);
    if (wiredQuery) input.Inputs.emplace("query", TextMessage(*wiredQuery));
    return factory.Create()->ExecuteAsync(input, {});
  }

  // The reply the server gives next (it answers on its own threads).
  void Answer(ServerReply reply) {
    // The handler copies next_ on a server thread, so the write takes the same lock. The reply is
    // not used up by a request: it stays in force until the next call, which lets one Answer serve
    // several runs.
    std::lock_guard lock(mutex_);
    next_ = std::move(reply);
  }

  // The mutex and the reply come before the server because its handler uses both. They are
  // constructed first and destroyed last, so a request that is still being answered while the
  // fixture goes never touches a dead field.
  std::mutex mutex_;
  // Tests that never call Answer get this valid JSON with status 200, so their runs can succeed.
  ServerReply next_ = Reply(200, "{\"ok\": true}");
  TestHttpServer server{[this](const ReceivedRequest&) {
    std::lock_guard lock(mutex_);
    // The copy is made before the lock is released, so a later Answer cannot change a reply that
    // is being sent.
    return next_;
  }};
  std::shared_ptr<SystemHttpClient> client = std::make_shared<SystemHttpClient>();
  // With a store that holds no secrets behind it, the credentials these tests use come from the
  // environment variables set in SetUp.
  std::shared_ptr<CredentialStore> credentials = std::make_shared<CredentialStore>(std::make_shared<NoSecretStore>());
  ApiQueryNodeFactory factory{client, credentials};
};

// The whole definition is compared by value, texts included, so changing a label, a description or
// a default in the node means changing it here too.
TEST_F(ApiQueryNodeTest, Definition) {
  const NodeDefinition& definition = factory.Definition();
  EXPECT_EQ(definition.Descriptor,
            (NodeDescriptor{"api.query", "API Query",
                            "Substitutes the query text (JSON-escaped) into a JSON body template, sends it to an HTTP "
                            "JSON API with credential-based auth, and extracts one field from the JSON response.",
                            "Http", "http"}));
  EXPECT_EQ(definition.Inputs, (std::vector<PortDescriptor>{{"query", PortKind::Text, false, 1, false, 0}}));
  EXPECT_EQ(definition.Outputs, (std::vector<PortDescriptor>{{"result", PortKind::Text, true, 1, false, 1},
                                                             {"json", PortKind::Json, true, 1, false, 0},
                                                             {"status", PortKind::Text, true, 1, false, 0}}));
  // Every parameter is expected as text, numbers and switches included: their defaults are the
  // strings "0", "10" and "true", and only the editor tells them apart. The helper fixes the kind
  // and AllowOptional, and leaves out what a parameter does not have.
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
  // Vectors compare element by element, so the order of the parameters is checked as well as their
  // content.
  const std::vector<ParameterDescriptor> expected = {
      text("url", true, std::nullopt, "URL", ParameterEditor::Auto, "Absolute http/https endpoint of the JSON API."),
      text("method", false, "POST", "Method", ParameterEditor::Choice, std::nullopt,
           std::vector<std::string>{"POST", "PUT", "PATCH"}),
      text("query", false, std::nullopt, "Query", ParameterEditor::Multiline,
           "Text substituted into the body template. Overridden by the query input port when wired."),
      text("bodyTemplate", true, std::nullopt, "Body template", ParameterEditor::Multiline,
           "JSON body; every {query} occurrence is replaced with the JSON-escaped query text and must sit inside a "
           "JSON string, e.g. {\"query\": \"{query}\"}."),
      text("extractPointer", false, std::nullopt, "Extract (JSON Pointer)", ParameterEditor::Auto,
           "RFC 6901 pointer into the JSON response, e.g. /response or /data/0/text. Empty = the whole response "
           "body."),
      text("headers", false, std::nullopt, "Headers", ParameterEditor::Multiline,
           "Optional 'Name: Value' pairs, one per line. Non-secret headers only; secrets go via Auth header + "
           "Credential."),
      text("authHeaderName", false, std::nullopt, "Auth header", ParameterEditor::Auto,
           "Header that carries the secret, e.g. X-API-Key or Authorization. Empty = no auth header."),
      text("authPrefix", false, std::nullopt, "Auth value prefix", ParameterEditor::Auto,
           "Literal prefix before the secret, e.g. 'Bearer '."),
      text("credentialRef", false, std::nullopt, "Credential", ParameterEditor::Secret,
           "Stored credential name (or QUORB_CREDENTIAL_<NAME>). Required when Auth header is set."),
      text("timeoutSeconds", false, "0", "Timeout (s)", ParameterEditor::Number),
      text("maxResponseMb", false, "10", "Max response (MB)", ParameterEditor::Number),
      text("failOnError", false, "true", "Fail on error", ParameterEditor::Bool),
  };
  EXPECT_EQ(definition.Parameters, expected);
}

TEST_F(ApiQueryNodeTest, BodyTemplates) {
  // The text mixes characters that JSON must escape (quote, backslash, CR, LF, tab) with two-byte
  // and four-byte UTF-8 and with characters that some encoders escape needlessly. The body is
  // parsed back and compared with the original, so any correct escaping passes here;
  // SendsTheBodyAndTheAuthHeader pins the exact form for a quote.
  const std::string query = "say \"hi\"\\ then\r\nnew line, tab\t, \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 <&'+`>";
  std::optional<std::string> body;
  std::string error;
  ASSERT_TRUE(ApiQueryNode::TryBuildBody("{\"q\": \"{query}\", \"again\": \"[{query}]\"}", query, body, error));
  ASSERT_TRUE(body.has_value());
  const auto document = json::JsonDocument::Parse(*body);
  EXPECT_EQ(document->Root().FindMember("q")->GetString(), query);
  EXPECT_EQ(document->Root().FindMember("again")->GetString(), "[" + query + "]");
  EXPECT_EQ(error, "");

  struct Case {
    std::string bodyTemplate;
    std::optional<std::string> body;
    std::string error;
  };
  // A template without a placeholder comes back unchanged, spaces and line breaks included.
  // {query} outside a string gets its own message instead of the general one for bad JSON. A
  // missing brace and a trailing comma are both refused. The last case shows that the placeholder
  // is case-sensitive: {Query} stays in the body as plain text.
  const Case cases[] = {
      {"{\n  \"fixed\" : 1\n}", "{\n  \"fixed\" : 1\n}", ""},
      {"{\"n\": {query}}", std::nullopt, "bodyTemplate: {query} must be inside a JSON string"},
      {"{\"q\": \"{query}\"", std::nullopt, "bodyTemplate is not valid JSON"},
      {"{\"fixed\": 1,}", std::nullopt, "bodyTemplate is not valid JSON"},
      {"{\"q\": \"{Query}\"}", "{\"q\": \"{Query}\"}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bodyTemplate);
    // A failing call must reset the body to no value, not leave the old one in place. The error
    // variable is also reused, so the last case, which succeeds after a failure, shows that
    // success clears the message.
    body = "stale";
    EXPECT_EQ(ApiQueryNode::TryBuildBody(c.bodyTemplate, "x", body, error), c.body.has_value());
    EXPECT_EQ(body, c.body);
    EXPECT_EQ(error, c.error);
  }
  // White space around the value is fine, but a comment after it is not, and 65 nested arrays are
  // too deep to be accepted.
  EXPECT_TRUE(ApiQueryNode::ParsesAsJson(" [1, {\"a\": null}] "));
  EXPECT_FALSE(ApiQueryNode::ParsesAsJson("[1] // note"));
  EXPECT_FALSE(ApiQueryNode::ParsesAsJson(std::string(65, '[') + std::string(65, ']')));
}

TEST_F(ApiQueryNodeTest, ParameterChecksInOrder) {
  struct Case {
    ParameterMap changes;
    std::string error;
  };
  // Each case varies the valid set. Those with a bad header name also give api_test, which exists,
  // so a missing credential cannot be the cause of the failure. The empty query with a template
  // that has no placeholder shows that a query is required even when nothing would use it. The "
  // x-custom-auth " case shows that the name is trimmed and then compared with the headers without
  // regard to case.
  const Case cases[] = {
      {{{"url", ""}}, "url is required"},
      {{{"url", "file:///etc/passwd"}}, "url must be an absolute http/https URL, got 'file:///etc/passwd'"},
      {{{"method", "GET"}}, "method must be one of POST, PUT, PATCH, got 'GET'"},
      {{{"query", "  "}}, "query is required (wire the query input or set the parameter)"},
      {{{"query", ""}, {"bodyTemplate", "{\"fixed\": 1}"}}, "query is required (wire the query input or set the parameter)"},
      {{{"bodyTemplate", " \n"}}, "bodyTemplate is required"},
      {{{"bodyTemplate", "{\"n\": {query}}"}}, "bodyTemplate: {query} must be inside a JSON string"},
      {{{"extractPointer", "data"}}, "extractPointer 'data' is not a valid RFC 6901 pointer (must start with '/')"},
      {{{"extractPointer", "/a~2"}},
       "extractPointer '/a~2' is not a valid RFC 6901 pointer ('~' is legal only as '~0' or '~1')"},
      {{{"headers", "Content-Length: 1"}}, "Content-Length is managed automatically and must not be set"},
      {{{"headers", "X-Ok: 1\nauthorization: Bearer x"}},
       "header 'authorization' is not allowed in headers (stored in plaintext); use authHeaderName + credentialRef"},
      {{{"headers", "ocp-apim-subscription-key: x"}},
       "header 'ocp-apim-subscription-key' is not allowed in headers (stored in plaintext); use authHeaderName + "
       "credentialRef"},
      {{{"credentialRef", "api_test"}},
       "credentialRef is set but authHeaderName is empty; set authHeaderName to the header that should carry the "
       "secret"},
      {{{"authHeaderName", "X Key"}, {"credentialRef", "api_test"}},
       "authHeaderName 'X Key' is not a valid header name (must be an RFC token)"},
      {{{"authHeaderName", "content-length"}, {"credentialRef", "api_test"}},
       "Content-Length is managed automatically and must not be set"},
      {{{"authHeaderName", "Content-Type"}, {"credentialRef", "api_test"}},
       "authHeaderName must be an authentication header; 'Content-Type' is not allowed"},
      {{{"authHeaderName", " x-custom-auth "}, {"credentialRef", "api_test"}, {"headers", "X-Custom-Auth: v"}},
       "header 'x-custom-auth' is set both in headers and as authHeaderName; pick one"},
      {{{"authHeaderName", "X-API-Key"}}, "credentialRef is required when authHeaderName is set"},
      {{{"authHeaderName", "X-API-Key"}, {"credentialRef", "missing_one"}},
       "credential 'missing_one' not found: set environment variable QUORB_CREDENTIAL_MISSING_ONE or add it via "
       "Settings \u2192 Secrets"},
      {{{"authHeaderName", "X-API-Key"}, {"credentialRef", "api_test"}, {"authPrefix", "Bearer\n"}},
       "authPrefix contains control characters"},
      {{{"authHeaderName", "X-API-Key"}, {"credentialRef", "api_broken"}},
       "the credential for 'api_broken' contains control characters and cannot be sent as a header"},
      {{{"timeoutSeconds", "x"}}, "timeoutSeconds must be a non-negative integer, got 'x'"},
      {{{"maxResponseMb", "0"}}, "maxResponseMb must be an integer between 1 and 1024, got '0'"},
      {{{"failOnError", "no"}}, "failOnError must be 'true' or 'false', got 'no'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const NodeResult result = Run(Parameters(c.changes));
    EXPECT_EQ(result.Status, NodeStatus::Failed);
    EXPECT_EQ(result.Error, c.error);
    EXPECT_TRUE(result.Outputs.empty());
  }
  // The count covers the whole loop: every one of these failures has to be found before the node
  // opens a connection.
  EXPECT_EQ(server.Accepts(), 0);
}

// The three runs share one server, and their requests are checked afterwards by index, so the
// order of the runs must match the order of the expectations.
TEST_F(ApiQueryNodeTest, SendsTheBodyAndTheAuthHeader) {
  // The wired text has to win over the "hello" parameter, which is still set.
  ASSERT_EQ(Run(Parameters({{"authHeaderName", "X-API-Key"}, {"credentialRef", "api_test"}, {"headers", "X-Trace: 7"}}),
                "wired \"question\"")
                .Status,
            NodeStatus::Success);
  // The spaces around the credential name and the method are trimmed, and the method is sent in
  // upper case: " put " arrives as PUT.
  Run(Parameters({{"authHeaderName", "Authorization"},
                  {"authPrefix", "Bearer "},
                  {"credentialRef", " api_test "},
                  {"method", " put "},
                  {"headers", "content-type: text/plain; charset=utf-8"}}));
  Run(Parameters({{"bodyTemplate", "{\n  \"fixed\": true\n}"}}));

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Method, "POST");
  EXPECT_EQ(requests[0].Target, "/api");
  EXPECT_EQ(requests[0].Body, "{\"q\": \"wired \\u0022question\\u0022\"}");
  EXPECT_EQ(requests[0].Header("X-API-Key"), kSecret);
  EXPECT_EQ(requests[0].Header("X-Trace"), "7");
  // Comparing the list of values also proves that the header arrives only once. In the second
  // request, the content type given in headers replaces this default instead of being added to it.
  EXPECT_EQ(requests[0].Values("Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(requests[1].Method, "PUT");
  EXPECT_EQ(requests[1].Header("Authorization"), std::string("Bearer ") + kSecret);
  EXPECT_EQ(requests[1].Values("Content-Type"), std::vector<std::string>{"text/plain; charset=utf-8"});
  EXPECT_EQ(requests[2].Body, "{\n  \"fixed\": true\n}");
  EXPECT_FALSE(requests[2].Has("Authorization"));
}

TEST_F(ApiQueryNodeTest, ExtractsWithThePointer) {
  // 1.50 and the space after "k": are deliberate: extraction must return numbers and objects as
  // they are written in the response, not printed anew as 1.5 or {"k":[1]}.
  const std::string data = "{\"data\": [{\"text\": \"hi\"}, {\"n\": 1.50}, {\"o\": {\"k\": [1]}}]}";
  struct Case {
    std::string body;
    std::string pointer;
    std::optional<std::string> result;
    std::string error;
  };
  // A failed match reports the part of the pointer where it stopped: the array has three elements,
  // so /data/5/text fails at /data/5. Index 01 fails although element 1 exists, because RFC 6901
  // allows no leading zeros. A body that is not JSON is a valid result without a pointer, and an
  // error with one.
  const Case cases[] = {
      {data, "/data/0/text", "hi", ""},
      {data, "/data/1/n", "1.50", ""},
      {data, "/data/2/o", "{\"k\": [1]}", ""},
      {data, "", data, ""},
      {data, "/data/5/text", std::nullopt,
       "extractPointer '/data/5/text' did not match the response (failed at '/data/5')"},
      {data, "/data/01", std::nullopt, "extractPointer '/data/01' did not match the response (failed at '/data/01')"},
      {"plain answer", "", "plain answer", ""},
      {"plain answer", "/data", std::nullopt, "extractPointer is set but the response body is not valid JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body + " " + c.pointer);
    Answer(Reply(200, c.body));
    const NodeResult result = Run(Parameters({{"extractPointer", c.pointer}}));
    EXPECT_EQ(OutputText(result, "result"), c.result);
    EXPECT_EQ(result.Error.value_or(""), c.error);
    if (c.result) {
      EXPECT_EQ(OutputText(result, "status"), "200");
      // The json output carries the entire response whatever the pointer selects, and is absent
      // when the response is not JSON.
      EXPECT_EQ(OutputText(result, "json"), c.body == data ? std::optional<std::string>(data) : std::nullopt);
    } else {
      EXPECT_TRUE(result.Outputs.empty());
    }
  }
}

TEST_F(ApiQueryNodeTest, StatusOutsideSuccess) {
  // The pointer would match "busy" here, yet the result is expected to be empty: nothing is
  // extracted from a reply outside the success range. The body still reaches the json output, and
  // the failure becomes a warning.
  Answer(Reply(503, "{\"error\": \"busy\"}"));
  NodeResult result = Run(Parameters({{"failOnError", "false"}, {"extractPointer", "/error"}}));
  EXPECT_EQ(result.Status, NodeStatus::Success);
  EXPECT_EQ(OutputText(result, "status"), "503");
  EXPECT_EQ(OutputText(result, "result"), "");
  EXPECT_EQ(OutputText(result, "json"), "{\"error\": \"busy\"}");
  EXPECT_EQ(result.Warnings, std::vector<std::string>{"request failed with status 503"});

  // The stored 503 is answered again. Now failOnError is not given, so its default "true" applies
  // and the same reply fails the node, with the body quoted in the error.
  result = Run(Parameters());
  EXPECT_EQ(result.Error, "request failed with status 503\n--- body (tail) ---\n{\"error\": \"busy\"}");
}

TEST_F(ApiQueryNodeTest, EchoedSecretsShowAsStars) {
  const ParameterMap withSecret = Parameters({{"authHeaderName", "Authorization"},
                                              {"authPrefix", "Bearer "},
                                              {"credentialRef", "api_test"},
                                              {"extractPointer", "/echo"}});
  // This body is not JSON although a pointer is set; the status error is reported, not the
  // extraction error. Only the secret itself is replaced, and the words around it stay.
  Answer(Reply(500, std::string("bad key ") + kSecret));
  EXPECT_EQ(Run(withSecret).Error, "request failed with status 500\n--- body (tail) ---\nbad key ***");

  // The secret has to be hidden in both outputs, the extracted text and the full response. The
  // "Bearer " prefix is not secret and remains.
  Answer(Reply(200, std::string("{\"echo\": \"Bearer ") + kSecret + "\"}"));
  const NodeResult echoed = Run(withSecret);
  EXPECT_EQ(OutputText(echoed, "result"), "Bearer ***");
  EXPECT_EQ(OutputText(echoed, "json"), "{\"echo\": \"Bearer ***\"}");

  ParameterMap refused = withSecret;
  // Nothing listens on the unused port, so the request fails in transport and the error quotes the
  // URL. The secret sits in the query string to show that this path is masked too.
  const std::string url = "http://127.0.0.1:" + std::to_string(testing::UnusedPort()) + "/q?key=" + kSecret;
  refused["url"] = url;
  std::string shown = url;
  shown.replace(shown.find(kSecret), std::string(kSecret).size(), "***");
  EXPECT_EQ(Run(refused).Error, "request failed: http transport failed: " + shown);
}

TEST_F(ApiQueryNodeTest, AuthHeaderStaysWithItsOrigin) {
  // A second server listens on another port, which makes it another origin. Its handler uses no
  // shared state, so it needs no lock.
  TestHttpServer elsewhere([](const ReceivedRequest&) { return Reply(200, "{\"where\": \"elsewhere\"}"); });
  // Status 307 requires the client to repeat the same method and body at the new address, which is
  // why POST and the original body are expected there.
  Answer(Reply(307, "", {{"Location", elsewhere.Url("/land")}}));
  // A header name of our own is used because HTTP clients may know to drop Authorization on such a
  // redirect, but cannot know that this one carries a secret.
  const NodeResult result = Run(Parameters({{"authHeaderName", "X-Custom-Token"}, {"credentialRef", "api_test"}}));
  EXPECT_EQ(OutputText(result, "result"), "{\"where\": \"elsewhere\"}");
  // This must stop the test when it fails, since the next line takes the first element.
  ASSERT_EQ(elsewhere.Requests().size(), 1u);
  const ReceivedRequest landed = elsewhere.Requests()[0];
  EXPECT_FALSE(landed.Has("X-Custom-Token"));
  EXPECT_EQ(landed.Method, "POST");
  EXPECT_EQ(landed.Body, "{\"q\": \"hello\"}");
}

}  // namespace
}  // namespace quorb
