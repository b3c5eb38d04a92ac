// Reading a flow file as the runner's commands do.
#pragma once

#include <string>

namespace quorb {

class FlowFile {
public:
  FlowFile() = delete;

  // The whole content of the file at `path`, read as the desktop reads it (FlowFileReader): anything but a
  // regular file is refused before it is opened, and a YAML file larger than the limit is refused after
  // reading one byte past it. Throws FileAccessException ("cannot read flow file '<path>': <why>") or
  // FlowFormatException. Thread-safe.
  static std::string Read(const std::string& path);
};

}  // namespace quorb
