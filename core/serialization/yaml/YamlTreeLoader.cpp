// Iterative tree building from events: one frame per open collection.
#include "core/serialization/yaml/YamlTreeLoader.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "core/serialization/yaml/YamlEventParser.h"
#include "core/serialization/yaml/UniqueKeyFilter.h"
#include "core/serialization/yaml/YamlException.h"

namespace quorb::yaml {
namespace {

// Turns a flat run of events into document trees, with an explicit stack in place of recursion. A
// start event pushes a frame, and finished scalars, aliases and closed collections all pass
// through Attach, which gives them to the innermost open frame or makes them the root when none is
// open. Anchors live for one document. The event source must deliver balanced start and end
// events, because an end event pops the stack without testing it.
struct Frame {
  std::shared_ptr<YamlNode> node;
  std::optional<std::string> anchor;
  YamlNodePtr pendingKey;                 // mappings: a key waiting for its value
  std::unordered_set<std::string> keys;  // mappings: tag and text of every scalar key so far
};

// Serves a single Run, which moves the documents out. It keeps a reference to the event source,
// which must outlive it, and its own copy of the options.
class Loader {
public:
  Loader(IYamlEventSource& events, const YamlLoadOptions& options) : events_(events), options_(options) {}

  std::vector<YamlDocument> Run() {
    while (events_.MoveNext()) {
      const YamlEvent& e = events_.Current();
      switch (e.type) {
        case YamlEventType::StreamStart:
        case YamlEventType::StreamEnd:
          break;
        case YamlEventType::DocumentStart:
          // Anchors do not carry over, so an alias cannot reach into an earlier document.
          anchors_.clear();
          documentStart_ = e.start;
          root_.reset();
          break;
        case YamlEventType::DocumentEnd:
          documents_.push_back(YamlDocument{root_, documentStart_});
          root_.reset();
          break;
        case YamlEventType::Alias: {
          const auto found = e.anchor ? anchors_.find(*e.anchor) : anchors_.end();
          // An alias event without a name is treated like an unknown name.
          if (found == anchors_.end()) {
            throw YamlException("found undefined alias '" + e.anchor.value_or("") + "'", e.start);
          }
          Attach(found->second);
          break;
        }
        case YamlEventType::Scalar: {
          auto node = std::make_shared<YamlNode>();
          node->kind = YamlNodeKind::Scalar;
          node->start = e.start;
          node->tag = e.tag;
          node->text = e.value;
          node->style = e.style;
          // A repeated anchor name replaces the earlier node for later aliases; those already
          // attached keep theirs. This comes before Attach because the pointer is moved away
          // there.
          if (e.anchor) anchors_[*e.anchor] = node;
          Attach(std::move(node));
          break;
        }
        case YamlEventType::SequenceStart:
        case YamlEventType::MappingStart: {
          // Tested before the push: with MaxDepth 2, two collections may be open and the start of
          // a third throws.
          if (stack_.size() >= static_cast<std::size_t>(options_.MaxDepth)) {
            throw YamlException("nesting deeper than " + std::to_string(options_.MaxDepth) + " levels", e.start);
          }
          auto node = std::make_shared<YamlNode>();
          node->kind = e.type == YamlEventType::MappingStart ? YamlNodeKind::Mapping : YamlNodeKind::Sequence;
          node->start = e.start;
          node->tag = e.tag;
          stack_.push_back(Frame{std::move(node), e.anchor, nullptr, {}});
          break;
        }
        case YamlEventType::SequenceEnd:
        case YamlEventType::MappingEnd: {
          Frame frame = std::move(stack_.back());
          // The frame must be gone before Attach runs, or the collection would be attached to
          // itself instead of its parent.
          stack_.pop_back();
          // Registering a collection only when it closes keeps an alias inside it from referring
          // to it, which would make a cycle of shared pointers that is never freed.
          if (frame.anchor) anchors_[*frame.anchor] = frame.node;
          Attach(std::move(frame.node));
          break;
        }
      }
    }
    // Members are not moved implicitly on return; without the move the whole vector would be
    // copied.
    return std::move(documents_);
  }

private:
  void Attach(YamlNodePtr node) {
    if (stack_.empty()) {
      root_ = std::move(node);
      return;
    }
    Frame& top = stack_.back();
    auto& parent = *top.node;
    if (parent.kind == YamlNodeKind::Sequence) {
      parent.items.push_back(std::move(node));
    } else if (!top.pendingKey) {
      // Only scalar keys are checked for repeats; sequences and mappings used as keys are not
      // compared.
      if (node->IsScalar()) {
        std::string identity = node->tag.value_or("");
        // The separator keeps tag and text apart: tag "a" with text "bc" must differ from tag "ab"
        // with text "c". Style is not part of the identity, so a plain and a quoted key with the
        // same text and tag collide.
        identity.push_back('\0');
        identity += node->text;
        if (!top.keys.insert(std::move(identity)).second) {
          throw DuplicateKeyError(node->text, node->start);
        }
      }
      // A set pendingKey makes the next attached node the value, so nodes alternate between key
      // and value.
      top.pendingKey = std::move(node);
    } else {
      parent.entries.push_back(YamlEntry{std::move(top.pendingKey), std::move(node)});
      top.pendingKey = nullptr;
    }
  }

  IYamlEventSource& events_;
  YamlLoadOptions options_;
  std::vector<Frame> stack_;
  std::map<std::string, YamlNodePtr> anchors_;
  std::vector<YamlDocument> documents_;
  YamlNodePtr root_;
  YamlMark documentStart_;
};

}  // namespace

std::vector<YamlDocument> LoadYamlStream(IYamlEventSource& events, const YamlLoadOptions& options) {
  return Loader(events, options).Run();
}

std::vector<YamlDocument> LoadYamlText(std::string_view text, const YamlLoadOptions& options) {
  YamlEventParser parser(text);
  // The nodes own their strings, so the result does not depend on the parser, which ends with this
  // call.
  return LoadYamlStream(parser, options);
}

}  // namespace quorb::yaml
