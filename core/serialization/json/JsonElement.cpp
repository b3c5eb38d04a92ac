// Read access to the values of a parsed JSON document.
#include "core/serialization/json/JsonElement.h"

#include "core/common/Error.h"
#include "core/serialization/json/JsonDocument.h"
#include "core/serialization/json/JsonNumber.h"

namespace quorb::json {
namespace {

// Reads a parsed document by position: an element is a shared pointer to its document and an index
// into the flat pre-order table. Typed accessors check the kind first, and a mismatch ends here as
// InvalidOperationError. Ranges and lookups move between siblings with Next, which jumps over
// nested contents, while comparison walks two stretches of table entry by entry. Numbers stay
// source text and are converted at each request.
[[noreturn]] void WrongKind(std::string_view wanted, JsonValueKind actual) {
  throw InvalidOperationError("the JSON value is " + std::string(KindName(actual)) + ", not " +
                              std::string(wanted));
}

}  // namespace

// The index must be that of a string value or a member name; the kind is not checked here, and
// callers do that first.
std::string_view JsonDocument::StringAt(std::size_t index) const noexcept {
  if (entries_[index] & kEscapedBit) {
    const Record& r = RecordAt(index);
    return std::string_view(unescaped_).substr(r.a, r.b);
  }
  // Without escapes the value is the source span minus its two quotation marks: a span at offset
  // 10 with length 4 gives two bytes from offset 11.
  return std::string_view(text_).substr(OffsetAt(index) + 1, LengthAt(index) - 2);
}

JsonValueKind JsonElement::Kind() const noexcept {
  // An element without a document reports Undefined, so the kind checks below reject it before
  // they touch document_.
  return document_ ? document_->KindAt(index_) : JsonValueKind::Undefined;
}

std::size_t JsonElement::Count() const {
  const JsonValueKind kind = Kind();
  if (kind != JsonValueKind::Object && kind != JsonValueKind::Array) WrongKind("an object or an array", kind);
  return document_->CountAt(index_);
}

JsonElement JsonElement::At(std::size_t index) const {
  if (Kind() != JsonValueKind::Array) WrongKind("an array", Kind());
  if (index >= document_->CountAt(index_)) {
    throw InvalidArgumentError("array index " + std::to_string(index) + " is out of range");
  }
  std::size_t i = index_ + 1;
  // Walks over the earlier elements one by one, so the cost grows with the index; to visit all
  // elements, use Elements instead of calling At in a loop.
  for (std::size_t k = 0; k < index; ++k) i = document_->Next(i);
  return JsonElement(document_, i);
}

JsonElement::ArrayRange JsonElement::Elements() const {
  if (Kind() != JsonValueKind::Array) WrongKind("an array", Kind());
  // The end is the index after everything inside the array. For an empty array that equals index_
  // + 1, so both iterators start equal.
  return ArrayRange{ArrayIterator(document_, index_ + 1), ArrayIterator(document_, document_->Next(index_))};
}

JsonElement::MemberRange JsonElement::Members() const {
  if (Kind() != JsonValueKind::Object) WrongKind("an object", Kind());
  return MemberRange{MemberIterator(document_, index_ + 1), MemberIterator(document_, document_->Next(index_))};
}

std::optional<JsonElement> JsonElement::FindMember(std::string_view name) const {
  if (Kind() != JsonValueKind::Object) WrongKind("an object", Kind());
  const JsonDocument& doc = *document_;
  const std::size_t end = doc.Next(index_);
  std::optional<JsonElement> found;
  // A member takes a name entry at i and its value at i + 1, so the step goes past the value. In
  // {"a":[1],"b":2} at index 0, "a" is at 1, its array at 2 and, after Next(2), "b" at 4.
  for (std::size_t i = index_ + 1; i < end; i = doc.Next(i + 1)) {
    // The search goes on after a match, so the last of several equal names wins.
    if (doc.StringAt(i) == name) found = JsonElement(document_, i + 1);
  }
  return found;
}

std::string_view JsonElement::StringView() const {
  if (Kind() != JsonValueKind::String) WrongKind("a string", Kind());
  return document_->StringAt(index_);
}

std::string_view JsonElement::RawNumberText() const {
  if (Kind() != JsonValueKind::Number) WrongKind("a number", Kind());
  return document_->RawAt(index_);
}

bool JsonElement::GetBoolean() const {
  const JsonValueKind kind = Kind();
  if (kind != JsonValueKind::True && kind != JsonValueKind::False) WrongKind("true or false", kind);
  return kind == JsonValueKind::True;
}

bool JsonElement::TryGetInt64(std::int64_t& value) const { return TryParseInt64(RawNumberText(), value); }
bool JsonElement::TryGetUInt64(std::uint64_t& value) const { return TryParseUInt64(RawNumberText(), value); }
bool JsonElement::TryGetDouble(double& value) const { return TryParseDouble(RawNumberText(), value); }

bool JsonElement::TryGetDecimal(quorb::Decimal& value) const {
  const auto parsed = quorb::Decimal::Parse(RawNumberText());
  // On failure `value` keeps what the caller put in it.
  if (!parsed) return false;
  value = *parsed;
  return true;
}

std::string_view JsonElement::RawText() const {
  if (!document_) throw InvalidOperationError("the JSON element holds no value");
  return document_->RawAt(index_);
}

bool operator==(const JsonElement& a, const JsonElement& b) {
  // Two elements without a document are equal; one without never equals one with.
  if (!a.document_ || !b.document_) return !a.document_ && !b.document_;
  if (a.document_ == b.document_ && a.index_ == b.index_) return true;
  const JsonDocument& da = *a.document_;
  const JsonDocument& db = *b.document_;
  // The tables are in pre-order with child counts, so equal trees have equal entry sequences.
  const std::size_t size = da.Next(a.index_) - a.index_;
  if (db.Next(b.index_) - b.index_ != size) return false;
  for (std::size_t k = 0; k < size; ++k) {
    const std::size_t ia = a.index_ + k, ib = b.index_ + k;
    const JsonValueKind kind = da.KindAt(ia);
    if (kind != db.KindAt(ib)) return false;
    switch (kind) {
      case JsonValueKind::Object:
      case JsonValueKind::Array:
        // Counts tell apart trees whose kinds line up: [[],1] and [[1]] both read array, array,
        // number, but the outer counts are 2 and 1.
        if (da.CountAt(ia) != db.CountAt(ib)) return false;
        break;
      case JsonValueKind::String:
        // Covers member names too, so the same members in another order are unequal. Escaped and
        // plain spellings of one text are equal.
        if (da.StringAt(ia) != db.StringAt(ib)) return false;
        break;
      case JsonValueKind::Number:
        // Compares the spelling and not the numeric value, so 1 and 1.0 differ.
        if (da.RawAt(ia) != db.RawAt(ib)) return false;
        break;
      default: break;
    }
  }
  return true;
}

JsonElement JsonElement::ArrayIterator::operator*() const { return JsonElement(document_, index_); }

JsonElement::ArrayIterator& JsonElement::ArrayIterator::operator++() {
  index_ = document_->Next(index_);
  return *this;
}

JsonMember JsonElement::MemberIterator::operator*() const {
  return JsonMember{document_->StringAt(index_), JsonElement(document_, index_ + 1)};
}

JsonElement::MemberIterator& JsonElement::MemberIterator::operator++() {
  // index_ rests on a name entry, so the step starts from the value behind it; Next(index_) would
  // stop on that value and take it for a name.
  index_ = document_->Next(index_ + 1);
  return *this;
}

}  // namespace quorb::json
