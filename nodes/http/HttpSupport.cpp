// The shared HTTP node routines: parameter and header parsing, URL check, decoding, header and status texts.
#include "nodes/http/HttpSupport.h"

#include "core/common/NumberText.h"
#include "core/common/UnicodeText.h"
#include "nodes/common/AsciiText.h"
#include "nodes/common/EnvironmentOverlay.h"
#include "nodes/common/JsonProbe.h"
#include "nodes/common/NodeParameters.h"
#include "nodes/common/ProcessCapture.h"
#include "nodes/common/Utf8Decoding.h"

#include <algorithm>
#include <utility>

namespace quorb {

// Missing text counts as "10". On failure `megabytes` is 0 and `error` quotes the text as given,
// so callers must test the result before using the number.
bool HttpSupport::TryParseMaxResponseMb(const std::optional<std::string>& text, std::int32_t& megabytes,
                                        std::string& error) {
  const std::string raw = text.value_or("10");
  megabytes = 0;
  error.clear();
  const std::optional<std::int32_t> parsed = TryParseInt32(raw);
  if (!parsed || *parsed < 1 || *parsed > kMaxResponseMb) {
    error = "maxResponseMb must be an integer between 1 and " + std::to_string(kMaxResponseMb) + ", got '" + raw + "'";
    return false;
  }
  megabytes = *parsed;
  return true;
}

// Reads the timeout, the size cap and the flag in that order and stops at the first error. Fields
// read before it keep their new values, so `limits` is usable only when this returns true.
bool HttpSupport::TryReadLimits(const ParameterMap& parameters, Limits& limits, std::string& error) {
  error.clear();
  const auto timeout = NodeParameters::TimeoutSeconds(parameters);
  if (!timeout.Ok) {
    error = timeout.Error;
    return false;
  }
  limits.TimeoutSeconds = timeout.Value;
  if (!TryParseMaxResponseMb(NodeParameters::Find(parameters, "maxResponseMb"), limits.MaxResponseMb, error)) {
    return false;
  }
  const auto failOnError = NodeParameters::Flag(parameters, "failOnError", "true");
  if (!failOnError.Ok) {
    error = failOnError.Error;
    return false;
  }
  limits.FailOnError = failOnError.Value;
  return true;
}

// Passes TryParseHeaderLines a rule that refuses Content-Length in any letter case, since a length
// set by hand could disagree with the body sent.
bool HttpSupport::TryParseHeaders(const std::optional<std::string>& text, HttpHeaderList& headers,
                                  std::string& error) {
  return TryParseHeaderLines(
      text,
      [](const std::string& name) -> std::optional<std::string> {
        if (!EqualsIgnoringAsciiCase(name, "Content-Length")) return std::nullopt;
        return "Content-Length is managed automatically and must not be set";
      },
      headers, error);
}

// The shared parser behind TryParseHeaders; `refusal` returns an error text to reject a name, or
// nothing to accept it. Lines are gathered in a local list, so `headers` stays empty after a
// failure. Repeated names are kept as separate entries in line order.
bool HttpSupport::TryParseHeaderLines(const std::optional<std::string>& text, const HeaderRefusal& refusal,
                                      HttpHeaderList& headers, std::string& error) {
  headers.clear();
  error.clear();
  if (!text || text->empty()) return true;
  HttpHeaderList parsed;
  for (const std::string& line : SplitNonBlankLines(*text)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) {
      error = "invalid header (expected 'Name: Value'): '" + line + "'";
      return false;
    }
    const std::string name(Trim(std::string_view(line).substr(0, colon)));
    if (name.empty()) {
      error = "invalid header (empty name): '" + line + "'";
      return false;
    }
    if (!IsToken(name)) {
      error = "invalid header name '" + name + "' (must be an RFC token)";
      return false;
    }
    // Runs after the token check, so the rule is given a trimmed, well-formed name and need not
    // handle blanks.
    if (std::optional<std::string> refused = refusal(name)) {
      error = std::move(*refused);
      return false;
    }
    const std::string value(Trim(std::string_view(line).substr(colon + 1)));
    // CR or LF in a value could end the header early and start another one. The explicit length of
    // 3 is needed because the view would otherwise stop at the NUL and not search for it.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      error = "invalid header value for '" + name + "' (control characters)";
      return false;
    }
    parsed.emplace_back(name, value);
  }
  headers = std::move(parsed);
  return true;
}

std::vector<std::string> HttpSupport::SplitNonBlankLines(std::string_view text) {
  return EnvironmentOverlay::SplitNonBlankLines(text);
}

bool HttpSupport::IsToken(std::string_view text) {
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  // The empty test is needed because all_of is true for an empty range.
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsAsciiDigit(c) ||
           kSymbols.find(c) != std::string_view::npos;
  });
}

// Checks by hand the scheme, host and port; path, query and fragment are covered only by the tests
// on the whole string for outer blanks and control characters.
bool HttpSupport::IsAbsoluteHttpUrl(std::string_view url) {
  if (url.empty() || Trim(url).size() != url.size()) return false;
  if (std::any_of(url.begin(), url.end(), [](char c) {
        // The unsigned copy keeps UTF-8 bytes from 0x80 up from counting as negative, and so as
        // control characters, where char is signed.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
      })) {
    return false;
  }
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = url.substr(0, colon);
  if (!EqualsIgnoringAsciiCase(scheme, "http") && !EqualsIgnoringAsciiCase(scheme, "https")) return false;
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
  // Drops user information before looking for the port: in "user:pw@host:80" the first colon would
  // otherwise end the host at "user".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host;
  std::string_view port;
  // An IPv6 host contains colons, so its end is found by the bracket: "[::1]:8080" gives host
  // "[::1]" and port "8080". After the bracket only a port may follow.
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
    }
  } else {
    const auto portColon = authority.find(':');
    host = authority.substr(0, portColon);
    if (portColon != std::string_view::npos) port = authority.substr(portColon + 1);
  }
  if (host.empty() || host == "[]" || host.find(' ') != std::string_view::npos) return false;
  if (!std::all_of(port.begin(), port.end(), IsAsciiDigit)) return false;
  if (!port.empty()) {
    const auto value = TryParseInt32(port, false);
    // Digits alone do not bound the number: 70000 is refused here, and a value too long for 32
    // bits fails to parse.
    if (!value || *value > 65535) return false;
  }
  return true;
}

std::string HttpSupport::DecodeUtf8(const Bytes& bytes) {
  return DecodeUtf8Text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Newlines go between entries only, so there is none at the end and an empty list gives an empty
// string.
std::string HttpSupport::FormatHeaders(const HttpHeaderList& headers) {
  std::string text;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (i > 0) text += '\n';
    text += headers[i].first;
    text += ": ";
    text += headers[i].second;
  }
  return text;
}

bool HttpSupport::TryExtractJson(std::string_view text, std::string& json) {
  std::optional<std::string> extracted = JsonProbe::TryExtract(text);
  json = extracted ? std::move(*extracted) : std::string();
  // Still true after the move above, because moving the string out of an optional does not empty
  // the optional itself.
  return extracted.has_value();
}

std::string HttpSupport::StatusSummary(std::int32_t status) {
  return "request failed with status " + std::to_string(status);
}

// Only the end of the body is quoted, limited by kBodyTailChars, so a large error page does not
// flood the message; an empty body leaves just the status line.
std::string HttpSupport::FailureMessage(std::int32_t status, std::string_view body) {
  if (body.empty()) return StatusSummary(status);
  return StatusSummary(status) + "\n--- body (tail) ---\n" + std::string(ProcessCapture::Tail(body, kBodyTailChars));
}

}  // namespace quorb
