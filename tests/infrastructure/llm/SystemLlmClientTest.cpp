// The language-model client against a stand-in service on 127.0.0.1: URLs, bodies byte for byte, headers,
// error texts, reply shapes, usage, the size cap, time-outs, cancellation and redirects.
#include "infrastructure/llm/SystemLlmClient.h"

#include "core/concurrency/Cancellation.h"
#include "infrastructure/llm/MockLlmServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace quorb {
namespace {

using namespace std::chrono_literals;
using testing::MockLlmServer;
using testing::ReceivedRequest;
using testing::ServerReply;

// The servers live on 127.0.0.1; a proxy configured in the environment must not come between.
const bool kNoProxy = [] {
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  return true;
}();

// Shared by the header and masking tests, so what is sent and what must stay hidden are the same
// text.
constexpr const char* kKey = "sk-Secr3tKey";

// Sets no headers, so the server adds only Content-Length; the client has to read the body without
// a content type.
ServerReply Reply(int status, std::string body) {
  ServerReply reply;
  reply.Status = status;
  reply.Body = std::move(body);
  return reply;
}

// GoogleTest builds a new fixture for each test, so a reply or handler set in one does not reach
// the next. The client is declared after the service and so is destroyed first, while the service
// still runs.
class SystemLlmClientMockService : public ::testing::Test {
protected:
  // The smallest request the tests use: no key, system prompt, temperature, token cap or schema.
  // Each test adds only what it examines.
  LlmRequest Request(LlmProtocol protocol) const {
    LlmRequest request;
    request.Protocol = protocol;
    request.BaseUrl = service.BaseUrl();
    request.Model = "m1";
    request.UserPrompt = "Hi";
    // A safety net only: no test that expects an answer comes near it.
    request.TimeoutMilliseconds = 60000;
    return request;
  }

  // The message of the LlmException the call raises, with its status; fails the test when none is raised.
  std::pair<std::string, std::optional<std::int32_t>> Failure(const LlmRequest& request) {
    try {
      // Only LlmException is caught; another exception leaves the helper and fails the test by
      // itself.
      client.CompleteAsync(request, {});
    } catch (const LlmException& failure) {
      return {failure.what(), failure.StatusCode()};
    }
    // ADD_FAILURE records the failure and carries on, so an empty pair is returned for the caller
    // to compare.
    ADD_FAILURE() << "no LlmException";
    return {};
  }

