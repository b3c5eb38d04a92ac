// The mutable JSON node model.
#include "core/serialization/json/JsonNode.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "core/common/Error.h"
#include "core/common/NumberText.h"
#include "core/serialization/json/JsonDocument.h"
#include "core/serialization/json/JsonException.h"
#include "core/serialization/json/JsonNumber.h"

namespace quorb::json {
namespace {

[[noreturn]] void WrongKind(std::string_view wanted, JsonValueKind actual) {
  throw InvalidOperationError("the JSON node is " + std::string(KindName(actual)) + ", not " +
                              std::string(wanted));
}

bool IsContainer(JsonValueKind kind) { return kind == JsonValueKind::Object || kind == JsonValueKind::Array; }

}  // namespace

JsonNode::JsonNode(const JsonNode& other) { CopyFrom(other); }

JsonNode& JsonNode::operator=(const JsonNode& other) {
  if (this != &other) {
    // Copying first leaves this node unchanged if the copy throws, and keeps the source readable
    // when it is a descendant of this node, since the old children go only in the move that
    // follows.
    JsonNode copy(other);
    *this = std::move(copy);
  }
  return *this;
}

JsonNode& JsonNode::operator=(JsonNode&& other) noexcept {
  if (this != &other) {
    // `other` may live inside this tree: detach it before releasing the old children.
    JsonNode taken;
    taken.kind_ = other.kind_;
    taken.text_ = std::move(other.text_);
    taken.names_ = std::move(other.names_);
    taken.children_ = std::move(other.children_);
    // The source ends as a childless null node. The defaulted move constructor differs: it leaves
    // the source's kind as it was.
    other.kind_ = JsonValueKind::Null;
    // If `other` was a descendant, this call destroys it, so nothing below may touch it. It also
    // leaves `children_` empty, so the assignment further down has no old subtree to destroy
    // recursively.
    ReleaseChildren();
    kind_ = taken.kind_;
    text_ = std::move(taken.text_);
    names_ = std::move(taken.names_);
    children_ = std::move(taken.children_);
  }
  return *this;
}

JsonNode::~JsonNode() { ReleaseChildren(); }

// Destroys the subtree without recursion: children are moved to a work list and emptied one by one.
void JsonNode::ReleaseChildren() noexcept {
  names_.clear();
  if (children_.empty()) return;
  std::vector<JsonNode> pending = std::move(children_);
  children_.clear();
  while (!pending.empty()) {
    // The node is moved out before the pop, so the pop destroys only an empty shell. Its children
    // with children of their own join the list; the rest die in the clear below, where their
    // destructors find nothing to release.
    JsonNode node = std::move(pending.back());
    pending.pop_back();
    for (auto& child : node.children_) {
      if (!child.children_.empty()) pending.push_back(std::move(child));
    }
    node.children_.clear();
  }
}

void JsonNode::CopyFrom(const JsonNode& other) {
  // Each pair is a target node and the source to copy into it. Targets must be freshly built,
  // because the leaf shortcut below sets only kind and text and leaves the names alone.
  std::vector<std::pair<JsonNode*, const JsonNode*>> work{{this, &other}};
  while (!work.empty()) {
    auto [to, from] = work.back();
    work.pop_back();
    to->kind_ = from->kind_;
    to->text_ = from->text_;
    to->names_ = from->names_;
    // The children get their final size before any pointer to them is queued. Growing this vector
    // later would leave the queued targets dangling.
    to->children_.resize(from->children_.size());
    for (std::size_t k = 0; k < from->children_.size(); ++k) {
      const JsonNode& child = from->children_[k];
      // A childless node, empty containers included, has no names either, so its kind and text are
      // the whole value.
      if (child.children_.empty()) {
        to->children_[k].kind_ = child.kind_;
        to->children_[k].text_ = child.text_;
      } else {
        work.emplace_back(&to->children_[k], &child);
      }
    }
  }
}

JsonNode JsonNode::Object() {
  JsonNode n;
  n.kind_ = JsonValueKind::Object;
  return n;
}

JsonNode JsonNode::Array() {
  JsonNode n;
  n.kind_ = JsonValueKind::Array;
  return n;
}

JsonNode JsonNode::String(std::string value) {
  JsonNode n;
  n.kind_ = JsonValueKind::String;
  n.text_ = std::move(value);
  return n;
}

JsonNode JsonNode::Number(std::string_view jsonNumberText) {
  if (!IsJsonNumber(jsonNumberText)) {
    throw JsonException("'" + std::string(jsonNumberText) + "' is not a JSON number");
  }
  JsonNode n;
  n.kind_ = JsonValueKind::Number;
  // The text is kept as given, not normalized, so "1.0" and "1" remain different values for
  // operator==.
  n.text_ = jsonNumberText;
  return n;
}

JsonNode JsonNode::Int64(std::int64_t value) {
  // The longest result, "-9223372036854775808", takes 20 characters, so the conversion cannot run
  // out of room and its error code needs no check. No terminator is written; `r.ptr` marks the
  // end.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  JsonNode n;
  n.kind_ = JsonValueKind::Number;
  n.text_.assign(buf, r.ptr);
  return n;
}

JsonNode JsonNode::UInt64(std::uint64_t value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  JsonNode n;
  n.kind_ = JsonValueKind::Number;
  n.text_.assign(buf, r.ptr);
  return n;
}

JsonNode JsonNode::Double(double value) {
  if (!std::isfinite(value)) throw JsonException("cannot hold a non-finite number (NaN or infinity) as JSON");
  JsonNode n;
  n.kind_ = JsonValueKind::Number;
  n.text_ = FormatDouble(value);
  return n;
}

JsonNode JsonNode::Bool(bool value) {
  JsonNode n;
  n.kind_ = value ? JsonValueKind::True : JsonValueKind::False;
  return n;
}

JsonNode JsonNode::FromElement(const JsonElement& element) {
  const auto& document = element.Document();
  if (!document) throw InvalidOperationError("the JSON element holds no value");
  const JsonDocument& doc = *document;
  JsonNode root;
  // Pre-order walk of the table; `path` holds the open containers (only the innermost one grows, so the
  // pointers to its ancestors stay valid).
  struct Open {
    JsonNode* node;
    std::size_t end;
  };
  std::vector<Open> path;
  const std::size_t first = element.index_;
  const std::size_t end = doc.Next(first);
  // The table lists a container, then its contents, with a member's name just before its value.
  // For {"a":[1,2]} that is object 0, name 1, array 2, numbers 3 and 4, so both containers end at
  // 5. Containers that end at `i` are closed before its value is placed, possibly several at once.
  for (std::size_t i = first; i < end;) {
    while (!path.empty() && path.back().end == i) path.pop_back();
    JsonNode* target = &root;
    if (!path.empty()) {
      JsonNode* parent = path.back().node;
      if (parent->kind_ == JsonValueKind::Object) {
        // The name takes an entry of its own, so `i` must step past it before the value's kind is
        // read.
        parent->names_.emplace_back(doc.StringAt(i));
        ++i;
      }
      target = &parent->children_.emplace_back();
    }
    const JsonValueKind kind = doc.KindAt(i);
    target->kind_ = kind;
    if (kind == JsonValueKind::String) {
      target->text_ = doc.StringAt(i);
    } else if (kind == JsonValueKind::Number) {
      target->text_ = doc.RawAt(i);
    } else if (IsContainer(kind)) {
      const std::size_t count = doc.CountAt(i);
      target->children_.reserve(count);
      if (kind == JsonValueKind::Object) target->names_.reserve(count);
      path.push_back(Open{target, doc.Next(i)});
    }
    // After a container this steps to its first child, or past it when it is empty; after any
    // other value, to whatever follows.
    ++i;
  }
  return root;
}

const std::string& JsonNode::StringValue() const {
  if (kind_ != JsonValueKind::String) WrongKind("a string", kind_);
  return text_;
}

const std::string& JsonNode::NumberText() const {
  if (kind_ != JsonValueKind::Number) WrongKind("a number", kind_);
  return text_;
}

bool JsonNode::BoolValue() const {
  if (kind_ != JsonValueKind::True && kind_ != JsonValueKind::False) WrongKind("true or false", kind_);
  return kind_ == JsonValueKind::True;
}

// NumberText throws for a node of another kind, so false means only that a number does not fit the
// type asked for, such as "1.0" read as an integer.
bool JsonNode::TryGetInt64(std::int64_t& value) const { return TryParseInt64(NumberText(), value); }
bool JsonNode::TryGetUInt64(std::uint64_t& value) const { return TryParseUInt64(NumberText(), value); }
bool JsonNode::TryGetDouble(double& value) const { return TryParseDouble(NumberText(), value); }

bool JsonNode::TryGetDecimal(quorb::Decimal& value) const {
  const auto parsed = quorb::Decimal::Parse(NumberText());
  if (!parsed) return false;
  value = *parsed;
  return true;
}

std::size_t JsonNode::Count() const {
  if (!IsContainer(kind_)) WrongKind("an object or an array", kind_);
  return children_.size();
}

JsonNode& JsonNode::Append(JsonNode value) {
  if (kind_ != JsonValueKind::Array) WrongKind("an array", kind_);
  // The returned reference lasts only until the array next has to reallocate or this element is
  // moved or removed.
  return children_.emplace_back(std::move(value));
}

JsonNode& JsonNode::At(std::size_t index) {
  return const_cast<JsonNode&>(std::as_const(*this).At(index));
}

const JsonNode& JsonNode::At(std::size_t index) const {
  if (kind_ != JsonValueKind::Array) WrongKind("an array", kind_);
  if (index >= children_.size()) {
    throw InvalidArgumentError("array index " + std::to_string(index) + " is out of range");
  }
  return children_[index];
}

void JsonNode::RemoveAt(std::size_t index) {
  // Called only for its checks: it throws on a wrong kind or index before anything changes.
  At(index);
  // The element is moved out so that its subtree is destroyed on return, once the gap has closed.
  // Later elements move down by one index.
  JsonNode removed = std::move(children_[index]);
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(index));
}

