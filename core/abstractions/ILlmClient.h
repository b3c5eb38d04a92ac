// The language-model service: one chat completion per call, its request and reply records and its error.
#pragma once

#include "core/abstractions/IHttpClient.h"
#include "core/common/Decimal.h"
#include "core/common/Error.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

namespace quorb {

// The wire protocol a request speaks.
enum class LlmProtocol : std::int32_t {
  OpenAi = 0,
  OpenAiCompatible = 1,
  Anthropic = 2,
  Ollama = 3,
};

// The member's name ("OpenAi", "OpenAiCompatible", "Anthropic", "Ollama"). Thread-safe.
constexpr std::string_view ToString(LlmProtocol protocol) noexcept {
  switch (protocol) {
    case LlmProtocol::OpenAi: return "OpenAi";
    case LlmProtocol::OpenAiCompatible: return "OpenAiCompatible";
    case LlmProtocol::Anthropic: return "Anthropic";
    case LlmProtocol::Ollama: return "Ollama";
  }
  return "Unknown";
}

// One chat completion to ask for. Members in this order.
struct LlmRequest {
  LlmProtocol Protocol = LlmProtocol::OpenAi;
  // The API root; trailing slashes are ignored and the operation's path is appended. Must be an absolute http
  // or https URL without query or fragment (callers check).
  std::string BaseUrl;
  // Sent unchanged.
  std::string Model;
  // Absent or empty: no system instructions.
  std::optional<std::string> SystemPrompt;
  std::string UserPrompt;
  std::optional<double> Temperature;
  std::optional<std::int32_t> MaxTokens;
  // The JSON text of a schema object; present means structured output is requested. Must be valid JSON
  // (callers check).
  std::optional<std::string> JsonSchema;
  // Absent: no authentication header.
  std::optional<std::string> ApiKey;
  // Extra request headers, added after the client's own, in order; may be empty.
  HttpHeaderList Headers;
  // Limit of the whole call; 0 or less means none.
  std::int32_t TimeoutMilliseconds = 0;

  bool operator==(const LlmRequest&) const = default;
};

// "LlmRequest { Protocol = …, BaseUrl = …, Model = …, ApiKey = *** }" ("null" when there is no key); the key
// itself is never shown and no other member is printed. Thread-safe.
inline std::string ToString(const LlmRequest& request) {
  return "LlmRequest { Protocol = " + std::string(ToString(request.Protocol)) + ", BaseUrl = " + request.BaseUrl +
         ", Model = " + request.Model + ", ApiKey = " + (request.ApiKey ? "***" : "null") + " }";
}

// The token counts and cost a service reported; each absent when the service did not report it.
struct LlmUsage {
  std::optional<std::int64_t> InputTokens;
  std::optional<std::int64_t> CachedInputTokens;
  std::optional<std::int64_t> OutputTokens;
  std::optional<Decimal> CostUsd;

  bool operator==(const LlmUsage&) const = default;
};

// "LlmUsage { InputTokens = …, CachedInputTokens = …, OutputTokens = …, CostUsd = … }", an absent value printed
// as nothing. Thread-safe.
inline std::string ToString(const LlmUsage& usage) {
  const auto count = [](const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : std::string();
  };
  return "LlmUsage { InputTokens = " + count(usage.InputTokens) +
         ", CachedInputTokens = " + count(usage.CachedInputTokens) + ", OutputTokens = " + count(usage.OutputTokens) +
         ", CostUsd = " + (usage.CostUsd ? usage.CostUsd->ToString() : std::string()) + " }";
}

// The outcome of a call that neither failed nor was cancelled.
struct LlmResponse {
  // The completion; absent only when the call timed out.
  std::optional<std::string> Text;
  bool TimedOut = false;
  std::optional<LlmUsage> Usage;

  bool operator==(const LlmResponse&) const = default;
};

// "LlmResponse { Text = …, TimedOut = True|False, Usage = LlmUsage { … } }", an absent value printed as
// nothing. Thread-safe.
inline std::string ToString(const LlmResponse& response) {
  return "LlmResponse { Text = " + response.Text.value_or("") + ", TimedOut = " +
         (response.TimedOut ? "True" : "False") + ", Usage = " +
         (response.Usage ? ToString(*response.Usage) : std::string()) + " }";
}

// Every failure of a language-model call other than a time-out and the caller's cancellation. The message is
// safe to show: it never holds the key.
class LlmException : public Error {
public:
  explicit LlmException(const std::string& message, std::optional<std::int32_t> statusCode = std::nullopt,
                        std::exception_ptr inner = nullptr)
      : Error(message), statusCode_(statusCode), inner_(std::move(inner)) {}

  // The status of the service's reply; absent for a transport failure. Thread-safe.
  std::optional<std::int32_t> StatusCode() const noexcept { return statusCode_; }
  // The lower-level failure this one wraps, or null. Thread-safe.
  const std::exception_ptr& Inner() const noexcept { return inner_; }

private:
  std::optional<std::int32_t> statusCode_;
  std::exception_ptr inner_;
};

// Calls chat-completion services for the language-model nodes; shared by all of them and safe for any number
// of concurrent calls.
class ILlmClient {
public:
  virtual ~ILlmClient() = default;

  // Sends `request` and returns the completion text with the reported usage, or a response with TimedOut set
  // (no text, no usage) when the request's time limit ended the call. Throws OperationCanceledError when
  // `cancellation` is stopped and LlmException for every other failure of the call. Blocks the calling
  // thread. Thread-safe.
  virtual LlmResponse CompleteAsync(const LlmRequest& request, std::stop_token cancellation) = 0;
};

}  // namespace quorb