  MockLlmServer service;
  SystemLlmClient client;
};

// The base URL may end in no slash, one or several: "/v1///" still posts to
// "/v1/chat/completions". For Ollama an empty path and "/" both lead to "/api/chat".
TEST_F(SystemLlmClientMockService, PostsToTheOperationPathBelowTheBaseUrl) {
  const struct {
    LlmProtocol protocol;
    std::string base;
    std::string path;
  } cases[] = {
      {LlmProtocol::OpenAi, "/v1///", "/v1/chat/completions"},
      {LlmProtocol::OpenAiCompatible, "/compat/v1", "/compat/v1/chat/completions"},
      {LlmProtocol::Anthropic, "/v1/", "/v1/messages"},
      {LlmProtocol::Ollama, "", "/api/chat"},
      {LlmProtocol::Ollama, "/", "/api/chat"},
  };
  for (const auto& c : cases) {
    LlmRequest request = Request(c.protocol);
    request.BaseUrl = service.BaseUrl(c.base);
    const LlmResponse response = client.CompleteAsync(request, {});
    // The mock gives this text only on a path it knows and a 404 otherwise, so the reply already
    // confirms the path's ending.
    EXPECT_EQ(response.Text, std::string(MockLlmServer::kDefaultCompletion)) << ToString(request);
    const ReceivedRequest received = service.LastRequest();
    EXPECT_EQ(received.Method, "POST");
    EXPECT_EQ(received.Target, c.path) << ToString(request);
    // Compared as a list, so a second Content-Type header would fail as well as a missing one.
    EXPECT_EQ(received.Values("Content-Type"), std::vector<std::string>{"application/json"});
  }
}

// Bodies are compared as text, so key order, number format and spacing all count. An empty system
// prompt is left out, while a single blank is sent.
TEST_F(SystemLlmClientMockService, WritesEachProtocolsBodyWithItsKeyOrder) {
  // Spaced and broken over lines on purpose: the request must carry the compact form below, with
  // the same keys in the same order.
  const std::string schema = "{\n  \"type\": \"object\",\n  \"properties\": { \"a\": {\"type\": \"number\"} }\n}";
  const std::string compactSchema = R"({"type":"object","properties":{"a":{"type":"number"}}})";
  const struct {
    const char* name;
    LlmProtocol protocol;
    std::optional<std::string> system;
    // Written in its shortest form, so 1.0 becomes 1. The Anthropic body leaves it out, as the
    // case with 0.5 shows.
    std::optional<double> temperature;
    // The key differs by protocol: max_completion_tokens for OpenAI, max_tokens for compatible
    // services and Anthropic, num_predict inside Ollama's options. Anthropic alone gets a value
    // when none is set, 4096.
    std::optional<std::int32_t> maxTokens;
    // OpenAI wraps the schema in response_format and Ollama puts it in format; the Anthropic body
    // does not carry it.
    std::optional<std::string> schema;
    std::string body;
  } cases[] = {
      {"openai, everything", LlmProtocol::OpenAi, "Be brief.", 0.7, 100, schema,
       R"({"model":"m1","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],)"
       R"("temperature":0.7,"max_completion_tokens":100,"response_format":{"type":"json_schema","json_schema":)"
       R"({"name":"response","strict":true,"schema":)" + compactSchema + "}}}"},
      {"openai, nothing optional", LlmProtocol::OpenAi, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       R"({"model":"m1","messages":[{"role":"user","content":"Hi"}]})"},
      {"openai, empty system prompt", LlmProtocol::OpenAi, "", std::nullopt, std::nullopt, std::nullopt,
       R"({"model":"m1","messages":[{"role":"user","content":"Hi"}]})"},
      {"openai, blank system prompt", LlmProtocol::OpenAi, " ", std::nullopt, std::nullopt, std::nullopt,
       R"({"model":"m1","messages":[{"role":"system","content":" "},{"role":"user","content":"Hi"}]})"},
      {"compatible", LlmProtocol::OpenAiCompatible, std::nullopt, 1.0, 100, std::nullopt,
       R"({"model":"m1","messages":[{"role":"user","content":"Hi"}],"temperature":1,"max_tokens":100})"},
      {"anthropic, defaults", LlmProtocol::Anthropic, std::nullopt, 0.5, std::nullopt, schema,
       R"({"model":"m1","max_tokens":4096,"messages":[{"role":"user","content":"Hi"}]})"},
      {"anthropic, system and cap", LlmProtocol::Anthropic, "Be brief.", std::nullopt, 300, std::nullopt,
       R"({"model":"m1","max_tokens":300,"system":"Be brief.","messages":[{"role":"user","content":"Hi"}]})"},
      {"anthropic, empty system prompt", LlmProtocol::Anthropic, "", std::nullopt, std::nullopt, std::nullopt,
       R"({"model":"m1","max_tokens":4096,"messages":[{"role":"user","content":"Hi"}]})"},
      {"ollama, nothing optional", LlmProtocol::Ollama, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       R"({"model":"m1","messages":[{"role":"user","content":"Hi"}],"stream":false})"},
      {"ollama, cap only", LlmProtocol::Ollama, std::nullopt, std::nullopt, 50, std::nullopt,
       R"({"model":"m1","messages":[{"role":"user","content":"Hi"}],"stream":false,"options":{"num_predict":50}})"},
      {"ollama, everything", LlmProtocol::Ollama, "Be brief.", 0.25, 50, schema,
       R"({"model":"m1","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],)"
       R"("stream":false,"options":{"temperature":0.25,"num_predict":50},"format":)" + compactSchema + "}"},
  };
  for (const auto& c : cases) {
    LlmRequest request = Request(c.protocol);
    request.SystemPrompt = c.system;
    request.Temperature = c.temperature;
    request.MaxTokens = c.maxTokens;
    request.JsonSchema = c.schema;
    // No reply is set, so the mock answers in the protocol's own shape and the call succeeds; only
    // the request matters here.
    client.CompleteAsync(request, {});
    EXPECT_EQ(service.LastRequest().Body, c.body) << c.name;
  }
}

