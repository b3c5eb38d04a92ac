// Payload text forms.
#include "core/dataflow/PayloadText.h"

#include "core/common/Base64.h"
#include "core/common/NumberText.h"
#include "core/common/UnicodeText.h"
#include "core/serialization/json/JsonElement.h"
#include "core/serialization/json/JsonNode.h"
#include "core/serialization/json/JsonWriter.h"

#include <cmath>
#include <type_traits>

namespace quorb {

namespace {

// Maps and lists have no text form of their own; compact JSON shows their content. Values the JSON writer
// refuses are made writable first (non-finite numbers as their text, invalid UTF-8 replaced), so only an
// extreme nesting depth can fail.
void WriteJson(json::JsonWriter& writer, const Value& value) {
  // Each held type picks its branch at compile time. A new alternative of Value needs a branch
  // here: without one the lambda still compiles but writes nothing, which would leave a map's key
  // without its value.
  value.Visit([&writer](const auto& held) {
    using H = std::decay_t<decltype(held)>;
    if constexpr (std::is_same_v<H, std::monostate>) {
      writer.Null();
    } else if constexpr (std::is_same_v<H, std::string>) {
      writer.String(ToValidUtf8(held));
    } else if constexpr (std::is_same_v<H, bool>) {
      writer.Bool(held);
    } else if constexpr (std::is_same_v<H, std::int32_t> || std::is_same_v<H, std::int64_t>) {
      // Both signed widths widen to 64 bits without loss. The unsigned type has its own branch
      // because a value above 9223372036854775807 would turn negative here.
      writer.Int64(held);
    } else if constexpr (std::is_same_v<H, std::uint64_t>) {
      writer.UInt64(held);
    } else if constexpr (std::is_same_v<H, float>) {
      // A float is not widened to double first: 0.1f widened is 0.10000000149011612. JSON has no
      // token for NaN or infinity, so those become strings.
      if (std::isfinite(held)) writer.Single(held);
      else writer.String(FormatRoundTripNonFinite(held));
    } else if constexpr (std::is_same_v<H, double>) {
      if (std::isfinite(held)) writer.Double(held);
      else writer.String(FormatRoundTripNonFinite(held));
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
        writer.PropertyName(ToValidUtf8(key));
        // The nested value goes into the same writer, so it lands right after its key; each
        // nesting level adds one recursive call.
        WriteJson(writer, item);
      }
      writer.EndObject();
    } else if constexpr (std::is_same_v<H, ValueList>) {
      writer.StartArray();
      for (const auto& item : held) WriteJson(writer, item);
      writer.EndArray();
    }
  });
}

std::string CompactJson(const Value& value) {
  json::JsonWriter writer;
  WriteJson(writer, value);
  return writer.TakeText();
}

}  // namespace

std::string PayloadText::Of(const Value& value) {
  // The explicit return type gives every branch one type, which "return {}" and the string
  // literals need. The whole value is captured because CompactJson takes a Value, not the held
  // type.
  return value.Visit([&value](const auto& held) -> std::string {
    using H = std::decay_t<decltype(held)>;
    if constexpr (std::is_same_v<H, std::monostate>) {
      // Absent is empty only at the top level; inside a map or list WriteJson writes it as JSON
      // null.
      return {};
    } else if constexpr (std::is_same_v<H, std::string>) {
      return held;
    } else if constexpr (std::is_same_v<H, bool>) {
      return held ? "True" : "False";
    } else if constexpr (std::is_same_v<H, std::int32_t> || std::is_same_v<H, std::int64_t> ||
                         std::is_same_v<H, std::uint64_t>) {
      return std::to_string(held);
    } else if constexpr (std::is_same_v<H, float>) {
      // A finite float is formatted as a float, so no digits from widening appear. The double
      // branch below hands finite and non-finite values to one function.
      return std::isfinite(held) ? FormatSingle(held) : FormatRoundTripNonFinite(held);
    } else if constexpr (std::is_same_v<H, double>) {
      return FormatRoundTripNonFinite(held);
    } else if constexpr (std::is_same_v<H, Decimal>) {
      return held.ToString();
    } else if constexpr (std::is_same_v<H, Bytes>) {
      return Base64Encode(held);
    } else if constexpr (std::is_same_v<H, json::JsonElement>) {
      switch (held.Kind()) {
        // The content comes without quotes or escapes, so the JSON string "hi" inserts hi; within
        // a map or list it would keep its quotes.
        case json::JsonValueKind::String: return held.GetString();
        case json::JsonValueKind::Null:
        case json::JsonValueKind::Undefined: return {};
        case json::JsonValueKind::True: return "True";
        case json::JsonValueKind::False: return "False";
        // Numbers, objects and arrays end here with the document's own spelling: 1.50 stays 1.50,
        // and spaces inside an object stay too.
        default: return std::string(held.RawText());
      }
    } else if constexpr (std::is_same_v<H, json::JsonNode>) {
      switch (held.Kind()) {
        case json::JsonValueKind::String: return held.StringValue();
        case json::JsonValueKind::Null:
        case json::JsonValueKind::Undefined: return {};
        case json::JsonValueKind::True: return "True";
        case json::JsonValueKind::False: return "False";
        case json::JsonValueKind::Number: return held.NumberText();
        // Objects and arrays are written afresh through WriteJson's JsonNode branch.
        default: return CompactJson(value);
      }
    } else {
      // Maps and lists end here, as would an alternative added to Value without a branch of its
      // own above.
      return CompactJson(value);
    }
  });
}

}  // namespace quorb
