// The language-model client: request building per protocol, the call, error texts and reply parsing.
#include "infrastructure/llm/SystemLlmClient.h"

#include "core/common/TextReplace.h"
#include "core/common/UnicodeText.h"
#include "core/concurrency/Cancellation.h"
#include "core/serialization/json/JsonDocument.h"
#include "core/serialization/json/JsonException.h"
#include "core/serialization/json/JsonWriter.h"

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

namespace quorb {
namespace {

// Headers that describe a body; the client sets the body's own, so an extra one of these is skipped.
constexpr std::array<std::string_view, 11> kContentHeaderNames = {
    "Allow",           "Content-Disposition", "Content-Encoding", "Content-Language",
    "Content-Length",  "Content-Location",    "Content-MD5",      "Content-Range",
    "Content-Type",    "Expires",             "Last-Modified",
};

// Changes the 26 ASCII capitals and nothing else, without consulting the locale; bytes of 0x80 and
// above pass through untouched.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The size comparison has to come first: std::equal is given no end for b and would read past it
// if b were shorter.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// Accepts the token characters of HTTP field names. An empty name fails, as does one with a space,
// a colon or a line break, so a name that passes cannot split a header line.
bool IsToken(std::string_view text) {
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kSymbols.find(c) != std::string_view::npos;
  });
}

// Ignores case because HTTP field names do: "content-type" is caught as well as "Content-Type".
bool IsContentHeader(std::string_view name) {
  return std::any_of(kContentHeaderNames.begin(), kContentHeaderNames.end(),
                     [&](std::string_view known) { return EqualsIgnoreCase(known, name); });
}

// The paths have no leading slash, since OperationUrl puts one in front. A new protocol also needs
// its case in BuildRequest, ExtractResult and ExtractUsage.
std::string_view OperationPath(LlmProtocol protocol) {
  switch (protocol) {
    case LlmProtocol::OpenAi:
    case LlmProtocol::OpenAiCompatible: return "chat/completions";
    case LlmProtocol::Anthropic: return "messages";
    case LlmProtocol::Ollama: return "api/chat";
  }
  // Reached when the value is none of the enumerators, for example after a cast from an integer.
  throw InvalidArgumentError("Unknown language-model protocol.");
}

std::string OperationUrl(const LlmRequest& request) {
  // Trimming moves the view and leaves the request's string alone. For an Ollama base of "base//"
  // the result is "base/api/chat". Nothing but the operation is appended, so a version segment has
  // to be in BaseUrl already.
  std::string_view base = request.BaseUrl;
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base) + "/" + std::string(OperationPath(request.Protocol));
}

// An absent and an empty system prompt count as the same, so an empty one produces no system entry
// in any body.
bool HasSystemPrompt(const LlmRequest& request) { return request.SystemPrompt && !request.SystemPrompt->empty(); }

// Texts from the flow are written as JSON strings, which must be valid UTF-8.
void WriteText(json::JsonWriter& writer, std::string_view text) { writer.String(ToValidUtf8(text)); }

// The role is written without UTF-8 repair because the callers pass literals; the content comes
// from the request and goes through WriteText.
void WriteMessage(json::JsonWriter& writer, std::string_view role, std::string_view content) {
  writer.StartObject();
  writer.PropertyName("role");
  writer.String(role);
  writer.PropertyName("content");
  WriteText(writer, content);
  writer.EndObject();
}

// Serves the protocols that take the system prompt as a message of its own; it goes before the
// user's. BuildAnthropicBody writes its array itself, because there the system prompt is a
// separate member.
void WriteMessages(json::JsonWriter& writer, const LlmRequest& request) {
  writer.StartArray();
  if (HasSystemPrompt(request)) WriteMessage(writer, "system", *request.SystemPrompt);
  WriteMessage(writer, "user", request.UserPrompt);
  writer.EndArray();
}

// The schema is re-written element by element, so its insignificant white space disappears.
void WriteSchema(json::JsonWriter& writer, const std::string& schema) {
  // The parsed document is a temporary that lives to the end of this statement, which is long
  // enough for the writing. A schema that does not parse throws here, before anything is sent, and
  // outside the try block of CompleteAsync.
  json::WriteElement(writer, json::JsonDocument::Parse(schema)->Root());
}

