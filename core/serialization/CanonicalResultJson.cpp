// Canonical JSON of a flow's official result.
#include "core/serialization/CanonicalResultJson.h"

#include <cmath>
#include <exception>
#include <new>
#include <type_traits>
#include <unordered_set>

#include "core/common/Decimal.h"
#include "core/common/NumberText.h"
#include "core/serialization/PayloadJson.h"
#include "core/serialization/json/JsonElement.h"
#include "core/serialization/json/JsonException.h"
#include "core/serialization/json/JsonNode.h"
#include "core/serialization/json/JsonNumber.h"
#include "core/serialization/json/JsonWriter.h"

namespace quorb {
namespace {

using json::JsonValueKind;
using json::JsonWriter;

// The text form of a value where it cannot be written structurally (too deep, met inside itself, or as the
// fall-back of a failed write). Containers and bytes are named by their kind, so the text never recurses.
std::string InvariantText(const Value& value) {
  // A conversion that throws falls through to the kind's name, so a value that cannot be spelled
  // out still gets a text.
  try {
    return value.Visit([&value](const auto& held) -> std::string {
      using H = std::decay_t<decltype(held)>;
      if constexpr (std::is_same_v<H, std::monostate>) {
        // Null has an empty text, so a null below the depth limit is written as "" and not as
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
        // A finite float keeps its own formatter here, whereas the structural path widens it to
        // double first.
        return std::isfinite(held) ? FormatSingle(held) : FormatRoundTripNonFinite(held);
      } else if constexpr (std::is_same_v<H, double>) {
        return FormatRoundTripNonFinite(held);
      } else if constexpr (std::is_same_v<H, Decimal>) {
        return held.ToString();
      } else if constexpr (std::is_same_v<H, json::JsonElement>) {
        switch (held.Kind()) {
          case JsonValueKind::String: return held.GetString();
          case JsonValueKind::Null:
          case JsonValueKind::Undefined: return {};
          case JsonValueKind::True: return "True";
          case JsonValueKind::False: return "False";
          // Numbers, objects and arrays keep their JSON source text, so a whole object can end up
          // inside one JSON string.
          default: return std::string(held.RawText());
        }
      } else if constexpr (std::is_same_v<H, json::JsonNode>) {
        switch (held.Kind()) {
          case JsonValueKind::String: return held.StringValue();
          case JsonValueKind::Null:
          case JsonValueKind::Undefined: return {};
          case JsonValueKind::True: return "True";
          case JsonValueKind::False: return "False";
          default: return held.ToJsonString();
        }
      } else {
        return std::string(value.TypeName());
      }
    });
  } catch (...) {
    return std::string(value.TypeName());
  }
}

// The kind of error that stopped a write, for the last fall-back.
std::string ErrorKindName(const std::exception_ptr& error) {
  // Rethrowing is how the type of a stored exception is recovered; the pointer must not be null.
  // Handlers are tried from top to bottom, so the specific kinds stand before the general ones and
  // the catch-all stays last.
  try {
    std::rethrow_exception(error);
  } catch (const json::JsonException&) {
    return "JsonException";
  } catch (const InvalidOperationError&) {
    return "InvalidOperationError";
  } catch (const InvalidArgumentError&) {
    return "InvalidArgumentError";
  } catch (const Error&) {
    return "Error";
  } catch (const std::bad_alloc&) {
    return "OutOfMemoryError";
  } catch (...) {
    return "Exception";
  }
}

void WriteDecimal(JsonWriter& writer, const Decimal& value) {
  // Whole values that fit take the integer path, so they are spelled the same as a value held as
  // an integer.
  if (const auto whole = value.TryToInt64()) {
    writer.Int64(*whole);
    return;
  }
  // The 29-digit general text drops trailing zeros; read back, its plain digits are the canonical spelling.
  const std::optional<Decimal> general = Decimal::Parse(value.ToGeneralString());
  // If the general text does not parse back, the normalized original value is written instead.
  writer.Decimal(general ? *general : value.Normalize());
}

void WriteDouble(JsonWriter& writer, double value) {
  // The upper bound is strict because 2^63 itself does not fit a signed 64-bit integer, while
  // -2^63 does. The largest such integer, 2^63 - 1, has no exact double and would round up to
  // 2^63, so it cannot serve as the limit. The range test must come before the cast, which is
  // undefined for values outside it. Negative zero passes the test and is written as 0.
  constexpr double kTwo63 = 9223372036854775808.0;
  if (std::isfinite(value) && value == std::trunc(value) && value >= -kTwo63 && value < kTwo63) {
    writer.Int64(static_cast<std::int64_t>(value));
  } else if (std::isfinite(value)) {
    // Fractions land here, and so do integral values outside the range, such as 1e20.
    writer.Double(value);
  } else {
    // JSON has no number literal for NaN or the infinities, so they become strings.
    writer.String(FormatRoundTripNonFinite(value));
  }
}

// A JSON number text: integer, else decimal, else double, else the text itself as a string.
void WriteNumberText(JsonWriter& writer, std::string_view text) {
  // The order keeps precision: a decimal holds digits that a double would round away, so double is
  // tried only when the decimal parse fails. For 1e400 the integer and decimal attempts fail, the
  // double becomes infinite, and WriteDouble turns it into the string "Infinity".
  std::int64_t whole = 0;
  double real = 0;
  if (json::TryParseInt64(text, whole)) {
    writer.Int64(whole);
  } else if (const auto decimal = Decimal::Parse(text)) {
    WriteDecimal(writer, *decimal);
  } else if (json::TryParseDouble(text, real)) {
    WriteDouble(writer, real);
  } else {
    writer.String(text);
  }
}

// Parsed documents cannot hold a cycle and their nesting is bounded by the writer's own limit, so elements
// are written to their full depth without the visited set.
void WriteCanonicalElement(JsonWriter& writer, const json::JsonElement& element) {
  // The depth count of CanonicalWriter is not carried in here. Nesting beyond the writer's limit
  // makes the writer throw, and Serialize then falls back to the text form of the whole value.
  switch (element.Kind()) {
    case JsonValueKind::Object:
      writer.StartObject();
      for (const json::JsonMember& member : element.Members()) {
        writer.PropertyName(member.Name);
        WriteCanonicalElement(writer, member.Value);
      }
      writer.EndObject();
      break;
    case JsonValueKind::Array:
      writer.StartArray();
      for (const json::JsonElement& item : element.Elements()) WriteCanonicalElement(writer, item);
      writer.EndArray();
      break;
    case JsonValueKind::String: writer.String(element.StringView()); break;
    // The number's source text is passed on, not a converted double, so WriteNumberText can choose
    // the most exact reading.
    case JsonValueKind::Number: WriteNumberText(writer, element.RawNumberText()); break;
    case JsonValueKind::True: writer.Bool(true); break;
    case JsonValueKind::False: writer.Bool(false); break;
    case JsonValueKind::Null:
    case JsonValueKind::Undefined: writer.Null(); break;
  }
}

// Nodes own their children by value, so a node tree cannot contain itself either.
void WriteCanonicalNode(JsonWriter& writer, const json::JsonNode& node) {
  switch (node.Kind()) {
    case JsonValueKind::Object:
      writer.StartObject();
      for (std::size_t i = 0; i < node.Count(); ++i) {
        writer.PropertyName(node.NameAt(i));
        WriteCanonicalNode(writer, node.ValueAt(i));
      }
      writer.EndObject();
      break;
    case JsonValueKind::Array:
      writer.StartArray();
      for (std::size_t i = 0; i < node.Count(); ++i) WriteCanonicalNode(writer, node.At(i));
      writer.EndArray();
      break;
    case JsonValueKind::String: writer.String(node.StringValue()); break;
    // Uses the same number routine as elements, so a number has one spelling whichever JSON type
    // holds it.
    case JsonValueKind::Number: WriteNumberText(writer, node.NumberText()); break;
    case JsonValueKind::True: writer.Bool(true); break;
    case JsonValueKind::False: writer.Bool(false); break;
    case JsonValueKind::Null:
    case JsonValueKind::Undefined: writer.Null(); break;
  }
}

// Writes one value and is then discarded. Write picks the form by kind, and WriteMap and
// WriteSequence call it back for their items with depth + 1. The visited set holds just the
// containers on the current path, which is what stops a cycle.
class CanonicalWriter {
public:
  explicit CanonicalWriter(bool indented) : writer_(json::JsonWriterOptions{.Indented = indented}) {}

