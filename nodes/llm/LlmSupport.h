// The parameter checks and the call routine the two language-model nodes share.
#pragma once

#include "core/abstractions/IHttpClient.h"
#include "core/abstractions/ILlmClient.h"
#include "core/abstractions/NodeExecutionInput.h"
#include "core/abstractions/NodeResult.h"
#include "core/abstractions/PortDescriptor.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

// Every Try… routine reports failure only through its result and `error` (the node's failure text, empty on
// success); none throws. Absent texts are parameters the node was not given.
class LlmSupport {
public:
  static constexpr std::int32_t kMaxTimeoutSeconds = 2147483;
  static constexpr std::int32_t kDefaultTimeoutSeconds = 120;
  // The upper bound of temperature both node types pass.
  static constexpr double kMaxTemperature = 2;

  LlmSupport() = delete;

  // The input ports of both node types: `userPrompt` and `systemPrompt`, optional texts. Thread-safe.
  static std::vector<PortDescriptor> InputPorts();
  // The output ports of both node types: `text` (one message on success) and `json` (one when structured
  // output was requested). Thread-safe.
  static std::vector<PortDescriptor> OutputPorts();

  // `raw`, trimmed, as an absolute http or https URL without query or fragment; `normalized` is it without
  // trailing "/". Thread-safe.
  static bool TryValidateBaseUrl(std::string_view raw, std::string& normalized, std::string& error);

  // Nothing for an absent or blank text; otherwise an invariant floating-point number from 0 to `maximum`.
  // Thread-safe.
  static bool TryParseTemperature(const std::optional<std::string>& text, double maximum,
                                  std::optional<double>& temperature, std::string& error);

  // Nothing for an absent or blank text; otherwise a 32-bit integer above 0 (blanks and a sign allowed).
  // Thread-safe.
  static bool TryParseMaxTokens(const std::optional<std::string>& text, std::optional<std::int32_t>& maxTokens,
                                std::string& error);

  // Whole seconds from 0 to 2147483, 120 for an absent or blank text; 0 means no time limit. Thread-safe.
  static bool TryParseTimeout(const std::optional<std::string>& text, std::int32_t& seconds, std::string& error);

  // Nothing for an absent or blank text; otherwise the text itself, which must be one strict JSON object.
  // Thread-safe.
  static bool TryValidateJsonSchema(const std::optional<std::string>& text, std::optional<std::string>& schema,
                                    std::string& error);

  // "Name: Value" lines (SplitNonBlankLines) as pairs in order, name and value trimmed, duplicates kept;
  // refuses a line without ":", an empty or non-token name, the headers that carry secrets or describe the
  // body, and a value holding CR, LF or NUL. Thread-safe.
  static bool TryParseHeaders(const std::optional<std::string>& text, HttpHeaderList& headers, std::string& error);

  // `model` (required), then `userPrompt` (the wired input or the parameter, required) and `systemPrompt` (the
  // same, optional) into `request`. Thread-safe.
  static bool TryReadPrompts(const NodeExecutionInput& input, LlmRequest& request, std::string& error);

  // `maxTokens`, `timeoutSeconds` and `jsonSchema`, read in that order (TryParseMaxTokens, TryParseTimeout,
  // TryValidateJsonSchema) into `request` (its time limit in milliseconds) and `timeoutSeconds`. Thread-safe.
  static bool TryReadLimits(const ParameterMap& parameters, LlmRequest& request, std::int32_t& timeoutSeconds,
                            std::string& error);

  // Calls the client and turns its outcome into the node's result: `text` always, `json` too when `structured`
  // (which then requires the completion to be JSON). A service failure, a time-out and an unusable structured
  // completion are failed results; `key` never appears in them or in the outputs. Throws what the client
  // throws besides LlmException (OperationCanceledError among them). Blocks the calling thread. Thread-safe.
  static NodeResult CompleteAsync(ILlmClient& client, const LlmRequest& request, bool structured,
                                  const std::optional<std::string>& key, std::int32_t timeoutSeconds,
                                  std::stop_token cancellation);

  // The text without one leading byte-order mark and trimmed, when that is one JSON value. Thread-safe.
  static std::optional<std::string> TryExtractJson(std::string_view text);

  // The lines of `text` ("\r\n" read as "\n") that are neither empty nor white space only, untrimmed.
  // Thread-safe.
  static std::vector<std::string> SplitNonBlankLines(std::string_view text);

  // True when `name` is a non-empty run of ASCII letters, digits and "!#$%&'*+-.^_`|~". Thread-safe.
  static bool IsToken(std::string_view name);
};

}  // namespace quorb
