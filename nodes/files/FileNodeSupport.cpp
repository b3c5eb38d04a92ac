// What the two file nodes share.
#include "nodes/files/FileNodeSupport.h"

#include "core/common/UnicodeText.h"
#include "nodes/common/AsciiText.h"
#include "nodes/common/NodeParameters.h"


namespace quorb {

FileNodeSupport::Reading<std::string> FileNodeSupport::Encoding(const ParameterMap& parameters) {
  std::string encoding = AsciiLower(Trim(NodeParameters::Get(parameters, "encoding", "utf-8")));
  if (encoding != "utf-8" && encoding != "base64") {
    return {false, {}, "encoding must be 'utf-8' or 'base64', got '" + encoding + "'"};
  }
  return {true, std::move(encoding), {}};
}

}  // namespace quorb