  void Write(const Value& value, int depth) {
    // The top value has depth 0, so an item at depth 128 is still written structurally and one at
    // 129 becomes a string. The test comes before the kind is looked at, so it covers scalars too:
    // the integer 5 at depth 129 is written as "5".
    if (depth > CanonicalResultJson::kMaxDepth) {
      writer_.String(InvariantText(value));
      return;
    }
    value.Visit([&](const auto& held) {
      using H = std::decay_t<decltype(held)>;
      if constexpr (std::is_same_v<H, std::monostate>) {
        writer_.Null();
      } else if constexpr (std::is_same_v<H, bool>) {
        writer_.Bool(held);
      } else if constexpr (std::is_same_v<H, std::string>) {
        writer_.String(held);
      } else if constexpr (std::is_same_v<H, json::JsonElement>) {
        WriteCanonicalElement(writer_, held);
      } else if constexpr (std::is_same_v<H, json::JsonNode>) {
        WriteCanonicalNode(writer_, held);
      } else if constexpr (std::is_same_v<H, std::int32_t> || std::is_same_v<H, std::int64_t>) {
        writer_.Int64(held);
      } else if constexpr (std::is_same_v<H, std::uint64_t>) {
        // Unsigned values have their own call because those above 2^63 - 1 do not fit Int64.
        writer_.UInt64(held);
      } else if constexpr (std::is_same_v<H, Decimal>) {
        WriteDecimal(writer_, held);
      } else if constexpr (std::is_same_v<H, double>) {
        WriteDouble(writer_, held);
      } else if constexpr (std::is_same_v<H, float>) {
        // Widening shows the float's exact binary value: 0.1f comes out as 0.10000000149011612,
        // not 0.1.
        WriteDouble(writer_, static_cast<double>(held));
      } else if constexpr (std::is_same_v<H, ValueMap>) {
        WriteMap(value, held, depth);
      } else if constexpr (std::is_same_v<H, ValueList>) {
        WriteSequence(value, held, depth);
      } else {
        // A new payload kind reaches this branch and stops the build until it is given a form
        // above.
        static_assert(std::is_same_v<H, Bytes>, "every payload kind has its canonical form");
        WriteSequence(value, held, depth);
      }
    });
  }