std::string BuildOpenAiBody(const LlmRequest& request) {
  json::JsonWriter writer;
  writer.StartObject();
  writer.PropertyName("model");
  WriteText(writer, request.Model);
  writer.PropertyName("messages");
  WriteMessages(writer, request);
  // Tests whether a value is present, not what it is: a temperature of 0 is still written, while
  // an absent one leaves the choice to the service.
  if (request.Temperature) {
    writer.PropertyName("temperature");
    writer.Double(*request.Temperature);
  }
  if (request.MaxTokens) {
    // OpenAI's own service takes the newer name, which its reasoning models insist on; compatible
    // services commonly know the older one.
    writer.PropertyName(request.Protocol == LlmProtocol::OpenAi ? "max_completion_tokens" : "max_tokens");
    writer.Int64(*request.MaxTokens);
  }
  // The schema sits two levels down, as response_format.json_schema.schema, next to the name this
  // API requires. BuildOllamaBody writes the same schema bare.
  if (request.JsonSchema) {
    writer.PropertyName("response_format");
    writer.StartObject();
    writer.PropertyName("type");
    writer.String("json_schema");
    writer.PropertyName("json_schema");
    writer.StartObject();
    writer.PropertyName("name");
    writer.String("response");
    writer.PropertyName("strict");
    writer.Bool(true);
    writer.PropertyName("schema");
    WriteSchema(writer, *request.JsonSchema);
    writer.EndObject();
    writer.EndObject();
  }
  writer.EndObject();
  return writer.TakeText();
}

// No temperature and no schema: the messages API takes neither from us.
std::string BuildAnthropicBody(const LlmRequest& request) {
  json::JsonWriter writer;
  writer.StartObject();
  writer.PropertyName("model");
  WriteText(writer, request.Model);
  writer.PropertyName("max_tokens");
  // The messages API rejects a request without max_tokens, so the member is written even when the
  // caller set no limit.
  writer.Int64(request.MaxTokens.value_or(SystemLlmClient::kAnthropicDefaultMaxTokens));
  // This API knows no "system" role within messages; the prompt is a top-level string instead.
  if (HasSystemPrompt(request)) {
    writer.PropertyName("system");
    WriteText(writer, *request.SystemPrompt);
  }
  writer.PropertyName("messages");
  writer.StartArray();
  WriteMessage(writer, "user", request.UserPrompt);
  writer.EndArray();
  writer.EndObject();
  return writer.TakeText();
}

std::string BuildOllamaBody(const LlmRequest& request) {
  json::JsonWriter writer;
  writer.StartObject();
  writer.PropertyName("model");
  WriteText(writer, request.Model);
  writer.PropertyName("messages");
  WriteMessages(writer, request);
  // Ollama streams by default, as a series of JSON objects. ExtractResult parses the body as one
  // document, so streaming has to be switched off.
  writer.PropertyName("stream");
  writer.Bool(false);
  // The outer test keeps an empty options object out of the body when neither setting is given.
  if (request.Temperature || request.MaxTokens) {
    writer.PropertyName("options");
    writer.StartObject();
    if (request.Temperature) {
      writer.PropertyName("temperature");
      writer.Double(*request.Temperature);
    }
    if (request.MaxTokens) {
      writer.PropertyName("num_predict");
      writer.Int64(*request.MaxTokens);
    }
    writer.EndObject();
  }
  if (request.JsonSchema) {
    writer.PropertyName("format");
    WriteSchema(writer, *request.JsonSchema);
  }
  writer.EndObject();
  return writer.TakeText();
}

