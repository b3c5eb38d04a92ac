// The duplicate-key filter and the error it shares with the tree loader.
#include "core/serialization/yaml/UniqueKeyFilter.h"

#include <algorithm>

#include "core/common/UnicodeText.h"

namespace quorb::yaml {
namespace {

// Keys are quoted in messages up to this many characters, so a huge key cannot flood an error text.
constexpr std::size_t kMaxKeyInMessage = 80;
// Beyond this many keys a mapping's keys are also kept in a hash set.
constexpr std::size_t kLinearKeys = 16;

std::string KeyForMessage(const std::string& text) {
  std::size_t offset = 0;
  for (std::size_t count = 0; count < kMaxKeyInMessage && offset < text.size(); ++count) {
    offset += DecodeUtf8(text, offset).length;
  }
  if (offset >= text.size()) return text;
  return text.substr(0, offset) + "\xE2\x80\xA6";  // U+2026 marks the cut
}

}  // namespace

YamlException DuplicateKeyError(const std::string& text, YamlMark mark) {
  return YamlException("duplicate key '" + KeyForMessage(text) + "'", mark);
}

bool UniqueKeyFilter::MoveNext() {
  if (!inner_.MoveNext()) return false;
  const YamlEvent& event = inner_.Current();
  switch (event.type) {
    case YamlEventType::Scalar:
      if (open_ > 0 && stack_[open_ - 1].mapping && stack_[open_ - 1].expectKey) AddKey(event, stack_[open_ - 1]);
      NodeDone();
      break;
    case YamlEventType::Alias:
      NodeDone();
      break;
    case YamlEventType::MappingStart:
    case YamlEventType::SequenceStart: {
      if (open_ == stack_.size()) stack_.emplace_back();
      Collection& collection = stack_[open_++];
      collection.mapping = event.type == YamlEventType::MappingStart;
      collection.expectKey = true;
      collection.keys.clear();
      collection.many.clear();
      break;
    }
    case YamlEventType::MappingEnd:
    case YamlEventType::SequenceEnd:
      if (open_ > 0) --open_;
      NodeDone();
      break;
    case YamlEventType::StreamStart:
    case YamlEventType::StreamEnd:
    case YamlEventType::DocumentStart:
    case YamlEventType::DocumentEnd:
      open_ = 0;
      break;
  }
  return true;
}

void UniqueKeyFilter::NodeDone() {
  if (open_ == 0) return;
  Collection& parent = stack_[open_ - 1];
  if (parent.mapping) parent.expectKey = !parent.expectKey;
}

void UniqueKeyFilter::AddKey(const YamlEvent& key, Collection& mapping) {
  // The identity the tree loader compares: the tag, a NUL and the text.
  std::string identity = key.tag.value_or("");
  identity.push_back('\0');
  identity += key.value;
  bool repeated = false;
  if (mapping.many.empty()) {
    repeated = std::find(mapping.keys.begin(), mapping.keys.end(), identity) != mapping.keys.end();
    if (!repeated) {
      mapping.keys.push_back(std::move(identity));
      if (mapping.keys.size() > kLinearKeys) mapping.many.insert(mapping.keys.begin(), mapping.keys.end());
    }
  } else {
    repeated = !mapping.many.insert(std::move(identity)).second;
  }
  if (repeated) throw DuplicateKeyError(key.value, key.start);
}

}  // namespace quorb::yaml