  std::string TakeText() { return writer_.TakeText(); }

private:
  // Enters a container into the visited set for the time it is being written; false when it already is.
  class Visit {
  public:
    Visit(std::unordered_set<const void*>& visited, const void* container)
        : visited_(visited), container_(container), entered_(visited.insert(container).second) {}
    ~Visit() {
      // Just the guard that made the entry removes it. If a refused inner guard erased it too, the
      // container would look unvisited while still being written, and its next occurrence inside
      // itself would be entered again.
      if (entered_) visited_.erase(container_);
    }
    // A copy would erase the same entry a second time.
    Visit(const Visit&) = delete;
    Visit& operator=(const Visit&) = delete;
    bool Entered() const noexcept { return entered_; }

  private:
    std::unordered_set<const void*>& visited_;
    const void* container_;
    bool entered_;
  };

  void WriteMap(const Value& value, const ValueMap& map, int depth) {
    // The key is the container's address, not its contents, so equal but separate maps do not
    // clash. The entry goes when this call ends, so a map met twice side by side is written in
    // full both times.
    const Visit visit(visited_, &map);
    if (!visit.Entered()) {
      writer_.String(InvariantText(value));
      return;
    }
    writer_.StartObject();
    for (const auto& [key, item] : map) {
      writer_.PropertyName(key);
      Write(item, depth + 1);
    }
    writer_.EndObject();
  }

  template <class Sequence>
  void WriteSequence(const Value& value, const Sequence& sequence, int depth) {
    const Visit visit(visited_, &sequence);
    if (!visit.Entered()) {
      writer_.String(InvariantText(value));
      return;
    }
    writer_.StartArray();
    // Wrapping each item in a Value lets bytes and list items share one path; an item of either
    // kind counts as one level deeper.
    for (const auto& item : sequence) Write(Value(item), depth + 1);
    writer_.EndArray();
  }

  JsonWriter writer_;
  std::unordered_set<const void*> visited_;  // containers being written, by identity
};

}  // namespace

std::string CanonicalResultJson::Serialize(const Value& value, bool indented) {
  // Kept outside the handler so that the first error is still at hand if the second attempt fails
  // as well.
  std::exception_ptr failure;
  try {
    CanonicalWriter writer(indented);
    writer.Write(value, 0);
    return writer.TakeText();
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    // The partial output is gone with its writer, so one bad string deep inside replaces the whole
    // result: a map gives just its kind's name. This attempt can fail too, since a top-level
    // string is its own text.
    return PayloadJson::Serialize(Value(InvariantText(value)), false);
  } catch (...) {
  }
  try {
    return PayloadJson::Serialize(Value(ErrorKindName(failure)), false);
  } catch (...) {
    // A ready-made JSON string, so the last resort needs no serializer.
    return "\"Error\"";
  }
}

}  // namespace quorb