// Each expectation is the full list of values, so an empty list demands that the header is absent.
// Ollama is given a key too and must send none of the three headers.
TEST_F(SystemLlmClientMockService, SendsTheAuthenticationHeadersOfEachProtocol) {
  const struct {
    LlmProtocol protocol;
    std::vector<std::string> authorization;
    std::vector<std::string> apiKey;
    std::vector<std::string> version;
  } cases[] = {
      {LlmProtocol::OpenAi, {std::string("Bearer ") + kKey}, {}, {}},
      {LlmProtocol::OpenAiCompatible, {std::string("Bearer ") + kKey}, {}, {}},
      {LlmProtocol::Anthropic, {}, {kKey}, {"2026-10-21"}},
      {LlmProtocol::Ollama, {}, {}, {}},
  };
  for (const auto& c : cases) {
    LlmRequest request = Request(c.protocol);
    request.ApiKey = kKey;
    client.CompleteAsync(request, {});
    const ReceivedRequest received = service.LastRequest();
    EXPECT_EQ(received.Values("Authorization"), c.authorization) << ToString(c.protocol);
    EXPECT_EQ(received.Values("x-api-key"), c.apiKey) << ToString(c.protocol);
    EXPECT_EQ(received.Values("anthropic-version"), c.version) << ToString(c.protocol);
  }

  // Without a key: no authentication header, but Anthropic still names its version.
  client.CompleteAsync(Request(LlmProtocol::Anthropic), {});
  EXPECT_FALSE(service.LastRequest().Has("x-api-key"));
  EXPECT_EQ(service.LastRequest().Values("anthropic-version"), std::vector<std::string>{"2026-10-21"});
  client.CompleteAsync(Request(LlmProtocol::OpenAi), {});
  EXPECT_FALSE(service.LastRequest().Has("Authorization"));
}

TEST_F(SystemLlmClientMockService, AddsExtraHeadersAfterItsOwnAndSkipsOnesItCannotSend) {
  LlmRequest request = Request(LlmProtocol::OpenAiCompatible);
  request.ApiKey = kKey;
  // Each entry is a case: a repeated name, a name with a space, a header the client sets itself, a
  // second Authorization and an empty value.
  request.Headers = {{"X-Team", "a"}, {"bad name", "x"}, {"Content-Type", "text/plain"}, {"X-Team", "b"},
                     {"Authorization", "extra"}, {"X-Empty", ""}};
  client.CompleteAsync(request, {});
  const ReceivedRequest received = service.LastRequest();
  // Both values arrive in the order given, although other headers stood between them.
  EXPECT_EQ(received.Values("X-Team"), (std::vector<std::string>{"a", "b"}));
  // The client's own value comes first and the extra one follows as a second header; Content-Type,
  // by contrast, keeps only the client's value.
  EXPECT_EQ(received.Values("Authorization"), (std::vector<std::string>{std::string("Bearer ") + kKey, "extra"}));
  EXPECT_EQ(received.Values("Content-Type"), std::vector<std::string>{"application/json"});
  // A list with one empty text means the header was sent without a value; an absent header would
  // give an empty list.
  EXPECT_EQ(received.Values("X-Empty"), std::vector<std::string>{""});
  for (const auto& [name, value] : received.Headers) EXPECT_NE(name, "bad name");
}

// Only the first choice counts, null content reads as empty text, and Anthropic text blocks are
// joined in order while other block types are skipped: "a", a tool use and "b" give "ab".
TEST_F(SystemLlmClientMockService, ReadsTheCompletionOfEachReplyShape) {
  const struct {
    LlmProtocol protocol;
    std::string body;
    std::string text;
  } cases[] = {
      {LlmProtocol::OpenAi, R"({"choices":[{"message":{"content":"x"}},{"message":{"content":"y"}}]})", "x"},
      {LlmProtocol::OpenAi, R"({"choices":[{"message":{"content":null}}]})", ""},
      {LlmProtocol::Ollama, R"({"message":{"content":"o"}})", "o"},
      {LlmProtocol::Ollama, R"({"message":{"content":null}})", ""},
      {LlmProtocol::Anthropic,
       R"({"content":[{"type":"text","text":"a"},{"type":"tool_use","id":"t"},{"type":"text","text":"b"}]})", "ab"},
      {LlmProtocol::Anthropic, R"({"content":[{"type":"text","text":null},{"type":"thinking"}]})", ""},
      {LlmProtocol::Anthropic, R"({"content":[]})", ""},
  };
  for (const auto& c : cases) {
    service.SetReply(Reply(200, c.body));
    // The whole response is compared, so the call must also report no time-out and, as these
    // bodies have none, no usage.
    EXPECT_EQ(client.CompleteAsync(Request(c.protocol), {}), (LlmResponse{c.text, false, std::nullopt})) << c.body;
  }
}