// Turns the protocol-neutral request into a complete HTTP request without sending it. The headers
// go in as authentication first, then the caller's extras, then the content type.
HttpRequest BuildRequest(const LlmRequest& request) {
  HttpRequest http;
  http.Method = "POST";
  http.Url = OperationUrl(request);
  switch (request.Protocol) {
    case LlmProtocol::OpenAi:
    case LlmProtocol::OpenAiCompatible:
      http.Body = BuildOpenAiBody(request);
      if (request.ApiKey) http.Headers.emplace_back("Authorization", "Bearer " + *request.ApiKey);
      break;
    case LlmProtocol::Anthropic:
      http.Body = BuildAnthropicBody(request);
      if (request.ApiKey) http.Headers.emplace_back("x-api-key", *request.ApiKey);
      http.Headers.emplace_back("anthropic-version", std::string(SystemLlmClient::kAnthropicVersion));
      break;
    case LlmProtocol::Ollama:
      // A local service: the key, if any, is not sent.
      http.Body = BuildOllamaBody(request);
      break;
  }
  // Extras are appended, not merged: one that repeats a name set above becomes a second entry.
  // Names that fail either test are dropped without an error.
  for (const auto& [name, value] : request.Headers) {
    if (IsToken(name) && !IsContentHeader(name)) http.Headers.emplace_back(name, value);
  }
  http.Headers.emplace_back("Content-Type", "application/json");
  http.TimeoutMilliseconds = request.TimeoutMilliseconds;
  http.MaxResponseBytes = SystemLlmClient::kMaxResponseBytes;
  // The transport stops sending these after a redirect to another origin. A protocol that carries
  // its key in a header of another name needs that name added here.
  http.CredentialHeaderNames = {"Authorization", "x-api-key"};
  return http;
}

// The end of valid UTF-8 `text` that takes at most `units` UTF-16 code units; a character that does not fit
// whole is left out.
std::string_view TailUtf16(std::string_view text, std::size_t units) {
  // Walks backwards one character at a time; start is at all times the first byte of a whole
  // character or the end of the text.
  std::size_t start = text.size();
  std::size_t taken = 0;
  while (start > 0) {
    // Continuation bytes have the form 10xxxxxx, so the loop steps back over them to the
    // character's first byte.
    std::size_t lead = start - 1;
    while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    // Four UTF-8 bytes encode a code point above U+FFFF, which UTF-16 writes as a surrogate pair;
    // shorter sequences take one unit.
    const std::size_t width = (start - lead) == 4 ? 2 : 1;
    // With units = 2 and a text of one four-byte character followed by "b", "b" takes one unit,
    // the other character would bring the total to 3, and the result is "b" with one unit left
    // unused.
    if (taken + width > units) break;
    taken += width;
    start = lead;
  }
  return text.substr(start);
}

// The reply is not what the protocol promises.
struct ShapeError {};

// For members the reply must have: a missing one ends the parsing through ShapeError. A member
// that is present but null is returned, and the caller decides what null means.
json::JsonElement Member(const json::JsonElement& element, std::string_view name) {
  if (element.Kind() != json::JsonValueKind::Object) throw ShapeError{};
  std::optional<json::JsonElement> member = element.FindMember(name);
  if (!member) throw ShapeError{};
  return *member;
}

// The emptiness test guards At(0). Further elements are ignored, so of several choices the first
// one counts.
json::JsonElement FirstElement(const json::JsonElement& element) {
  if (element.Kind() != json::JsonValueKind::Array || element.Count() == 0) throw ShapeError{};
  return element.At(0);
}

// A string's value; null reads as the empty text.
std::string StringOrEmpty(const json::JsonElement& element) {
  if (element.Kind() == json::JsonValueKind::Null) return {};
  if (element.Kind() != json::JsonValueKind::String) throw ShapeError{};
  return element.GetString();
}

// Joins the text blocks in order with nothing between them: "Hel", a tool_use block and "lo" give
// "Hello". An empty content array gives an empty completion, not an error.
std::string ExtractAnthropic(const json::JsonElement& root) {
  const json::JsonElement content = Member(root, "content");
  if (content.Kind() != json::JsonValueKind::Array) throw ShapeError{};
  std::string text;
  for (const json::JsonElement& block : content.Elements()) {
    if (block.Kind() != json::JsonValueKind::Object) throw ShapeError{};
    const std::optional<json::JsonElement> type = block.FindMember("type");
    if (!type || type->Kind() == json::JsonValueKind::Null) continue;
    if (type->Kind() != json::JsonValueKind::String) throw ShapeError{};
    // The type is checked before "text" is asked for, because blocks of other kinds need not have
    // that member.
    if (type->StringView() != "text") continue;
    text += StringOrEmpty(Member(block, "text"));
  }
  return text;
}

