// The text form of a message payload.
#include "nodes/common/PayloadText.h"

#include "core/common/Base64.h"
#include "core/common/NumberText.h"
#include "core/serialization/json/JsonElement.h"
#include "core/serialization/json/JsonNode.h"

#include <type_traits>

namespace quorb {
namespace {

// Gives a payload its text form according to the type it holds. PayloadText chooses a branch by
// that type and passes the two JSON types on to the JsonText overloads, which choose by kind. Both
// overloads give a string without quotes and null as empty text. A missing result means that there
// is no text form, which is not the same as empty text.
std::optional<std::string> JsonText(const json::JsonElement& element) {
  switch (element.Kind()) {
    case json::JsonValueKind::String:
      return element.GetString();
    case json::JsonValueKind::Null:
      return std::string();
    case json::JsonValueKind::True:
      // Spelled as PayloadText spells a plain bool, so a flag reads the same whether or not it
      // came as JSON; the raw JSON text would be "true".
      return std::string("True");
    case json::JsonValueKind::False:
      return std::string("False");
    case json::JsonValueKind::Undefined:
      return std::nullopt;
    default:
      // Numbers, objects and arrays keep their source spelling, so 1.50 stays 1.50.
      return std::string(element.RawText());
  }
}

std::optional<std::string> JsonText(const json::JsonNode& node) {
  switch (node.Kind()) {
    case json::JsonValueKind::String:
      return node.StringValue();
    case json::JsonValueKind::Null:
      return std::string();
    case json::JsonValueKind::True:
      return std::string("True");
    case json::JsonValueKind::False:
      return std::string("False");
    case json::JsonValueKind::Number:
      return node.NumberText();
    case json::JsonValueKind::Undefined:
      return std::nullopt;
    default:
      // Only objects and arrays get here, and the node serializes them.
      return node.ToJsonString();
  }
}

}  // namespace

std::optional<std::string> PayloadText(const Value& payload) {
  return payload.Visit([](const auto& held) -> std::optional<std::string> {
    using H = std::decay_t<decltype(held)>;
    // Types are matched exactly, without conversions, so a held type that no branch names falls
    // through to the last one and has no text.
    if constexpr (std::is_same_v<H, std::string>) {
      return held;
    } else if constexpr (std::is_same_v<H, bool>) {
      return std::string(held ? "True" : "False");
    } else if constexpr (std::is_same_v<H, std::int32_t> || std::is_same_v<H, std::int64_t> ||
                         std::is_same_v<H, std::uint64_t>) {
      return std::to_string(held);
    } else if constexpr (std::is_same_v<H, double>) {
      return FormatRoundTripNonFinite(held);
    } else if constexpr (std::is_same_v<H, float>) {
      // Has its own formatter because widening to double would bring out extra digits: 0.1f would
      // read as 0.10000000149011612.
      return FormatSingle(held);
    } else if constexpr (std::is_same_v<H, Decimal>) {
      return held.ToString();
    } else if constexpr (std::is_same_v<H, Bytes>) {
      return Base64Encode(std::span<const std::uint8_t>(held.data(), held.size()));
    } else if constexpr (std::is_same_v<H, json::JsonElement> || std::is_same_v<H, json::JsonNode>) {
      return JsonText(held);
    } else {
      return std::nullopt;  // absent, maps and lists
    }
  });
}

}  // namespace quorb
