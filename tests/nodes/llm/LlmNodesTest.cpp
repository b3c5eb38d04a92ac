// The ai.llm and ai.llm.custom nodes through the real client against the stand-in language-model service on
// 127.0.0.1: definitions, parameter failures before any traffic, providers, structured output and secrets.
#include "nodes/llm/CustomLlmNode.h"
#include "nodes/llm/LlmNode.h"

#include "core/concurrency/Cancellation.h"
#include "infrastructure/llm/MockLlmServer.h"
#include "infrastructure/llm/SystemLlmClient.h"
#include "secrets/CredentialStore.h"
#include "secrets/NoSecretStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

namespace quorb {
namespace {

using namespace std::chrono_literals;
using testing::MockLlmServer;
using testing::ReceivedRequest;
using testing::ServerReply;

// The service lives on 127.0.0.1; a proxy configured in the environment must not come between.
const bool kNoProxy = [] {
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  // The initializer runs before the tests, so the variables are in place when a client makes its
  // first request. Both spellings are set because programs differ in which one they read, and the
  // last argument of 1 replaces values already in the environment.
  return true;
}();

// SetUp puts this value in the environment; the tests then look for it in request headers and for
// its masked form in results.
constexpr const char* kKey = "sk-LlmN0deKey";

Message TextMessage(std::string text) { return Message{Value(std::move(text)), MessageMetadata::Empty()}; }

// Gives each test a running service and both node factories, which share one client and one
// credential store. Tests build a parameter map with LlmParameters or CustomParameters, pass it to
// Run, and compare the result or the request that the service recorded.
class LlmNodesMockService : public ::testing::Test {
protected:
  // The reference "llm-test" resolves to this variable: the name is upper-cased, its dash becomes
  // an underscore, and the prefix is put in front. The "llm-missing" cases show the same rule in
  // their error text. The variable is process-wide, so TearDown removes it again.
  void SetUp() override { ::setenv("QUORB_CREDENTIAL_LLM_TEST", kKey, 1); }
  void TearDown() override { ::unsetenv("QUORB_CREDENTIAL_LLM_TEST"); }

  // A valid ai.llm parameter set aimed at the stand-in service, with `changes` applied (a change to nothing
  // removes the parameter).
  ParameterMap LlmParameters(std::initializer_list<std::pair<const std::string, std::optional<std::string>>> changes) {
    // This set runs without error as it stands, so a failure in a test comes from the changes it
    // passes. Temperature, maxTokens and jsonSchema are left out, and the request bodies show that
    // they are then not sent.
    ParameterMap parameters = {{"provider", "openai"},       {"model", "m1"},
                               {"userPrompt", "Hi"},        {"credentialRef", "llm-test"},
                               {"baseUrl", service.BaseUrl()}, {"timeoutSeconds", "60"}};
    return Apply(std::move(parameters), changes);
  }

  // The same idea for ai.llm.custom, which has no provider parameter. There is no credentialRef
  // here either, so a request carries no key unless the test adds one.
  ParameterMap CustomParameters(
      std::initializer_list<std::pair<const std::string, std::optional<std::string>>> changes) {
    ParameterMap parameters = {{"baseUrl", service.BaseUrl()}, {"model", "m1"}, {"userPrompt", "Hi"},
                               {"timeoutSeconds", "60"}};
    return Apply(std::move(parameters), changes);
  }

  // Works on its own copy and applies the changes in order. A value adds or overwrites a
  // parameter, while nullopt erases it. That keeps "missing" apart from "present but blank":
  // {"model", nullopt} removes the model, {"model", " "} leaves a blank one for the node to
  // reject.
  static ParameterMap Apply(ParameterMap parameters,
                            std::initializer_list<std::pair<const std::string, std::optional<std::string>>> changes) {
    for (const auto& [name, value] : changes) {
      if (value) {
        parameters[name] = *value;
      } else {
        parameters.erase(name);
      }
    }
    return parameters;
  }