// The member `name` of an object `element` when it is a number that reads as a 64-bit integer.
std::optional<std::int64_t> TryInt64(const json::JsonElement& element, std::string_view name) {
  if (element.Kind() != json::JsonValueKind::Object) return std::nullopt;
  const std::optional<json::JsonElement> member = element.FindMember(name);
  std::int64_t value = 0;
  // The order matters: presence is tested before the member is dereferenced, and its kind before
  // it is read as a number. A count that cannot be read is reported as absent, not as zero, and
  // does not spoil the reply.
  if (!member || member->Kind() != json::JsonValueKind::Number || !member->TryGetInt64(value)) return std::nullopt;
  return value;
}

std::optional<Decimal> TryDecimal(const json::JsonElement& element, std::string_view name) {
  if (element.Kind() != json::JsonValueKind::Object) return std::nullopt;
  const std::optional<json::JsonElement> member = element.FindMember(name);
  Decimal value;
  if (!member || member->Kind() != json::JsonValueKind::Number || !member->TryGetDecimal(value)) return std::nullopt;
  return value;
}

// The member `name` when it is an object; an empty handle otherwise, which reads no counts.
json::JsonElement ObjectMember(const json::JsonElement& element, std::string_view name) {
  if (element.Kind() != json::JsonValueKind::Object) return {};
  std::optional<json::JsonElement> member = element.FindMember(name);
  if (!member || member->Kind() != json::JsonValueKind::Object) return {};
  return *member;
}

// Chooses by presence, not by value: a first count of 0 wins over a second count of 50.
template <class T>
std::optional<T> Either(std::optional<T> first, std::optional<T> second) {
  return first ? first : second;
}

// Usage is optional extra information. Missing or odd counts leave fields empty, and when nothing
// at all was readable the result is nullopt rather than an empty LlmUsage.
std::optional<LlmUsage> ExtractUsage(LlmProtocol protocol, const json::JsonElement& root) {
  LlmUsage usage;
  if (protocol == LlmProtocol::Ollama) {
    usage.InputTokens = TryInt64(root, "prompt_eval_count");
    usage.OutputTokens = TryInt64(root, "eval_count");
    if (!usage.InputTokens && !usage.OutputTokens) return std::nullopt;
    return usage;
  }
  const json::JsonElement reported = ObjectMember(root, "usage");
  if (!reported.HasValue()) return std::nullopt;
  if (protocol == LlmProtocol::Anthropic) {
    // Anthropic's input_tokens leaves out tokens read from or written to the prompt cache, so the
    // three are added up. With 10 input, 2000 read and 300 created, InputTokens is 2310 and
    // CachedInputTokens 2000.
    const auto input = TryInt64(reported, "input_tokens");
    const auto read = TryInt64(reported, "cache_read_input_tokens");
    const auto creation = TryInt64(reported, "cache_creation_input_tokens");
    usage.OutputTokens = TryInt64(reported, "output_tokens");
    if (input || read || creation) {
      std::int64_t total = 0;
      const bool overflow = __builtin_add_overflow(input.value_or(0), read.value_or(0), &total) ||
                            __builtin_add_overflow(total, creation.value_or(0), &total);
      // A sum beyond the 64-bit range is no count at all.
      if (!overflow) usage.InputTokens = total;
    }
    usage.CachedInputTokens = read;
    // Looks at the parts instead of the sum: after an overflow InputTokens is empty, yet the other
    // counts are still returned.
    if (!input && !read && !creation && !usage.OutputTokens) return std::nullopt;
    return usage;
  }
  // The chat-completions name is tried first, then the alternative one. Nothing is added here,
  // because prompt_tokens already includes the cached tokens.
  usage.InputTokens = Either(TryInt64(reported, "prompt_tokens"), TryInt64(reported, "input_tokens"));
  usage.OutputTokens = Either(TryInt64(reported, "completion_tokens"), TryInt64(reported, "output_tokens"));
  usage.CachedInputTokens =
      Either(Either(TryInt64(ObjectMember(reported, "prompt_tokens_details"), "cached_tokens"),
                    TryInt64(reported, "prompt_cache_hit_tokens")),
             TryInt64(ObjectMember(reported, "input_tokens_details"), "cached_tokens"));
  usage.CostUsd = TryDecimal(reported, "cost");
  if (!usage.InputTokens && !usage.OutputTokens && !usage.CachedInputTokens && !usage.CostUsd) return std::nullopt;
  return usage;
}

