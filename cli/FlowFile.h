// Reading a flow file as the runner's commands do.
#pragma once

#include "core/common/Error.h"

#include <string>

namespace quorb {

class FlowFile {
public:
  // A flow file that could not be read: "cannot read flow file '<path>': <why>".
  class ReadError : public Error {
  public:
    using Error::Error;
  };

  FlowFile() = delete;

  // The whole content of the file at `path`. Anything but a regular file (a device, a pipe, a socket, a
  // directory) is refused before it is opened, since it could block or never end. Throws ReadError. Thread-safe.
  static std::string Read(const std::string& path);
};

}  // namespace quorb