// Counterpart of the null cases above: content that is null is an empty completion, but content
// that is missing or not a string is refused. Text that is not JSON, and an empty body, get the
// same message.
TEST_F(SystemLlmClientMockService, RefusesAReplyOfAnotherShape) {
  const struct {
    LlmProtocol protocol;
    // The 201 case shows that a success status other than 200 is parsed too, and that the
    // exception carries the status actually received.
    int status;
    std::string body;
  } cases[] = {
      {LlmProtocol::OpenAi, 200, R"({"choices":[]})"},
      {LlmProtocol::OpenAi, 200, R"({"choices":[{"message":{}}]})"},
      {LlmProtocol::OpenAi, 200, R"({"choices":[{"message":{"content":5}}]})"},
      {LlmProtocol::OpenAiCompatible, 201, R"({"choices":{"message":{"content":"x"}}})"},
      {LlmProtocol::OpenAi, 200, "not json"},
      {LlmProtocol::OpenAi, 200, ""},
      {LlmProtocol::Ollama, 200, R"({"content":"x"})"},
      {LlmProtocol::Ollama, 200, R"([1])"},
      {LlmProtocol::Anthropic, 200, R"({"content":"x"})"},
      {LlmProtocol::Anthropic, 200, R"({"content":[{"type":"text"}]})"},
      {LlmProtocol::Anthropic, 200, R"({"content":[{"type":"text","text":1}]})"},
  };
  for (const auto& c : cases) {
    service.SetReply(Reply(c.status, c.body));
    const auto [message, status] = Failure(Request(c.protocol));
    EXPECT_EQ(message, "unexpected provider response shape") << c.body;
    EXPECT_EQ(status, c.status) << c.body;
  }
}

TEST_F(SystemLlmClientMockService, ReportsAServiceErrorWithTheKeyMasked) {
  LlmRequest request = Request(LlmProtocol::OpenAi);
  request.ApiKey = kKey;
  // The key stands twice in the body, so masking only the first occurrence would fail.
  service.SetReply(Reply(401, std::string("{\"error\":\"invalid key ") + kKey + ", again " + kKey + "\"}"));
  auto [message, status] = Failure(request);
  EXPECT_EQ(message, "provider returned status 401\n--- body (tail) ---\n{\"error\":\"invalid key ***, again ***\"}");
  EXPECT_EQ(status, 401);

  // With nothing to quote, the message ends after the status and the tail heading is left out.
  service.SetReply(Reply(500, ""));
  std::tie(message, status) = Failure(request);
  EXPECT_EQ(message, "provider returned status 500");
  EXPECT_EQ(status, 500);

  // Only the end of a long body is quoted; "é" is one character of two bytes.
  service.SetReply(Reply(503, std::string(3000, 'a') + std::string(1999, 'b') + "\xC3\xA9"));
  std::tie(message, status) = Failure(request);
  // The body has 3000 + 1999 + 1 = 5000 characters and the last 2000 are kept: 1999 b's and the
  // "é". Counting bytes would make the tail one b shorter.
  EXPECT_EQ(message, "provider returned status 503\n--- body (tail) ---\n" + std::string(1999, 'b') + "\xC3\xA9");

  // A 3xx that is not followed is a failure as well.
  service.SetReply(Reply(304, ""));
  EXPECT_EQ(Failure(request).first, "provider returned status 304");
}

TEST(SystemLlmClient, ProviderErrorMessageDecodesBrokenUtf8AndKeepsWholeCharacters) {
  const std::string body = "\xFF" "ok " + std::string(1999, 'x') + "\xF0\x9F\x98\x80";
  const Bytes bytes(body.begin(), body.end());
  // The emoji takes two of the 2000 units; the replacement of the broken byte falls outside the tail.
  EXPECT_EQ(SystemLlmClient::ProviderErrorMessage(400, bytes, std::nullopt),
            "provider returned status 400\n--- body (tail) ---\n" + std::string(1998, 'x') + "\xF0\x9F\x98\x80");
  const std::string shortBody = "\xFF" "key=k";
  // The broken byte becomes U+FFFD, three bytes in UTF-8, and both k's are masked even though one
  // is part of a longer word.
  EXPECT_EQ(SystemLlmClient::ProviderErrorMessage(400, Bytes(shortBody.begin(), shortBody.end()), "k"),
            "provider returned status 400\n--- body (tail) ---\n\xEF\xBF\xBD***ey=***");
  EXPECT_EQ(SystemLlmClient::ProviderErrorMessage(400, Bytes(shortBody.begin(), shortBody.end()), ""),
            "provider returned status 400\n--- body (tail) ---\n\xEF\xBF\xBDkey=k");
}