const std::string& JsonNode::NameAt(std::size_t index) const {
  if (kind_ != JsonValueKind::Object) WrongKind("an object", kind_);
  if (index >= names_.size()) {
    throw InvalidArgumentError("member index " + std::to_string(index) + " is out of range");
  }
  return names_[index];
}

JsonNode& JsonNode::ValueAt(std::size_t index) {
  return const_cast<JsonNode&>(std::as_const(*this).ValueAt(index));
}

const JsonNode& JsonNode::ValueAt(std::size_t index) const {
  // NameAt checks both kind and range; its range check also covers `children_`, because the two
  // vectors have the same length in an object.
  NameAt(index);
  return children_[index];
}

const JsonNode* JsonNode::Find(std::string_view name) const {
  if (kind_ != JsonValueKind::Object) WrongKind("an object", kind_);
  // Searching from the back makes the last duplicate win: in {"a":1,"a":2} the result is 2. The
  // test before the decrement ends the loop at once for an empty object.
  for (std::size_t k = names_.size(); k-- > 0;) {
    if (names_[k] == name) return &children_[k];
  }
  return nullptr;
}

JsonNode* JsonNode::Find(std::string_view name) {
  return const_cast<JsonNode*>(std::as_const(*this).Find(name));
}

JsonNode& JsonNode::Set(std::string_view name, JsonNode value) {
  // Only the last duplicate is replaced, in its old position. Setting "a" to 3 in {"a":1,"a":2}
  // gives {"a":1,"a":3}.
  if (JsonNode* existing = Find(name)) {
    *existing = std::move(value);
    return *existing;
  }
  return Add(name, std::move(value));
}