  // Creates a new node for every call, so no node state passes from one run to the next. The wired
  // pairs become text messages on the named input ports. The default stop token has no stop source
  // behind it and so can never ask for cancellation. Exceptions are let through, which the
  // cancellation test relies on.
  static NodeResult Run(const INodeFactory& factory, ParameterMap parameters,
                        std::initializer_list<std::pair<std::string, std::string>> wired = {},
                        std::stop_token cancellation = {}) {
    NodeExecutionInput input;
    input.Parameters = std::move(parameters);
    for (const auto& [port, text] : wired) input.Inputs.emplace(port, TextMessage(text));
    return factory.Create()->ExecuteAsync(input, std::move(cancellation));
  }

  // Members are initialized in the order declared. The client and the credential store must stay
  // above the two factories, whose initializers use them.
  MockLlmServer service;
  std::shared_ptr<SystemLlmClient> client = std::make_shared<SystemLlmClient>();
  std::shared_ptr<CredentialStore> credentials = std::make_shared<CredentialStore>(std::make_shared<NoSecretStore>());
  LlmNodeFactory llm{client, credentials};
  CustomLlmNodeFactory custom{client, credentials};
};

TEST_F(LlmNodesMockService, Definitions) {
  EXPECT_EQ(llm.Definition().Descriptor,
            (NodeDescriptor{"ai.llm", "LLM",
                            "Sends a system+user prompt to OpenAI, Anthropic, or Ollama; outputs the completion text "
                            "and parsed JSON when a schema is requested.",
                            "Ai", "llm"}));
  EXPECT_EQ(custom.Definition().Descriptor,
            (NodeDescriptor{"ai.llm.custom", "Custom LLM",
                            "Calls any OpenAI-compatible endpoint (MiniMax, DeepSeek, Groq, vLLM, LM Studio, "
                            "self-host) by base URL; outputs the completion text and parsed JSON when a schema is "
                            "requested.",
                            "Ai", "llm-custom"}));
  // One pair of lists serves both nodes, since their ports must be identical. Both prompts can be
  // wired, and "json" is a port of its own beside "text".
  const std::vector<PortDescriptor> inputs = {{"userPrompt", PortKind::Text, false, 1, false, 0},
                                              {"systemPrompt", PortKind::Text, false, 1, false, 0}};
  const std::vector<PortDescriptor> outputs = {{"text", PortKind::Text, true, 1, false, 1},
                                               {"json", PortKind::Json, true, 1, false, 0}};
  // The casts give both elements the same pointer type; without them the braced list would have no
  // single element type to deduce.
  for (const INodeFactory* factory :
       {static_cast<const INodeFactory*>(&llm), static_cast<const INodeFactory*>(&custom)}) {
    EXPECT_EQ(factory->Definition().Inputs, inputs);
    EXPECT_EQ(factory->Definition().Outputs, outputs);
    // Each call must hand out a separate node. Both results live until the comparison is done, so
    // a reused address cannot make two nodes look like one.
    EXPECT_NE(factory->Create(), factory->Create());
  }

  // Reduces the descriptors to their names, so that one comparison checks both which parameters
  // exist and the order they come in.
  const auto names = [](const std::vector<ParameterDescriptor>& parameters) {
    std::vector<std::string> list;
    for (const ParameterDescriptor& parameter : parameters) list.push_back(parameter.Name);
    return list;
  };
  const auto& llmParameters = llm.Definition().Parameters;
  // The order checked here gives the indexes below their meaning: 0 is provider, 4 temperature, 6
  // jsonSchema, 7 allowTextFallback and 8 credentialRef. Inserting a parameter shifts them, so the
  // indexes must be changed along with this list.
  EXPECT_EQ(names(llmParameters),
            (std::vector<std::string>{"provider", "model", "userPrompt", "systemPrompt", "temperature", "maxTokens",
                                      "jsonSchema", "allowTextFallback", "credentialRef", "baseUrl",
                                      "timeoutSeconds"}));
  EXPECT_EQ(llmParameters[0].Choices, (std::vector<std::string>{"openai", "anthropic", "ollama"}));
  // The visibility rules match what the node does with each provider: temperature is not read for
  // anthropic, the text fallback matters where structured output is not supported, and ollama
  // needs no credential.
  EXPECT_EQ(llmParameters[4].VisibleWhen, (VisibilityRule{"provider", {"openai", "ollama"}}));
  EXPECT_EQ(llmParameters[7].VisibleWhen, (VisibilityRule{"provider", {"anthropic"}}));
  EXPECT_EQ(llmParameters[8].VisibleWhen, (VisibilityRule{"provider", {"openai", "anthropic"}}));
  EXPECT_EQ(llmParameters[8].Editor, ParameterEditor::Secret);
  EXPECT_EQ(std::tuple(llmParameters[4].Editor, llmParameters[4].Min, llmParameters[4].Max, llmParameters[4].Step),
            std::tuple(ParameterEditor::Slider, std::optional<double>(0), std::optional<double>(2),
                       std::optional<double>(0.1)));

  const auto& customParameters = custom.Definition().Parameters;
  EXPECT_EQ(names(customParameters),
            (std::vector<std::string>{"baseUrl", "model", "userPrompt", "systemPrompt", "temperature", "maxTokens",
                                      "jsonSchema", "headers", "credentialRef", "timeoutSeconds"}));
  EXPECT_EQ(customParameters[0].Description,
            "OpenAI-compatible API root, e.g. https://api.example.com/v1 or http://localhost:8000/v1.");
  // With no provider to choose between, no parameter here depends on another for its visibility.
  // AllowOptional holds even for baseUrl and model, so their absence is reported when the node
  // runs, as the failure cases below show.
  for (const ParameterDescriptor& parameter : customParameters) {
    EXPECT_FALSE(parameter.VisibleWhen) << parameter.Name;
    EXPECT_EQ(parameter.Kind, parameter.Name == "jsonSchema" ? PortKind::Json : PortKind::Text) << parameter.Name;
    EXPECT_TRUE(parameter.AllowOptional) << parameter.Name;
  }
  EXPECT_EQ(llmParameters[6].Kind, PortKind::Json);
}

TEST_F(LlmNodesMockService, LlmFailsOnItsFirstBadParameterBeforeAnyTraffic) {
  // Cases with two faults fix the order of the checks. A bad provider is reported although the
  // model is missing too, and maxTokens "0" is reported before timeoutSeconds "-1". The provider
  // is trimmed and lower-cased before it is compared and quoted, so " Azure " appears as 'azure'.
  // "NaN" parses as a number and then fails the range check, so its message is about the range.
  const struct {
    ParameterMap parameters;
    std::string error;
  } cases[] = {
      {LlmParameters({{"provider", " Azure "}}), "provider must be one of openai, anthropic, ollama, got 'azure'"},
      {LlmParameters({{"provider", " Azure "}, {"model", std::nullopt}}),
       "provider must be one of openai, anthropic, ollama, got 'azure'"},
      {LlmParameters({{"model", " "}}), "model is required"},
      {LlmParameters({{"userPrompt", std::nullopt}}),
       "userPrompt is required (wire the userPrompt input or set the parameter)"},
      {LlmParameters({{"temperature", "warm"}}), "temperature must be a number, got 'warm'"},
      {LlmParameters({{"temperature", "2.5"}}), "temperature must be between 0 and 2, got '2.5'"},
      {LlmParameters({{"provider", "ollama"}, {"temperature", "NaN"}}),
       "temperature must be between 0 and 2, got 'NaN'"},
      {LlmParameters({{"maxTokens", "0"}, {"timeoutSeconds", "-1"}}), "maxTokens must be a positive integer, got '0'"},
      {LlmParameters({{"timeoutSeconds", "2147484"}}), "timeoutSeconds too large (max 2147483)"},
      {LlmParameters({{"jsonSchema", "{"}}), "jsonSchema is not valid JSON"},
      {LlmParameters({{"allowTextFallback", "yes"}}), "allowTextFallback must be 'true' or 'false', got 'yes'"},
      {LlmParameters({{"allowTextFallback", "  "}}), "allowTextFallback must be 'true' or 'false', got ''"},
      {LlmParameters({{"baseUrl", "ftp://example.com"}}),
       "baseUrl must be an absolute http/https URL, got 'ftp://example.com'"},
      {LlmParameters({{"baseUrl", "http://example.com/v1?x=1"}}), "baseUrl must not contain a query or fragment"},
      {LlmParameters({{"provider", "anthropic"}, {"jsonSchema", "{}"}}),
       "provider 'anthropic' has no structured-output support; remove jsonSchema or set allowTextFallback=true"},
      {LlmParameters({{"credentialRef", std::nullopt}}), "credentialRef is required for provider 'openai'"},
      {LlmParameters({{"provider", "anthropic"}, {"credentialRef", " "}}),
       "credentialRef is required for provider 'anthropic'"},
      {LlmParameters({{"credentialRef", "llm-missing"}}),
       "credential 'llm-missing' not found: set environment variable QUORB_CREDENTIAL_LLM_MISSING or add it via "
       "Settings \u2192 Secrets"},
      {LlmParameters({{"credentialRef", "!!"}}), "credentialRef is not a usable credential name"},
  };
  for (const auto& c : cases) {
    const NodeResult result = Run(llm, c.parameters);
    // The whole result is compared, so the message must match to the letter and nothing else may
    // come with it.
    EXPECT_EQ(result, NodeResult::Failure(c.error)) << c.error;
  }
  // The same service stood behind all the cases, so one check at the end shows that none of them
  // sent a request. That includes the credential cases, which fail on looking up the key.
  EXPECT_TRUE(service.Requests().empty());
}

TEST_F(LlmNodesMockService, CustomFailsOnItsFirstBadParameterBeforeAnyTraffic) {
  // The order shows here as well: baseUrl is checked before model, and jsonSchema before headers.
  // One bad header line fails the node even when the line before it is good, as in "X-A: 1"
  // followed by "bad". An authorization header is refused because header text is stored in
  // plaintext, and the message points to credentialRef.
  const struct {
    ParameterMap parameters;
    std::string error;
  } cases[] = {
      {CustomParameters({{"baseUrl", std::nullopt}, {"model", std::nullopt}}), "baseUrl is required"},
      {CustomParameters({{"baseUrl", "localhost:8000/v1"}}),
       "baseUrl must be an absolute http/https URL, got 'localhost:8000/v1'"},
      {CustomParameters({{"model", std::nullopt}}), "model is required"},
      {CustomParameters({{"userPrompt", "\n"}}),
       "userPrompt is required (wire the userPrompt input or set the parameter)"},
      {CustomParameters({{"temperature", "3"}}), "temperature must be between 0 and 2, got '3'"},
      {CustomParameters({{"maxTokens", "many"}}), "maxTokens must be a positive integer, got 'many'"},
      {CustomParameters({{"timeoutSeconds", "-1"}}), "timeoutSeconds must be a non-negative integer, got '-1'"},
      {CustomParameters({{"jsonSchema", "[]"}, {"headers", "bad"}}), "jsonSchema must be a JSON object"},
      {CustomParameters({{"headers", "X-A: 1\nbad"}}), "invalid header (expected 'Name: Value'): 'bad'"},
      {CustomParameters({{"headers", "authorization: Bearer x"}}),
       "header 'authorization' is not allowed; use credentialRef for secrets (headers are stored in plaintext)"},
      {CustomParameters({{"credentialRef", "llm-missing"}}),
       "credential 'llm-missing' not found: set environment variable QUORB_CREDENTIAL_LLM_MISSING or add it via "
       "Settings \u2192 Secrets"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(custom, c.parameters), NodeResult::Failure(c.error)) << c.error;
  }
  // An empty request log proves that the node rejected the parameters itself and did not pass on
  // an error from the service.
  EXPECT_TRUE(service.Requests().empty());
}

TEST_F(LlmNodesMockService, LlmCallsTheChosenProvider) {
  // openai, written with capitals and blanks: a bearer key, the temperature and the completion cap.
  NodeResult result = Run(llm, LlmParameters({{"provider", " OpenAI "}, {"temperature", "0.5"}, {"maxTokens", "+5"}}));
  // No schema was asked for, so the result has a "text" output and no "json" entry at all.
  EXPECT_EQ(result, NodeResult::Success({{"text", Value(std::string(MockLlmServer::kDefaultCompletion))}}));
  ReceivedRequest received = service.LastRequest();
  EXPECT_EQ(received.Target, "/v1/chat/completions");
  EXPECT_EQ(received.Header("Authorization"), std::string("Bearer ") + kKey);
  // Comparing the exact body also fixes the order of its members and the form of the numbers: "+5"
  // is sent as 5. For openai the cap is named max_completion_tokens, while the custom node sends
  // max_tokens.
  EXPECT_EQ(received.Body,
            R"({"model":"m1","messages":[{"role":"user","content":"Hi"}],"temperature":0.5,)"
            R"("max_completion_tokens":5})");

  // anthropic reads no temperature, drops the schema with the fallback and caps at 4096.
  result = Run(llm, LlmParameters({{"provider", "anthropic"}, {"temperature", "warm"}, {"jsonSchema", "{}"},
                                   {"allowTextFallback", " TRUE "}, {"systemPrompt", "Be brief."}}));
  // Success with text alone shows two things: the temperature "warm", an error for openai, was not
  // looked at, and the fallback " TRUE " was accepted despite its blanks and capitals.
  EXPECT_EQ(result, NodeResult::Success({{"text", Value(std::string(MockLlmServer::kDefaultCompletion))}}));
  received = service.LastRequest();
  EXPECT_EQ(received.Target, "/v1/messages");
  EXPECT_EQ(received.Header("x-api-key"), kKey);
  // The system prompt is a member of its own here and not a message with the role "system".
  // max_tokens is 4096 because the parameters set no cap.
  EXPECT_EQ(received.Body,
            R"({"model":"m1","max_tokens":4096,"system":"Be brief.","messages":[{"role":"user","content":"Hi"}]})");

  // ollama never reads a credential, so a missing one does not matter, and sends no key.
  result = Run(llm, LlmParameters({{"provider", "ollama"}, {"credentialRef", "llm-missing"},
                                   {"baseUrl", service.BaseUrl("/")}}));
  EXPECT_EQ(result, NodeResult::Success({{"text", Value(std::string(MockLlmServer::kDefaultCompletion))}}));
  received = service.LastRequest();
  // The base URL was given with a trailing slash, yet the path has no doubled slash, because the
  // slash is removed before the operation's path is added.
  EXPECT_EQ(received.Target, "/api/chat");
  // Both header forms are checked, since openai takes its key as a bearer token and anthropic
  // takes it in x-api-key.
  EXPECT_FALSE(received.Has("Authorization"));
  EXPECT_FALSE(received.Has("x-api-key"));
}

TEST_F(LlmNodesMockService, WiredPromptsWinOnlyWhenNotEmpty) {
  // Each prompt is decided separately. The wired user text replaces "param user", while the empty
  // wired system text counts as not wired and leaves "param system" in use.
  Run(llm, LlmParameters({{"systemPrompt", "param system"}, {"userPrompt", "param user"}}),
      {{"userPrompt", "wired user"}, {"systemPrompt", ""}});
  EXPECT_EQ(service.LastRequest().Body,
            R"({"model":"m1","messages":[{"role":"system","content":"param system"},)"
            R"({"role":"user","content":"wired user"}]})");
  // With the parameter gone as well, an empty wired text has nothing to fall back on, so the node
  // fails as if no prompt had been given.
  EXPECT_EQ(Run(custom, CustomParameters({{"userPrompt", std::nullopt}}), {{"userPrompt", ""}}),
            NodeResult::Failure("userPrompt is required (wire the userPrompt input or set the parameter)"));
}

TEST_F(LlmNodesMockService, CustomSendsItsHeadersAndOptionalBearerKey) {
  NodeResult result = Run(custom, CustomParameters({{"headers", "X-Team: core\n\nX-Route: a:b"},
                                                    {"credentialRef", "llm-test"},
                                                    {"maxTokens", "100"},
                                                    {"baseUrl", service.BaseUrl("/compat/v1//")}}));
  EXPECT_EQ(result, NodeResult::Success({{"text", Value(std::string(MockLlmServer::kDefaultCompletion))}}));
  ReceivedRequest received = service.LastRequest();
  // Both trailing slashes of "/compat/v1//" are dropped, but the path itself is kept, so a service
  // mounted below a prefix can be reached.
  EXPECT_EQ(received.Target, "/compat/v1/chat/completions");
  EXPECT_EQ(received.Header("Authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(received.Header("X-Team"), "core");
  // A header line is split at its first colon, so the value "a:b" arrives whole. The blank line
  // between the two headers is skipped and is not an error.
  EXPECT_EQ(received.Header("X-Route"), "a:b");
  // An OpenAI-compatible endpoint gets the cap as max_tokens, unlike the openai provider of
  // ai.llm.
  EXPECT_EQ(received.Body, R"({"model":"m1","messages":[{"role":"user","content":"Hi"}],"max_tokens":100})");

  // No credential, no headers: nothing but the request's own.
  Run(custom, CustomParameters({}));
  // The variable still holds the previous request, which did have these headers, so it must be
  // fetched again before the checks.
  received = service.LastRequest();
  EXPECT_FALSE(received.Has("Authorization"));
  EXPECT_FALSE(received.Has("X-Team"));
}

TEST_F(LlmNodesMockService, StructuredOutputNeedsAJsonCompletion) {
  // A byte order mark, blanks and a closing newline surround the object, so the test can tell
  // cleaned output from untouched output.
  const std::string completion = "\xEF\xBB\xBF  {\"answer\": 42}\n ";
  service.SetCompletion(completion);
  const std::string schema = "{\n  \"type\": \"object\"\n}";
  // "text" keeps the completion byte for byte, while "json" holds only the object. The blank after
  // its colon survives, so the JSON is cut out of the text and not written anew.
  const NodeResult expected =
      NodeResult::Success({{"text", Value(completion)}, {"json", Value(std::string("{\"answer\": 42}"))}});
  EXPECT_EQ(Run(llm, LlmParameters({{"jsonSchema", schema}})), expected);
  EXPECT_EQ(Run(llm, LlmParameters({{"provider", "ollama"}, {"jsonSchema", schema}})), expected);
  EXPECT_EQ(Run(custom, CustomParameters({{"jsonSchema", schema}})), expected);
  // The schema was written over three lines but travels without its white space. Only the most
  // recent request is examined, which is the custom node's.
  EXPECT_NE(service.LastRequest().Body.find(R"("schema":{"type":"object"})"), std::string::npos);

  service.SetCompletion("The answer is 42.");
  // The same completion fails with a schema and succeeds without one in the next check, so it is
  // the request for structured output that makes plain text an error.
  EXPECT_EQ(Run(custom, CustomParameters({{"jsonSchema", schema}})),
            NodeResult::Failure("structured output requested but the completion was not valid JSON"));
  EXPECT_EQ(Run(custom, CustomParameters({})),
            NodeResult::Success({{"text", Value(std::string("The answer is 42."))}}));
}

TEST_F(LlmNodesMockService, TheKeyNeverLeavesTheNode) {
  ServerReply refused;
  refused.Status = 401;
  // The error body repeats the key, as a service might when refusing it. Since the node puts the
  // end of that body into its message, the key has to be masked there.
  refused.Body = std::string("{\"error\": \"bad key ") + kKey + "\"}";
  service.SetReply(refused);
  EXPECT_EQ(Run(llm, LlmParameters({})),
            NodeResult::Failure("provider returned status 401\n--- body (tail) ---\n{\"error\": \"bad key ***\"}"));

  // A service that echoes the key in its completion.
  service.SetReply(std::nullopt);
  // The fixed 401 reply is cleared just before this, so that the handler answers instead. It
  // builds each reply from the request it receives, which lets the real key come back inside a
  // completion.
  service.SetHandler([](const ReceivedRequest& request) {
    return MockLlmServer::ShapedReply(request, "you sent " + request.Header("Authorization"));
  });
  // Masking covers successful output too. Only the key is replaced by ***, and "Bearer " before it
  // stays.
  EXPECT_EQ(Run(custom, CustomParameters({{"credentialRef", "llm-test"}})),
            NodeResult::Success({{"text", Value(std::string("you sent Bearer ***"))}}));
}

TEST_F(LlmNodesMockService, ServiceFailuresAreNodeFailures) {
  ServerReply shapeless;
  // This is valid JSON with an empty list of choices, so the failure comes from finding no
  // completion and not from parsing.
  shapeless.Body = "{\"choices\": []}";
  service.SetReply(shapeless);
  EXPECT_EQ(Run(custom, CustomParameters({})), NodeResult::Failure("unexpected provider response shape"));

  const std::string unreachable = "http://127.0.0.1:" + std::to_string(testing::UnusedPort()) + "/v1";
  // The slash is added to the parameter but is absent from the expected message, so the error
  // quotes the normalized URL.
  EXPECT_EQ(Run(custom, CustomParameters({{"baseUrl", unreachable + "/"}})),
            NodeResult::Failure("llm transport failed: " + unreachable));

  ServerReply stall;
  stall.StallMode = ServerReply::Stall::BeforeHeaders;
  service.SetReply(stall);
  // The service holds back even the headers, so only the node's own limit can end the call. One
  // second replaces the default 60 to keep the test short, and the message repeats that number.
  EXPECT_EQ(Run(llm, LlmParameters({{"timeoutSeconds", "1"}})), NodeResult::Failure("request timed out after 1s"));
}

TEST_F(LlmNodesMockService, CancellationIsRaisedNotReturned) {
  ServerReply stall;
  stall.StallMode = ServerReply::Stall::BeforeHeaders;
  service.SetReply(stall);
  std::stop_source stop;
  // Run blocks, so it needs a thread of its own while this one asks for the stop. The lambda
  // refers to locals and the fixture, which is sound because a future from std::async waits for
  // its task when destroyed, even if an assertion ends the test early.
  auto run = std::async(std::launch::async, [&] { return Run(custom, CustomParameters({}), {}, stop.get_token()); });
  // Waits until the service has recorded the request, so the stop meets a call in progress and not
  // one that has yet to start. The wait is at most 400 times 25 ms, or 10 seconds.
  for (int i = 0; i < 400 && service.Requests().empty(); ++i) std::this_thread::sleep_for(25ms);
  stop.request_stop();
  // The 20 seconds are well under the node's time-out of 60, so a run that ignored the stop and
  // merely timed out would fail here.
  ASSERT_EQ(run.wait_for(20s), std::future_status::ready);
  // get() rethrows what the task threw. Cancellation has to arrive as an exception, unlike the
  // time-out above, which is returned as a failed result.
  EXPECT_THROW(run.get(), OperationCanceledError);
}

}  // namespace
}  // namespace quorb
