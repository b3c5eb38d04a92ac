// Parameter templates: {{nodeId.portName}} and {{var.NAME}} references, their scans and their resolution.
#pragma once

#include "core/abstractions/Value.h"
#include "core/dataflow/ExecutionResult.h"
#include "core/dataflow/VariableSource.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorb {

class PortValueStore;

enum class TemplateRefKind : std::int32_t {
  Var = 0,
  Secret = 1,
  Node = 2,
  Malformed = 3,
};

// One reference found in a text; a record, members in this order.
struct TemplateRef {
  TemplateRefKind Kind = TemplateRefKind::Malformed;
  // The reference text between the braces, without the white space around it.
  std::string Raw;
  // The node id of a Node reference; none otherwise.
  std::optional<std::string> NodeId;
  // The port of a Node reference, the variable name of a Var reference; none otherwise.
  std::optional<std::string> Port;

  friend bool operator==(const TemplateRef&, const TemplateRef&) = default;
};

// What template resolution reads. Node references go to Reader when there is one, else to Store under the root
// correlation. The store is borrowed and must outlive the resolution.
struct ResolutionContext {
  // (node id, port) → the payload there, or none.
  using PortReader = std::function<std::optional<Value>(std::string_view nodeId, std::string_view port)>;

  const PortValueStore* Store = nullptr;
  std::shared_ptr<const IVariableSource> Variables;
  PortReader Reader;
};

// The template grammar: two opening braces, optional white space, the reference (one or more characters that
// are not braces, as few as possible), optional white space, two closing braces; matched left to right without
// overlap. A reference splits at its first "." when that dot is neither its first nor its last character; the
// head "var" names a flow variable, "secret" is always refused, any other head is a node id.
class TemplateResolver {
public:
  TemplateResolver() = delete;

  // One match in a text: the whole match [Begin, End) and the reference it holds.
  struct Match {
    std::size_t Begin = 0;
    std::size_t End = 0;
    std::string_view Reference;
  };

  // The first match at or after byte `from`, or none. The view points into `text`. Thread-safe.
  static std::optional<Match> FindNext(std::string_view text, std::size_t from);

  // The text with every reference replaced in one pass (inserted values are not scanned again). Throws
  // TemplateResolutionException for the first reference that is malformed, a secret, an undefined variable or
  // a node value that was not produced. Thread-safe.
  static std::string Resolve(std::string_view text, const ResolutionContext& context);

  // (head, tail) of a reference (views into it); throws TemplateResolutionException when malformed.
  // Thread-safe.
  static std::pair<std::string_view, std::string_view> Split(std::string_view reference);

  // One record per match, in text order; never fails. Thread-safe.
  static std::vector<TemplateRef> ClassifyReferences(std::string_view text);

  // (node id, port) of every well-formed node reference, in text order, repeats included. Thread-safe.
  static std::vector<PortKey> ExtractReferences(std::string_view text);
};

}  // namespace quorb
