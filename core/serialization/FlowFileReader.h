// FlowFileReader: the text of a flow file on the disk, read without blocking and never past the size limit.
#pragma once

#include <stop_token>
#include <string>

namespace quorb {

// Shared by the desktop and the runner, so both refuse the same files with the same words.
class FlowFileReader {
public:
  FlowFileReader() = delete;

  // The whole text of the flow file at `path`, a leading byte order mark included. Anything but a regular file
  // (a device, a pipe, a socket, a folder) is refused before it is read, since it could block or never end. A
  // YAML flow is read only one byte past its size limit (plus a byte order mark), so a huge or sparse file
  // costs no more memory than the limit; a JSON flow has no size limit and is read whole. Throws
  // FileAccessException "cannot read flow file '<path>': <why>", where why is "not a regular file" or the
  // system's reason (cause is_a_directory for a folder, not_supported for other special files);
  // FlowFormatException "document exceeds the 8 MiB limit." for a larger YAML text; OperationCanceledError
  // when stopped. Thread-safe.
  static std::string Read(const std::string& path, std::stop_token cancellation = {});

  // "cannot read flow file '<path>': <why>". Thread-safe.
  static std::string Message(const std::string& path, const std::string& why);
};

}  // namespace quorb
