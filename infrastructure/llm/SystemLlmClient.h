// The language-model client: the four chat protocols over a connection pool of its own, replies read bounded.
#pragma once

#include "core/abstractions/ILlmClient.h"
#include "infrastructure/http/SystemHttpClient.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace quorb {

// The one ILlmClient of the application. It owns an HTTP client (pooled connections recycled after 15 minutes,
// redirects followed, nothing decompressed) used only for language-model calls, and keeps no per-call state.
//
// Behaviour of CompleteAsync beyond the interface:
// - POST to BaseUrl without its trailing slashes + "/" + "chat/completions" (OpenAi, OpenAiCompatible),
//   "messages" (Anthropic) or "api/chat" (Ollama), with a compact JSON body whose keys follow each protocol's
//   fixed order, sent as "Content-Type: application/json".
// - Authentication: "Authorization: Bearer <key>" (OpenAI kinds) or "x-api-key" (Anthropic, which also always
//   gets "anthropic-version"), only with a key; never for Ollama. Neither header is sent on after a redirect to
//   another origin. The request's extra headers follow, each adding a value; a name that is not a token or that
//   describes the body ("Content-Type" …) is skipped.
// - A reply body over 64 MiB fails with "llm response too large (max 64 MB)", before its status is looked at;
//   a status outside 200-299 fails with "provider returned status <code>" and the tail of the body, the key
//   masked as "***"; a reply of another shape fails with "unexpected provider response shape"; a failed
//   exchange with "llm transport failed: <BaseUrl>". A malformed BaseUrl or JsonSchema is not wrapped.
class SystemLlmClient final : public ILlmClient {
public:
  // The API version every Anthropic request names.
  static constexpr std::string_view kAnthropicVersion = "2026-10-21";
  // The most reply body bytes read; one more fails the call.
  static constexpr std::int64_t kMaxResponseBytes = std::int64_t{64} * 1024 * 1024;
  // Anthropic's cap on generated tokens when the request sets none.
  static constexpr std::int32_t kAnthropicDefaultMaxTokens = 4096;
  // How much of a failed reply's body the error text keeps, in UTF-16 code units.
  static constexpr std::size_t kErrorBodyTailChars = 2000;

  // A client over its own connection pool with the default settings. Thread-safe.
  SystemLlmClient();
  // A client over its own connection pool with `settings`. Thread-safe.
  explicit SystemLlmClient(HttpConnectionSettings settings);
  // Calls still in flight end (cancelled) and are waited for. Must not run on a thread inside CompleteAsync.
  ~SystemLlmClient() override = default;

  SystemLlmClient(const SystemLlmClient&) = delete;
  SystemLlmClient& operator=(const SystemLlmClient&) = delete;

  // See ILlmClient::CompleteAsync and the class comment. Blocks the calling thread. Thread-safe.
  LlmResponse CompleteAsync(const LlmRequest& request, std::stop_token cancellation) override;

  // The error text of a reply with status `status` outside 200-299: "provider returned status <code>", and
  // for a non-empty body "\n--- body (tail) ---\n" with the last 2000 characters of the body decoded as UTF-8,
  // every occurrence of `key` replaced by "***" first. Thread-safe.
  static std::string ProviderErrorMessage(std::int32_t status, const Bytes& body,
                                          const std::optional<std::string>& key);

private:
  SystemHttpClient http_;
};

}  // namespace quorb