TEST_F(SystemLlmClientMockService, ReadsTheReportedUsage) {
  // Builds the expected record; the cost is given as text and parsed as a Decimal, so 0.0012 is
  // compared without binary rounding.
  const auto usage = [](std::optional<std::int64_t> input, std::optional<std::int64_t> cached,
                        std::optional<std::int64_t> output, std::optional<std::string> cost) {
    return std::optional<LlmUsage>(
        LlmUsage{input, cached, output, cost ? Decimal::Parse(*cost) : std::optional<Decimal>()});
  };
  // These three prefixes leave the outer object open, so each case below ends with the brace that
  // closes it.
  const std::string openAi = R"({"choices":[{"message":{"content":"x"}}],"usage":)";
  const std::string anthropic = R"({"content":[{"type":"text","text":"x"}],"usage":)";
  const std::string ollama = R"({"message":{"content":"x"})";
  const struct {
    LlmProtocol protocol;
    std::string body;
    // Absent when no field is usable: fractions, quoted numbers and 1e2 do not count as token
    // counts, and a lone total is ignored. Anthropic's cached tokens are added to the input, so 10
    // and 90 give 100 input with 90 cached; cache creation counts as input too.
    std::optional<LlmUsage> usage;
  } cases[] = {
      {LlmProtocol::OpenAi,
       openAi + R"({"prompt_tokens":10,"completion_tokens":5,"prompt_tokens_details":{"cached_tokens":2},)"
                R"("cost":0.0012}})",
       usage(10, 2, 5, "0.0012")},
      {LlmProtocol::OpenAiCompatible, openAi + R"({"input_tokens":8,"output_tokens":3,"prompt_cache_hit_tokens":4}})",
       usage(8, 4, 3, std::nullopt)},
      {LlmProtocol::OpenAiCompatible,
       openAi + R"({"prompt_tokens_details":5,"input_tokens_details":{"cached_tokens":6}}})",
       usage(std::nullopt, 6, std::nullopt, std::nullopt)},
      {LlmProtocol::OpenAi, openAi + R"({"prompt_tokens":12.5,"completion_tokens":"5","total_tokens":17}})",
       std::nullopt},
      {LlmProtocol::OpenAi, openAi + R"("none"})", std::nullopt},
      {LlmProtocol::OpenAi, openAi + R"({"cost":"free","prompt_tokens":1e2}})", std::nullopt},
      {LlmProtocol::Anthropic, anthropic + R"({"input_tokens":10,"cache_read_input_tokens":90,"output_tokens":7}})",
       usage(100, 90, 7, std::nullopt)},
      {LlmProtocol::Anthropic, anthropic + R"({"cache_creation_input_tokens":3}})",
       usage(3, std::nullopt, std::nullopt, std::nullopt)},
      {LlmProtocol::Anthropic, anthropic + R"({"output_tokens":7}})",
       usage(std::nullopt, std::nullopt, 7, std::nullopt)},
      {LlmProtocol::Anthropic, anthropic + R"({}})", std::nullopt},
      {LlmProtocol::Ollama, ollama + R"(,"prompt_eval_count":26,"eval_count":298})",
       usage(26, std::nullopt, 298, std::nullopt)},
      {LlmProtocol::Ollama, ollama + R"(,"usage":{"prompt_tokens":1}})", std::nullopt},
  };
  for (const auto& c : cases) {
    service.SetReply(Reply(200, c.body));
    const LlmResponse response = client.CompleteAsync(Request(c.protocol), {});
    // One bad field does not spoil the others: where prompt_tokens_details is a number, the cached
    // count of 6 still comes from input_tokens_details.
    EXPECT_EQ(response.Usage, c.usage) << c.body;
  }
  service.SetReply(Reply(200, openAi + R"({"prompt_tokens":10,"completion_tokens":5,"cost":0.0012}})"));
  // A missing count prints as nothing after its equals sign, as for CachedInputTokens here.
  EXPECT_EQ(ToString(client.CompleteAsync(Request(LlmProtocol::OpenAi), {})),
            "LlmResponse { Text = x, TimedOut = False, Usage = LlmUsage { InputTokens = 10, CachedInputTokens = , "
            "OutputTokens = 5, CostUsd = 0.0012 } }");
}

