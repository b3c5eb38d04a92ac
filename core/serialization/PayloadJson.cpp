// Payload values as JSON text.
#include "core/serialization/PayloadJson.h"

#include <type_traits>

#include "core/common/Base64.h"
#include "core/serialization/json/JsonElement.h"
#include "core/serialization/json/JsonNode.h"
#include "core/serialization/json/JsonWriter.h"

namespace quorb {
namespace {

// Recursion over maps and lists is bounded by the writer: it throws once 1000 containers are open, so a map
// that (through a shared pointer) contains itself ends with the writer's depth error, not a stack overflow.
void Write(json::JsonWriter& writer, const Value& value) {
  value.Visit([&writer](const auto& held) {
    using H = std::decay_t<decltype(held)>;
    if constexpr (std::is_same_v<H, std::monostate>) {
      writer.Null();
    } else if constexpr (std::is_same_v<H, std::string>) {
      writer.String(held);
    } else if constexpr (std::is_same_v<H, bool>) {
      writer.Bool(held);
    } else if constexpr (std::is_same_v<H, std::int32_t> || std::is_same_v<H, std::int64_t>) {
      writer.Int64(held);
    } else if constexpr (std::is_same_v<H, std::uint64_t>) {
      writer.UInt64(held);
    } else if constexpr (std::is_same_v<H, float>) {
      writer.Single(held);
    } else if constexpr (std::is_same_v<H, double>) {
      writer.Double(held);
    } else if constexpr (std::is_same_v<H, Decimal>) {
      writer.Decimal(held);
    } else if constexpr (std::is_same_v<H, Bytes>) {
      writer.String(Base64Encode(held));
    } else if constexpr (std::is_same_v<H, json::JsonElement>) {
      json::WriteElement(writer, held);
    } else if constexpr (std::is_same_v<H, json::JsonNode>) {
      held.WriteTo(writer);
    } else if constexpr (std::is_same_v<H, ValueMap>) {
      writer.StartObject();
      for (const auto& [key, item] : held) {
        writer.PropertyName(key);
        Write(writer, item);
      }
      writer.EndObject();
    } else {
      static_assert(std::is_same_v<H, ValueList>, "every payload kind has its JSON form");
      writer.StartArray();
      for (const Value& item : held) Write(writer, item);
      writer.EndArray();
    }
  });
}

}  // namespace

std::string PayloadJson::Serialize(const Value& value, bool indented) {
  json::JsonWriter writer(json::JsonWriterOptions{.Indented = indented});
  Write(writer, value);
  return writer.TakeText();
}

}  // namespace quorb
