// The payload value: what a message carries and what nodes build, as one closed variant.
#pragma once

#include "core/abstractions/Fwd.h"
#include "core/common/Decimal.h"
#include "core/serialization/json/Fwd.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace quorb {

// The kinds of payload, in the order the payload JSON writer tests them.
enum class ValueKind {
  Absent,       // no value (JSON null)
  Text,         // UTF-8 text
  Bool,
  Int32,
  Int64,
  UInt64,
  Float,
  Double,
  Decimal,      // quorb::Decimal, its scale kept (1.50 stays 1.50)
  Bytes,        // a byte sequence (written as Base64)
  JsonElement,  // an element of a parsed, read-only JSON document (number texts kept as in the source)
  JsonNode,     // a node of the mutable JSON model
  Map,          // text → Value in insertion order
  List,         // a sequence of Values
};

// An immutable payload value. It holds exactly one of the kinds above in one std::variant (`Storage`):
//
//   std::monostate                         absent
//   std::shared_ptr<const std::string>     text
//   bool, std::int32_t, std::int64_t, std::uint64_t, float, double, Decimal
//   std::shared_ptr<const Bytes>           bytes
//   std::shared_ptr<const json::JsonElement>
//   std::shared_ptr<const json::JsonNode>
//   std::shared_ptr<const ValueMap>        map, text keys, insertion order
//   std::shared_ptr<const ValueList>       list
//
// Text, bytes, maps, lists and JSON are shared and never changed once built, so copying a Value costs at most
// one reference count; a Value never holds a null pointer (a null one given to a constructor makes it absent).
// The set of kinds is closed. Two kinds other writers of payloads know cannot occur here: dictionaries with
// keys of any type (a ValueMap has text keys only, so "a key that is not text" cannot be built) and "anything
// else" (characters, dates, enumeration members, records): such values must be converted to one of these
// kinds by the node that makes them.
//
// Equality is by value: the kinds must be the same (the int32 1 differs from the int64 1) and the contents
// equal — texts and bytes element by element, lists element by element, maps entry by entry in order, JSON
// by the JSON module's value equality, decimals by Decimal's equality. A float or double NaN equals a NaN of
// the same kind, so that a message equals itself.
class Value {
public:
  using TextPtr = std::shared_ptr<const std::string>;
  using BytesPtr = std::shared_ptr<const Bytes>;
  using JsonElementPtr = std::shared_ptr<const json::JsonElement>;
  using JsonNodePtr = std::shared_ptr<const json::JsonNode>;
  using MapPtr = std::shared_ptr<const ValueMap>;
  using ListPtr = std::shared_ptr<const ValueList>;
  using Storage = std::variant<std::monostate, TextPtr, bool, std::int32_t, std::int64_t, std::uint64_t, float,
                               double, Decimal, BytesPtr, JsonElementPtr, JsonNodePtr, MapPtr, ListPtr>;

  // The absent value. Thread-safe.
  Value() noexcept = default;
  Value(std::monostate) noexcept {}
  Value(std::string text);
  Value(std::string_view text);
  Value(const char* text);
  Value(bool value) noexcept : storage_(std::in_place_type<bool>, value) {}
  Value(std::int32_t value) noexcept : storage_(std::in_place_type<std::int32_t>, value) {}
  Value(std::int64_t value) noexcept : storage_(std::in_place_type<std::int64_t>, value) {}
  Value(std::uint64_t value) noexcept : storage_(std::in_place_type<std::uint64_t>, value) {}
  Value(float value) noexcept : storage_(std::in_place_type<float>, value) {}
  Value(double value) noexcept : storage_(std::in_place_type<double>, value) {}
  Value(Decimal value) noexcept(std::is_nothrow_move_constructible_v<Decimal>)
      : storage_(std::in_place_type<Decimal>, std::move(value)) {}
  Value(Bytes bytes);
  Value(ValueMap map);
  Value(ValueList list);
  // JSON, maps and lists already shared; a null pointer gives the absent value.
  Value(JsonElementPtr element) noexcept;
  Value(JsonNodePtr node) noexcept;
  Value(MapPtr map) noexcept;
  Value(ListPtr list) noexcept;
  // Any other pointer would silently become a bool.
  template <class T>
  Value(T*) = delete;