TEST_F(SystemLlmClientMockService, CapsTheReplyAt64MiB) {
  constexpr std::size_t kCap = 64u * 1024 * 1024;
  // Exactly the cap is still read: a valid reply padded with blanks to 64 MiB.
  const std::string reply = R"({"choices":[{"message":{"content":"big"}}]})";
  // JSON allows blanks after the value, so the padding brings the body to exactly 67,108,864 bytes
  // and leaves it valid.
  service.SetReply(Reply(200, reply + std::string(kCap - reply.size(), ' ')));
  EXPECT_EQ(client.CompleteAsync(Request(LlmProtocol::OpenAi), {}).Text, "big");

  // One byte more fails, and the size is looked at before the status.
  service.SetReply(Reply(500, std::string(kCap + 1, 'x')));
  const auto [message, status] = Failure(Request(LlmProtocol::OpenAi));
  // A check of the status first would have given "provider returned status 500" with a tail of the
  // body.
  EXPECT_EQ(message, "llm response too large (max 64 MB)");
  EXPECT_EQ(status, 500);
}

TEST_F(SystemLlmClientMockService, NamesOnlyTheBaseUrlWhenTheTransportFails) {
  LlmRequest request = Request(LlmProtocol::OpenAi);
  // The port is bound but not listening, so the connection is refused at once and the test need
  // not wait for a time-out.
  request.BaseUrl = "http://127.0.0.1:" + std::to_string(testing::UnusedPort()) + "/v1/";
  request.ApiKey = kKey;
  try {
    client.CompleteAsync(request, {});
    FAIL() << "no LlmException";
  } catch (const LlmException& failure) {
    // The URL is quoted as the caller wrote it, with its final slash and without the operation
    // path.
    EXPECT_EQ(std::string(failure.what()), "llm transport failed: " + request.BaseUrl);
    EXPECT_EQ(failure.StatusCode(), std::nullopt);
    // ASSERT ends the test here when there is no inner exception, because rethrowing a null
    // exception_ptr is undefined.
    ASSERT_TRUE(failure.Inner());
    EXPECT_THROW(std::rethrow_exception(failure.Inner()), HttpTransportException);
  }
}

TEST_F(SystemLlmClientMockService, ATimeLimitEndingTheCallIsATimedOutResponse) {
  // The service sends its headers, then stalls in the body.
  ServerReply stall = Reply(200, "{\"choices\":");
  // The 11 bytes sent are announced as 111, so the client has a status and part of a body when its
  // time runs out.
  stall.StallMode = ServerReply::Stall::AfterHeaders;
  service.SetReply(stall);
  LlmRequest request = Request(LlmProtocol::OpenAi);
  request.TimeoutMilliseconds = 300;
  // Running out of time is a result, not an exception: the text is absent, and the partial body is
  // not reported.
  EXPECT_EQ(client.CompleteAsync(request, {}), (LlmResponse{std::nullopt, true, std::nullopt}));
}

TEST_F(SystemLlmClientMockService, NoTimeLimitWaitsForASlowService) {
  service.SetHandler([](const ReceivedRequest& received) {
    // Sleeps on the connection's thread before any byte of the reply is sent, so the client waits
    // for the headers.
    std::this_thread::sleep_for(1500ms);
    return MockLlmServer::ShapedReply(received, "late");
  });
  LlmRequest request = Request(LlmProtocol::Ollama);
  // Zero means no limit, not an immediate time-out; otherwise the call would end before the
  // handler wakes.
  request.TimeoutMilliseconds = 0;
  EXPECT_EQ(client.CompleteAsync(request, {}).Text, "late");
}

