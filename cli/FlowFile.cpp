// Reading a flow file.
#include "cli/FlowFile.h"

#include "core/serialization/FlowFileReader.h"

namespace quorb {

std::string FlowFile::Read(const std::string& path) { return FlowFileReader::Read(path); }

}  // namespace quorb
