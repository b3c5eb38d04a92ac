// Standard input to flow artifacts.
#include "cli/ArtifactMapping.h"

#include "core/common/UnicodeText.h"
#include "core/serialization/json/JsonDocument.h"
#include "core/serialization/json/JsonValueKind.h"
#include "nodes/common/JsonProbe.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace quorb {
namespace {

// Gives nothing when TryExtract finds no JSON, so that Map can take the input as plain text
// instead of failing on it.
std::optional<json::JsonElement> ParseJson(std::string_view text) {
  const std::optional<std::string> json = JsonProbe::TryExtract(text);
  if (!json) return std::nullopt;
  return json::JsonDocument::Parse(*json)->Root();
}

Value JsonValue(const json::JsonElement& element) { return Value(std::make_shared<const json::JsonElement>(element)); }

// A linear scan for the first port of that name. The pointer refers into `artifacts`, so it holds
// only while that vector is neither changed nor destroyed.
const PortDescriptor* FindArtifact(const std::vector<PortDescriptor>& artifacts, std::string_view name) {
  const auto found = std::find_if(artifacts.begin(), artifacts.end(),
                                  [name](const PortDescriptor& port) { return port.Name == name; });
  return found == artifacts.end() ? nullptr : &*found;
}

// An object with at least one member, every member name declared: the form that names artifacts.
bool NamesDeclaredArtifacts(const json::JsonElement& root, const std::vector<PortDescriptor>& artifacts) {
  // An empty object names no artifact, so with a single declared artifact `{}` is that artifact's
  // value and not an invocation without values.
  if (root.Kind() != json::JsonValueKind::Object || root.Count() == 0) return false;
  for (const json::JsonMember& member : root.Members()) {
    if (FindArtifact(artifacts, member.Name) == nullptr) return false;
  }
  return true;
}

}  // namespace

ArtifactMapping::Outcome ArtifactMapping::Map(std::string_view input, const std::vector<PortDescriptor>* artifacts) {
  if (IsBlank(input)) return Outcome{FlowInvocation{}, {}};
  if (artifacts == nullptr) return Outcome{FlowInvocation::FromValues({{"input", Value(std::string(input))}}), {}};

  const std::optional<json::JsonElement> root = ParseJson(input);
  // With the one artifact "a", {"a":1} goes on to the member loop and gives it 1, while
  // {"a":1,"b":2} is taken whole as its value, because "b" is not declared.
  if (artifacts->size() == 1 && !(root && NamesDeclaredArtifacts(*root, *artifacts))) {
    const PortDescriptor& only = artifacts->front();
    // The text form is the input as it came, not the extracted JSON, so its surrounding white
    // space is kept.
    Value value = only.Kind == PortKind::Json && root ? JsonValue(*root) : Value(std::string(input));
    return Outcome{FlowInvocation::FromValues({{only.Name, std::move(value)}}), {}};
  }
  if (!root || root->Kind() != json::JsonValueKind::Object) return Outcome{std::nullopt, kNotAnObject};

  std::vector<std::pair<std::string, Value>> values;
  for (const json::JsonMember& member : root->Members()) {
    const PortDescriptor* artifact = FindArtifact(*artifacts, member.Name);
    Value value;
    // The null test has to come first, since Kind is read through the pointer.
    if (artifact == nullptr || artifact->Kind == PortKind::Json) {
      value = JsonValue(member.Value);
    } else if (member.Value.Kind() == json::JsonValueKind::String) {
      // The content without quotes or escapes: for a text artifact the members "5" and 5 both
      // arrive as the text 5.
      value = Value(member.Value.GetString());
    } else {
      value = Value(std::string(member.Value.RawText()));
    }
    // Repeated names are not merged here; each member is appended in turn.
    values.emplace_back(std::string(member.Name), std::move(value));
  }
  return Outcome{FlowInvocation::FromValues(values), {}};
}

}  // namespace quorb