TEST_F(SystemLlmClientMockService, TheCallersStopPropagates) {
  ServerReply stall;
  // Nothing is sent in this mode, so the call cannot finish by itself before the stop.
  stall.StallMode = ServerReply::Stall::BeforeHeaders;
  service.SetReply(stall);
  std::stop_source stop;
  // The call blocks, so it runs on a second thread. It uses `stop` by reference; `call` is
  // declared later and so destroyed first, and its destructor waits for the thread.
  auto call = std::async(std::launch::async,
                         [&] { return client.CompleteAsync(Request(LlmProtocol::OpenAi), stop.get_token()); });
  ASSERT_TRUE([&] {
    // Polls for up to 200 × 50 ms = 10 s. Stopping only after the request arrived means a call in
    // flight is cancelled, not one that has yet to start.
    for (int i = 0; i < 200 && service.Requests().empty(); ++i) std::this_thread::sleep_for(50ms);
    return !service.Requests().empty();
  }());
  stop.request_stop();
  // The bounded wait makes an ignored stop fail this line, well before the request's own limit of
  // 60 s.
  ASSERT_EQ(call.wait_for(20s), std::future_status::ready);
  // The caller's stop surfaces as its own exception type, unlike the time limit, which gives a
  // TimedOut response.
  EXPECT_THROW(call.get(), OperationCanceledError);
}

TEST(SystemLlmClient, KeepsCredentialHeadersToTheirOriginOnRedirects) {
  // Declared before `front`, whose handler refers to it, so `front` and its threads are gone
  // before this is destroyed.
  MockLlmServer target;
  MockLlmServer front;
  // Another port is another origin; a same-origin hop keeps the headers.
  front.SetHandler([&](const ReceivedRequest& received) {
    ServerReply reply;
    // Only paths under /v1/ are redirected. The second hop goes to /same/chat/completions, which
    // misses this test and is answered, so there is no loop.
    if (received.Target.starts_with("/v1/")) {
      // 307 keeps the method and body, so the hop is again a POST with the same JSON.
      reply.Status = 307;
      // The Anthropic call gets an absolute URL on the other server's port; the OpenAI call gets a
      // relative path, which stays on this origin.
      reply.Headers = {{"Location", received.Target.starts_with("/v1/messages") ? target.BaseUrl("/v1/messages")
                                                                                : "/same/chat/completions"}};
      return reply;
    }
    return MockLlmServer::ShapedReply(received, "same origin");
  });
  SystemLlmClient client;

  LlmRequest request;
  request.Protocol = LlmProtocol::Anthropic;
  request.BaseUrl = front.BaseUrl();
  request.Model = "m";
  request.UserPrompt = "Hi";
  request.ApiKey = kKey;
  request.Headers = {{"X-Trace", "t1"}};
  // Only `target` answers with the default text, so this shows the redirect was followed across
  // origins.
  EXPECT_EQ(client.CompleteAsync(request, {}).Text, std::string(MockLlmServer::kDefaultCompletion));
  const ReceivedRequest moved = target.LastRequest();
  // Just the credential is dropped on the way; the caller's extra header and the protocol version
  // below still arrive.
  EXPECT_FALSE(moved.Has("x-api-key"));
  EXPECT_EQ(moved.Header("X-Trace"), "t1");
  EXPECT_EQ(moved.Header("anthropic-version"), "2026-10-21");

  // The rest of the request is reused, key included, so only the protocol and with it the
  // redirect's destination change.
  request.Protocol = LlmProtocol::OpenAi;
  EXPECT_EQ(client.CompleteAsync(request, {}).Text, "same origin");
  // The last request at `front` is the one after the hop, as its target below confirms, and it
  // still carries the key.
  EXPECT_EQ(front.LastRequest().Header("Authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(front.LastRequest().Target, "/same/chat/completions");
}

TEST(LlmRecords, TextFormsNeverShowTheKey) {
  LlmRequest request;
  request.Protocol = LlmProtocol::OpenAiCompatible;
  request.BaseUrl = "http://localhost:8000/v1";
  request.Model = "m";
  // The expected texts leave the prompt out as well as the key, so logging a request reveals
  // neither.
  request.UserPrompt = "secret prompt";
  EXPECT_EQ(ToString(request),
            "LlmRequest { Protocol = OpenAiCompatible, BaseUrl = http://localhost:8000/v1, Model = m, ApiKey = null }");
  request.ApiKey = kKey;
  // A set key prints as a fixed mask and an unset one as null, which shows whether a key was given
  // but not its length.
  EXPECT_EQ(ToString(request),
            "LlmRequest { Protocol = OpenAiCompatible, BaseUrl = http://localhost:8000/v1, Model = m, ApiKey = *** }");
  // Here an absent text or usage prints as nothing, not as null, and the flag is written with a
  // capital.
  EXPECT_EQ(ToString(LlmResponse{std::nullopt, true, std::nullopt}),
            "LlmResponse { Text = , TimedOut = True, Usage =  }");
}

}  // namespace
}  // namespace quorb
