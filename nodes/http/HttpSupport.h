// The parameter, header and status routines the HTTP request and API query nodes share.
#pragma once

#include "core/abstractions/Fwd.h"
#include "core/abstractions/IHttpClient.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

// Every Try… routine reports failure only through its result and `error` (the node's failure text, empty on
// success); none throws.
class HttpSupport {
public:
  static constexpr std::int32_t kMaxResponseMb = 1024;
  // How much of a failed response's body a failure text carries, in UTF-16 code units.
  static constexpr std::size_t kBodyTailChars = 2000;

  HttpSupport() = delete;

  // `text` ("10" when absent) as a decimal 32-bit integer, white space around it and one leading sign allowed,
  // from 1 to 1024. Thread-safe.
  static bool TryParseMaxResponseMb(const std::optional<std::string>& text, std::int32_t& megabytes,
                                    std::string& error);

  // The limits both HTTP nodes read: the time limit, the response size cap and whether a non-2xx status fails.
  struct Limits {
    std::int32_t TimeoutSeconds = 0;
    std::int32_t MaxResponseMb = 0;
    bool FailOnError = true;
  };

  // `timeoutSeconds` (NodeParameters::TimeoutSeconds), then `maxResponseMb` (TryParseMaxResponseMb), then
  // `failOnError` ("true" when absent). Thread-safe.
  static bool TryReadLimits(const ParameterMap& parameters, Limits& limits, std::string& error);

  // "Name: Value" lines (SplitNonBlankLines) as pairs in order, name and value trimmed; refuses a line without
  // ":", an empty or non-token name, "Content-Length", and a value holding CR, LF or NUL. Thread-safe.
  static bool TryParseHeaders(const std::optional<std::string>& text, HttpHeaderList& headers, std::string& error);

  // The failure text for a header name a node does not take, or nothing when it takes it.
  using HeaderRefusal = std::function<std::optional<std::string>(const std::string& name)>;

  // TryParseHeaders with `refusal` deciding which names are refused, in place of "Content-Length"; a name is
  // offered to it once it has passed the token check. Thread-safe when `refusal` is.
  static bool TryParseHeaderLines(const std::optional<std::string>& text, const HeaderRefusal& refusal,
                                  HttpHeaderList& headers, std::string& error);

  // The lines of `text` ("\r\n" read as "\n") that are neither empty nor white space only, untrimmed.
  // Thread-safe.
  static std::vector<std::string> SplitNonBlankLines(std::string_view text);

  // True when `text` is a non-empty run of ASCII letters, digits and "!#$%&'*+-.^_`|~". Thread-safe.
  static bool IsToken(std::string_view text);

  // True when `url` is an absolute http or https URL (scheme in any letter case) with a host, that the HTTP
  // client can send: no white space at either end and no control character. Thread-safe.
  static bool IsAbsoluteHttpUrl(std::string_view url);

  // The bytes as UTF-8 text, each invalid sequence replaced by U+FFFD, one leading U+FEFF dropped.
  // Thread-safe.
  static std::string DecodeUtf8(const Bytes& bytes);

  // Each pair as name + ": " + value, joined with "\n", no final line break. Thread-safe.
  static std::string FormatHeaders(const HttpHeaderList& headers);

  // The text without one leading U+FEFF and trimmed, when that is one strict JSON document (nesting up to 64).
  // Thread-safe.
  static bool TryExtractJson(std::string_view text, std::string& json);

  // "request failed with status " + status. Thread-safe.
  static std::string StatusSummary(std::int32_t status);

  // StatusSummary, then for a non-empty body "\n--- body (tail) ---\n" and its last 2000 characters.
  // Thread-safe.
  static std::string FailureMessage(std::int32_t status, std::string_view body);
};

}  // namespace quorb