JsonNode& JsonNode::Add(std::string_view name, JsonNode value) {
  if (kind_ != JsonValueKind::Object) WrongKind("an object", kind_);
  // A name and its value are appended together, so that one index serves both vectors.
  names_.emplace_back(name);
  return children_.emplace_back(std::move(value));
}

std::size_t JsonNode::Remove(std::string_view name) {
  if (kind_ != JsonValueKind::Object) WrongKind("an object", kind_);
  std::size_t removed = 0;
  // Going backwards, an erase shifts only members already visited, so none is skipped.
  for (std::size_t k = names_.size(); k-- > 0;) {
    if (names_[k] != name) continue;
    JsonNode dropped = std::move(children_[k]);
    names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(k));
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(k));
    ++removed;
  }
  return removed;
}

void JsonNode::WriteTo(JsonWriter& writer) const {
  struct Frame {
    const JsonNode* node;
    // Index of the next child to write, which lets the walk resume a container after finishing a
    // nested one.
    std::size_t next;
  };
  std::vector<Frame> frames;
  const JsonNode* current = this;
  for (;;) {
    switch (current->kind_) {
      case JsonValueKind::Object:
        writer.StartObject();
        frames.push_back(Frame{current, 0});
        break;
      case JsonValueKind::Array:
        writer.StartArray();
        frames.push_back(Frame{current, 0});
        break;
      case JsonValueKind::String: writer.String(current->text_); break;
      case JsonValueKind::Number: writer.Number(current->text_); break;
      case JsonValueKind::True: writer.Bool(true); break;
      case JsonValueKind::False: writer.Bool(false); break;
      default: writer.Null(); break;
    }
    current = nullptr;
    // Finds the next value to write. For {"a":[1]}, once 1 is written the array has no child left
    // and is ended, then the object likewise; the frames are then empty and the walk stops.
    while (!frames.empty()) {
      Frame& top = frames.back();
      if (top.next < top.node->children_.size()) {
        // The writer needs the member's name before its value, which the next pass of the outer
        // loop writes.
        if (top.node->kind_ == JsonValueKind::Object) writer.PropertyName(top.node->names_[top.next]);
        current = &top.node->children_[top.next++];
        break;
      }
      if (top.node->kind_ == JsonValueKind::Object) {
        writer.EndObject();
      } else {
        writer.EndArray();
      }
      frames.pop_back();
    }
    if (!current) return;
  }
}

std::string JsonNode::ToJsonString(const JsonWriterOptions& options) const {
  JsonWriter writer(options);
  WriteTo(writer);
  return writer.TakeText();
}

bool operator==(const JsonNode& a, const JsonNode& b) {
  std::vector<std::pair<const JsonNode*, const JsonNode*>> work{{&a, &b}};
  while (!work.empty()) {
    auto [x, y] = work.back();
    work.pop_back();
    if (x == y) continue;
    // Equal child counts must be established here, because the loop below uses one index for both
    // nodes.
    if (x->kind_ != y->kind_ || x->text_ != y->text_ || x->names_ != y->names_ ||
        x->children_.size() != y->children_.size()) {
      return false;
    }
    for (std::size_t k = 0; k < x->children_.size(); ++k) work.emplace_back(&x->children_[k], &y->children_[k]);
  }
  return true;
}

}  // namespace quorb::json
