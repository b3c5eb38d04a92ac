// The few facts the project model reads from flow files and the one flow file it writes.
#pragma once

#include "core/common/DateTimeOffset.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

// One parameter value that names another flow file, as written (templates unresolved).
struct FlowReferenceValue {
  std::string NodeId;
  std::string ParameterName;
  std::string Value;

  friend bool operator==(const FlowReferenceValue&, const FlowReferenceValue&) = default;
};

// What a scan needs of one flow file.
struct FlowFileOutline {
  // The metadata name; absent when the file has none.
  std::optional<std::string> Name;
  // Every present value of a parameter declared as a flow reference: nodes in graph order, parameters in
  // declaration order.
  std::vector<FlowReferenceValue> FlowReferences;

  friend bool operator==(const FlowFileOutline&, const FlowFileOutline&) = default;
};

// The flow a new project starts with, or an empty one.
struct NewFlowFile {
  // "f_" and a ULID.
  std::string Id;
  std::string Name;
  // Both the creation and the modification time.
  DateTimeOffset CreatedAt;
  // A flow-input node "input" at (0, 0) wired from its output "request" to the input "value" of a
  // flow-result node "result" at (360, 0); without it the graph is empty.
  bool WithContract = false;

  friend bool operator==(const NewFlowFile&, const NewFlowFile&) = default;
};

// Reads and writes flow file text for the project model, so that the model depends only on these facts and
// not on the whole document model. Implementations hold no mutable state.
class IFlowFileCodec {
public:
  virtual ~IFlowFileCodec() = default;

  // Parses the text of a flow file (YAML or JSON) and returns its outline; throws the reader's errors
  // (Error with "Flow format error: …"). Thread-safe.
  virtual FlowFileOutline ReadOutline(std::string_view text) const = 0;

  // The YAML text of the new flow; throws ProjectFormatException "could not create the default flow
  // contract connection." when the graph refuses the contract connection. Thread-safe.
  virtual std::string WriteNewFlow(const NewFlowFile& flow) const = 0;
};

}  // namespace quorb
