// The payload value: construction, typed access, names and value equality.
#include "core/abstractions/Value.h"

#include "core/common/Error.h"
#include "core/serialization/json/JsonElement.h"
#include "core/serialization/json/JsonNode.h"

#include <array>
#include <cmath>

namespace quorb {

namespace {

// The position of each name is the numeric value of its ValueKind, which Kind() takes straight
// from the variant index. The enum, Value::Storage and this array must therefore keep one order:
// Decimal is 8 in all three, giving "decimal".
constexpr std::array<std::string_view, 14> kTypeNames = {
    "null", "text", "bool", "int32", "int64", "uint64", "float",
    "double", "decimal", "bytes", "json element", "json node", "map", "list",
};

// Being [[noreturn]] lets Held end in this call without a return statement after it.
[[noreturn]] void ThrowWrongKind(ValueKind wanted, const Value& value) {
  throw InvalidOperationError("Expected a value of type '" + std::string(Value::TypeName(wanted)) + "' but got '" +
                              std::string(value.TypeName()) + "'.");
}

// The caller must pair T with the kind that `wanted` names, because T alone picks the alternative
// and `wanted` only feeds the error text. The reference points into the caller's storage and lasts
// no longer than that.
template <class T>
const T& Held(const Value::Storage& storage, ValueKind wanted, const Value& value) {
  if (const T* held = std::get_if<T>(&storage)) return *held;
  ThrowWrongKind(wanted, value);
}

// A NaN compares unequal even to itself, so the second test makes two NaNs count as equal; 0.0 and
// -0.0 are equal already through ==.
template <class F>
bool SameFloat(F a, F b) noexcept {
  return a == b || (std::isnan(a) && std::isnan(b));
}

}  // namespace

Value::Value(std::string text)
    : storage_(std::in_place_type<TextPtr>, std::make_shared<const std::string>(std::move(text))) {}
Value::Value(std::string_view text) : Value(std::string(text)) {}
// A null C string becomes empty text, not the absent value that a null shared pointer gives below.
// Building a std::string from null would be undefined behaviour.
Value::Value(const char* text) : Value(text == nullptr ? std::string() : std::string(text)) {}
Value::Value(Bytes bytes)
    : storage_(std::in_place_type<BytesPtr>, std::make_shared<const Bytes>(std::move(bytes))) {}
Value::Value(ValueMap map)
    : storage_(std::in_place_type<MapPtr>, std::make_shared<const ValueMap>(std::move(map))) {}
Value::Value(ValueList list)
    : storage_(std::in_place_type<ListPtr>, std::make_shared<const ValueList>(std::move(list))) {}

// storage_ starts as std::monostate, so skipping the emplace leaves the value absent. This check
// and its three siblings keep null pointers out, which Visit, AsMap and operator== rely on when
// they dereference unchecked.
Value::Value(JsonElementPtr element) noexcept {
  if (element) storage_.emplace<JsonElementPtr>(std::move(element));
}
Value::Value(JsonNodePtr node) noexcept {
  if (node) storage_.emplace<JsonNodePtr>(std::move(node));
}
Value::Value(MapPtr map) noexcept {
  if (map) storage_.emplace<MapPtr>(std::move(map));
}
Value::Value(ListPtr list) noexcept {
  if (list) storage_.emplace<ListPtr>(std::move(list));
}

std::string_view Value::TypeName(ValueKind kind) noexcept {
  const auto index = static_cast<std::size_t>(kind);
  // A number cast to ValueKind may lie outside the enum; a negative one turns into a huge index
  // and also ends as "unknown".
  return index < kTypeNames.size() ? kTypeNames[index] : std::string_view("unknown");
}

const std::string& Value::AsText() const { return *Held<TextPtr>(storage_, ValueKind::Text, *this); }
bool Value::AsBool() const { return Held<bool>(storage_, ValueKind::Bool, *this); }
std::int32_t Value::AsInt32() const { return Held<std::int32_t>(storage_, ValueKind::Int32, *this); }
std::int64_t Value::AsInt64() const { return Held<std::int64_t>(storage_, ValueKind::Int64, *this); }
std::uint64_t Value::AsUInt64() const { return Held<std::uint64_t>(storage_, ValueKind::UInt64, *this); }
float Value::AsFloat() const { return Held<float>(storage_, ValueKind::Float, *this); }
double Value::AsDouble() const { return Held<double>(storage_, ValueKind::Double, *this); }
const Decimal& Value::AsDecimal() const { return Held<Decimal>(storage_, ValueKind::Decimal, *this); }
const Bytes& Value::AsBytes() const { return *Held<BytesPtr>(storage_, ValueKind::Bytes, *this); }
const Value::JsonElementPtr& Value::AsJsonElement() const {
  return Held<JsonElementPtr>(storage_, ValueKind::JsonElement, *this);
}
const Value::JsonNodePtr& Value::AsJsonNode() const {
  return Held<JsonNodePtr>(storage_, ValueKind::JsonNode, *this);
}
const ValueMap& Value::AsMap() const { return *Held<MapPtr>(storage_, ValueKind::Map, *this); }
const ValueList& Value::AsList() const { return *Held<ListPtr>(storage_, ValueKind::List, *this); }

bool operator==(const Value& a, const Value& b) {
  // Comparing indexes first guarantees that the std::get below finds the same alternative and
  // cannot throw.
  if (a.storage_.index() != b.storage_.index()) return false;
  return std::visit(
      [&b](const auto& left) -> bool {
        using H = std::decay_t<decltype(left)>;
        const H& right = std::get<H>(b.storage_);
        if constexpr (std::is_same_v<H, float> || std::is_same_v<H, double>) {
          return SameFloat(left, right);
        } else if constexpr (std::is_same_v<H, std::monostate>) {
          return true;
        } else if constexpr (std::is_same_v<H, bool> || std::is_integral_v<H> || std::is_same_v<H, Decimal>) {
          return left == right;
        } else {
          // Shared kinds: the same object is trivially equal; otherwise compare what they hold.
          return left == right || *left == *right;
        }
      },
      a.storage_);
}

ValueMap::ValueMap(std::initializer_list<Entry> entries) {
  // Going through Set applies its duplicate rule: {a:1, b:2, a:3} ends as a:3, b:2.
  for (const Entry& entry : entries) Set(entry.first, entry.second);
}

void ValueMap::Set(std::string key, Value value) {
  if (auto it = index_.find(std::string_view(key)); it != index_.end()) {
    // The entry keeps its position, so the number stored in index_ stays right.
    entries_[it->second].second = std::move(value);
    return;
  }
  // This must run before the entry is added: size() is still the new entry's position, and `key`
  // has not yet been moved away.
  index_.emplace(key, entries_.size());
  entries_.emplace_back(std::move(key), std::move(value));
}

const Value* ValueMap::Find(std::string_view key) const noexcept {
  auto it = index_.find(key);
  // The pointer leads into entries_, so a later Set that adds a key may reallocate the vector and
  // leave it dangling.
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

}  // namespace quorb