  // The kind held. Thread-safe.
  ValueKind Kind() const noexcept { return static_cast<ValueKind>(storage_.index()); }
  bool IsAbsent() const noexcept { return storage_.index() == 0; }

  // The stable name of the kind held, for error texts: "null", "text", "bool", "int32", "int64", "uint64",
  // "float", "double", "decimal", "bytes", "json element", "json node", "map", "list". Thread-safe.
  std::string_view TypeName() const noexcept { return TypeName(Kind()); }
  static std::string_view TypeName(ValueKind kind) noexcept;

  // The held value of that kind; each throws InvalidOperationError ("Expected a value of type '<wanted>' but
  // got '<TypeName>'.") for another kind. Thread-safe.
  const std::string& AsText() const;
  bool AsBool() const;
  std::int32_t AsInt32() const;
  std::int64_t AsInt64() const;
  std::uint64_t AsUInt64() const;
  float AsFloat() const;
  double AsDouble() const;
  const Decimal& AsDecimal() const;
  const Bytes& AsBytes() const;
  const JsonElementPtr& AsJsonElement() const;
  const JsonNodePtr& AsJsonNode() const;
  const ValueMap& AsMap() const;
  const ValueList& AsList() const;

  // The raw variant. Thread-safe.
  const Storage& GetStorage() const noexcept { return storage_; }

  // Calls `f` with the held value unwrapped: std::monostate, const std::string&, bool, std::int32_t,
  // std::int64_t, std::uint64_t, float, double, const Decimal&, const Bytes&, const json::JsonElement&,
  // const json::JsonNode&, const ValueMap& or const ValueList&, and returns what `f` returns. Thread-safe.
  template <class F>
  decltype(auto) Visit(F&& f) const {
    return std::visit(
        [&f](const auto& held) -> decltype(auto) {
          using H = std::decay_t<decltype(held)>;
          if constexpr (std::is_same_v<H, TextPtr> || std::is_same_v<H, BytesPtr> ||
                        std::is_same_v<H, JsonElementPtr> || std::is_same_v<H, JsonNodePtr> ||
                        std::is_same_v<H, MapPtr> || std::is_same_v<H, ListPtr>) {
            return std::forward<F>(f)(*held);
          } else {
            return std::forward<F>(f)(held);
          }
        },
        storage_);
  }

  // Value equality as described above. Thread-safe.
  friend bool operator==(const Value& a, const Value& b);

private:
  Storage storage_;
};

// A map from text keys to Values that keeps its entries in insertion order; keys compare ordinally and occur
// once. Built by `Set`, then shared immutably inside a Value.
class ValueMap {
public:
  using Entry = std::pair<std::string, Value>;
  using const_iterator = std::vector<Entry>::const_iterator;

  ValueMap() = default;
  // Entries in order; a repeated key replaces the earlier value in its place.
  ValueMap(std::initializer_list<Entry> entries);

  // Sets `key`: replaced in place when present, otherwise added at the end. Not thread-safe (building only).
  void Set(std::string key, Value value);

  // The value under `key`, or null when absent. Thread-safe.
  const Value* Find(std::string_view key) const noexcept;
  bool Contains(std::string_view key) const noexcept { return Find(key) != nullptr; }

  // The entries in insertion order. Thread-safe.
  const std::vector<Entry>& Entries() const noexcept { return entries_; }
  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }

  // Entry by entry, in order. Thread-safe.
  friend bool operator==(const ValueMap& a, const ValueMap& b) { return a.entries_ == b.entries_; }

private:
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
  };
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> index_;
};

}  // namespace quorb
