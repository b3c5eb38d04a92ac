// The mutable JSON node model: objects with ordered members, arrays and value nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/Decimal.h"
#include "core/serialization/json/Fwd.h"
#include "core/serialization/json/JsonValueKind.h"
#include "core/serialization/json/JsonWriter.h"

namespace quorb::json {

// A JSON value with value semantics: copying copies the whole tree. An object keeps its members in insertion
// order and may hold duplicate names (as read from a document); a number keeps its JSON text. A
// default-constructed node is `null`. Accessors asked of the wrong kind throw InvalidOperationError; indexes
// out of range throw InvalidArgumentError. Copy, comparison, destruction, FromElement and writing are
// iterative, so no nesting depth exhausts the stack. One thread at a time per node; distinct nodes are
// independent.
class JsonNode {
public:
  JsonNode() = default;  // null
  JsonNode(const JsonNode& other);
  JsonNode(JsonNode&& other) noexcept = default;
  JsonNode& operator=(const JsonNode& other);
  JsonNode& operator=(JsonNode&& other) noexcept;
  ~JsonNode();

  // Builders. Number takes JSON number text and throws JsonException when it is not one; Double refuses NaN
  // and infinities with JsonException and keeps the writer's shortest text. Thread-safe.
  static JsonNode Object();
  static JsonNode Array();
  static JsonNode String(std::string value);
  static JsonNode Number(std::string_view jsonNumberText);
  static JsonNode Int64(std::int64_t value);
  static JsonNode UInt64(std::uint64_t value);
  static JsonNode Double(double value);
  static JsonNode Bool(bool value);
  static JsonNode Null() { return JsonNode(); }

  // A deep copy of a parsed element: member order, duplicates and number texts kept. Throws
  // InvalidOperationError for an empty handle. Thread-safe.
  static JsonNode FromElement(const JsonElement& element);

  // The node's kind (True or False for booleans; never Undefined). Const members may run on several threads
  // at once while nobody modifies the node. Thread-safe.
  JsonValueKind Kind() const noexcept { return kind_; }

  // Value nodes; the readings follow JsonElement's (JsonNumber.h). Thread-safe (const).
  const std::string& StringValue() const;  // a string's UTF-8 value
  const std::string& NumberText() const;   // a number's JSON text
  bool BoolValue() const;                   // true or false
  bool TryGetInt64(std::int64_t& value) const;
  bool TryGetUInt64(std::uint64_t& value) const;
  bool TryGetDouble(double& value) const;
  bool TryGetDecimal(quorb::Decimal& value) const;

  // Containers: the number of members (object) or elements (array). Thread-safe (const).
  std::size_t Count() const;

  // Arrays: the mutators need the node to themselves. One thread at a time.
  JsonNode& Append(JsonNode value);  // returns the appended element
  JsonNode& At(std::size_t index);
  const JsonNode& At(std::size_t index) const;
  void RemoveAt(std::size_t index);

  // Objects. Find returns the value of the LAST member of that name (as JsonElement::FindMember), or null.
  // Set replaces that member's value or appends a new member; Add always appends (duplicates allowed);
  // Remove drops every member of that name and returns how many. One thread at a time.
  const std::string& NameAt(std::size_t index) const;
  JsonNode& ValueAt(std::size_t index);
  const JsonNode& ValueAt(std::size_t index) const;
  JsonNode* Find(std::string_view name);
  const JsonNode* Find(std::string_view name) const;
  JsonNode& Set(std::string_view name, JsonNode value);
  JsonNode& Add(std::string_view name, JsonNode value);
  std::size_t Remove(std::string_view name);

  // Writes the node through `writer` (numbers as their text, strings escaped by the writer). Throws what the
  // writer throws (nesting beyond its depth limit, invalid UTF-8). Thread-safe (const).
  void WriteTo(JsonWriter& writer) const;

  // The node's JSON text in the given layout; throws as WriteTo. Thread-safe (const).
  std::string ToJsonString(const JsonWriterOptions& options = {}) const;

  // Value equality: same kind; strings by value; numbers by text ("1.0" != "1"); arrays element-wise; objects
  // member by member in order, names included. Thread-safe (const).
  friend bool operator==(const JsonNode& a, const JsonNode& b);

private:
  void CopyFrom(const JsonNode& other);
  void ReleaseChildren() noexcept;

  JsonValueKind kind_ = JsonValueKind::Null;
  std::string text_;                // string value or number text
  std::vector<std::string> names_;  // objects: member names, parallel to children_
  std::vector<JsonNode> children_;  // objects: member values; arrays: elements
};

}  // namespace quorb::json
