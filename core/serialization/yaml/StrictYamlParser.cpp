// Checks of the flow-file event filter.
#include "core/serialization/yaml/StrictYamlParser.h"

#include <string>

#include "core/graph/FlowFormatException.h"

namespace quorb {
namespace {

// Refuses an event by throwing before the caller sees it, and otherwise leaves it untouched in the
// wrapped source. MoveNext pulls one event and sorts it by type, with depth_ and documentSeen_
// carrying what earlier events established. Both count from the start of the stream, so one filter
// serves one stream.
std::string LineSuffix(const yaml::YamlEvent& event) {
  return " (line " + std::to_string(event.start.line) + ").";
}

}  // namespace

bool StrictYamlParser::MoveNext() {
  if (!inner_.MoveNext()) return false;
  const yaml::YamlEvent& event = inner_.Current();
  switch (event.type) {
    case yaml::YamlEventType::Alias:
      throw FlowFormatException("YAML aliases are not supported in .quorbflow files" + LineSuffix(event));
    case yaml::YamlEventType::DocumentStart:
      if (documentSeen_) throw FlowFormatException("multiple YAML documents ('---') are not supported.");
      documentSeen_ = true;
      break;
    case yaml::YamlEventType::MappingStart:
    case yaml::YamlEventType::SequenceStart:
      // Depth is checked first, so a 33rd nested collection that also has an anchor is reported as
      // too deep.
      Enter();
      RejectAnchorAndTag(event);
      break;
    case yaml::YamlEventType::MappingEnd:
    case yaml::YamlEventType::SequenceEnd:
      // Closing gives the level back, so siblings do not add up: a root sequence of 100 flat
      // mappings never passes depth 2.
      --depth_;
      break;
    case yaml::YamlEventType::Scalar:
      RejectAnchorAndTag(event);
      break;
    case yaml::YamlEventType::StreamStart:
    case yaml::YamlEventType::StreamEnd:
    case yaml::YamlEventType::DocumentEnd:
      break;
  }
  return true;
}

void StrictYamlParser::Enter() {
  ++depth_;
  if (depth_ > kMaxDepth) throw FlowFormatException("YAML nesting deeper than 32 levels is not supported.");
}

void StrictYamlParser::RejectAnchorAndTag(const yaml::YamlEvent& event) {
  if (event.anchor) {
    throw FlowFormatException("YAML anchors are not supported in .quorbflow files" + LineSuffix(event));
  }
  if (event.tag) throw FlowFormatException("YAML tags are not supported in .quorbflow files" + LineSuffix(event));
}

}  // namespace quorb