// Parses a successful reply. Both handlers are empty on purpose of control flow: malformed JSON
// and a wrong structure both fall through to the one throw at the end, while other exceptions pass
// on.
LlmResponse ExtractResult(LlmProtocol protocol, std::int32_t status, const Bytes& body) {
  try {
    std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    // A byte order mark is not part of JSON's grammar, so it is removed before parsing.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const auto document = json::JsonDocument::Parse(text);
    const json::JsonElement root = document->Root();
    std::string completion;
    switch (protocol) {
      case LlmProtocol::OpenAi:
      case LlmProtocol::OpenAiCompatible:
        // Reads choices[0].message.content from the inside out. A null content, as in a reply made
        // of tool calls, becomes an empty completion; a missing one is a ShapeError.
        completion = StringOrEmpty(Member(Member(FirstElement(Member(root, "choices")), "message"), "content"));
        break;
      case LlmProtocol::Anthropic:
        completion = ExtractAnthropic(root);
        break;
      case LlmProtocol::Ollama:
        completion = StringOrEmpty(Member(Member(root, "message"), "content"));
        break;
    }
    // Braced initialisers run left to right, so completion is moved out before ExtractUsage runs;
    // that call reads just root and is not affected.
    return LlmResponse{std::move(completion), false, ExtractUsage(protocol, root)};
  } catch (const ShapeError&) {
  } catch (const json::JsonException&) {
  }
  throw LlmException("unexpected provider response shape", status);
}

}  // namespace

SystemLlmClient::SystemLlmClient() : SystemLlmClient(HttpConnectionSettings{}) {}

SystemLlmClient::SystemLlmClient(HttpConnectionSettings settings) : http_(std::move(settings)) {}

// Blocks until the reply is in. A time-out comes back as a response with its flag set; transport,
// size, status and shape failures are thrown as LlmException.
LlmResponse SystemLlmClient::CompleteAsync(const LlmRequest& request, std::stop_token cancellation) {
  // Built outside the try block, so an unknown protocol or an unreadable schema reaches the caller
  // as its own exception.
  const HttpRequest http = BuildRequest(request);
  HttpResponse response;
  try {
    response = http_.SendAsync(http, cancellation);
  } catch (const HttpTransportException&) {
    // The transport's text names the full URL; ours names only the base the caller gave.
    throw LlmException("llm transport failed: " + request.BaseUrl, std::nullopt, std::current_exception());
  } catch (const OperationCanceledError&) {
    // The stop token tells the two causes apart: if the caller asked to stop, the original
    // exception goes on to the caller unchanged.
    if (cancellation.stop_requested()) throw;
    // The transport gave up on its own (the client is being disposed): reported like a time-out.
    return LlmResponse{std::nullopt, true, std::nullopt};
  }
  if (response.TimedOut) return LlmResponse{std::nullopt, true, std::nullopt};
  // Tested before the status, so an oversized error reply is also reported as too large. A cut
  // body would not parse as a whole document.
  if (response.BodyTruncated) {
    throw LlmException("llm response too large (max " + std::to_string(kMaxResponseBytes / (1024 * 1024)) + " MB)",
                       response.StatusCode);
  }
  // Any status outside 200 to 299 ends here, including a redirect the transport did not follow.
  if (response.StatusCode < 200 || response.StatusCode > 299) {
    throw LlmException(ProviderErrorMessage(response.StatusCode, response.Body, request.ApiKey),
                       response.StatusCode);
  }
  return ExtractResult(request.Protocol, response.StatusCode, response.Body);
}

std::string SystemLlmClient::ProviderErrorMessage(std::int32_t status, const Bytes& body,
                                                  const std::optional<std::string>& key) {
  // Repairing the text comes first because TailUtf16 relies on valid UTF-8 to find where
  // characters begin.
  std::string text = ToValidUtf8(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  // Masking has to precede the cut to the tail: a cut through the middle of the key would leave a
  // remainder that no longer matches. An empty key is excluded, as there is nothing to search for.
  if (key && !key->empty()) text = ReplaceAll(text, *key, "***");
  const std::string head = "provider returned status " + std::to_string(status);
  // Without a body the message is the status line alone, with no marker for a tail that does not
  // exist.
  if (text.empty()) return head;
  return head + "\n--- body (tail) ---\n" + std::string(TailUtf16(text, kErrorBodyTailChars));
}

}  // namespace quorb
