// What the two file nodes share.
#include "nodes/files/FileNodeSupport.h"

#include "core/common/UnicodeText.h"
#include "nodes/common/AsciiText.h"
#include "nodes/common/NodeInputExtensions.h"
#include "nodes/common/NodeParameters.h"

#include <utility>

namespace quorb {

// Turns a node's raw settings into a checked path and encoding, reporting problems as failed
// readings that carry an error text. ReadTarget settles the path before it calls Encoding, so a
// missing path hides a bad encoding.
FileNodeSupport::Reading<std::string> FileNodeSupport::Encoding(const ParameterMap& parameters) {
  std::string encoding = AsciiLower(Trim(NodeParameters::Get(parameters, "encoding", "utf-8")));
  // The comparison sees the normalized text, so ` Base64 ` is accepted, and the error quotes that
  // form too.
  if (encoding != "utf-8" && encoding != "base64") {
    return {false, {}, "encoding must be 'utf-8' or 'base64', got '" + encoding + "'"};
  }
  return {true, std::move(encoding), {}};
}

FileNodeSupport::Reading<FileNodeSupport::Target> FileNodeSupport::ReadTarget(const NodeExecutionInput& input) {
  std::optional<std::string> pathText = NodeInputExtensions::WiredOrParam(input, "path");
  // Blankness is only tested; the path is passed on untrimmed.
  if (!pathText || IsBlank(*pathText)) {
    return {false, {}, "path is required"};
  }
  Reading<std::string> encoding = Encoding(input.Parameters);
  if (!encoding.Ok) {
    return {false, {}, std::move(encoding.Error)};
  }
  return {true, Target{std::move(*pathText), std::move(encoding.Value)}, {}};
}

}  // namespace quorb
