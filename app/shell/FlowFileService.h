// FlowFileService: flow files read into flow documents and written back without ever destroying the old file.
#pragma once

#include "core/serialization/FlowDocument.h"
#include "core/serialization/GraphSerializer.h"

#include <memory>
#include <stop_token>
#include <string>

namespace quorb {

class INodeDefinitionProvider;

// What the shell does with flow files. The operations block: callers on the UI thread hand them to the pool.
// File problems are FileAccessException (the path as given, the operating system's error as its cause, so an
// existing target of a new file reads as std::errc::file_exists and a refused folder as permission_denied),
// whose message names the reason for people; format problems are FlowFormatException.
class IFlowFileService {
public:
  virtual ~IFlowFileService() = default;

  // The flow in the file at `path` (UTF-8; a leading byte order mark is dropped), its graph bound to
  // `definitions`. Only a regular file is read, and a YAML one never past its size limit. Throws FileAccessException
  // ("cannot read flow file '<path>': <why>", why "not a regular file" or the system's reason) or
  // FlowFormatException. Thread-safe.
  virtual FlowDocument LoadAsync(const std::string& path, std::shared_ptr<const INodeDefinitionProvider> definitions,
                                 std::stop_token cancellation) const = 0;

  // Writes `document` in its own syntax to `path`, creating the file or replacing its content. Throws
  // FlowFormatException (nothing written) when the flow cannot be written; FileAccessException "'<file name>'
  // is read-only" (the file untouched) when the file may not be written, else "cannot write flow file
  // '<path>': <the system's reason>". Thread-safe while nobody changes the document's graph.
  virtual void SaveAsync(const std::string& path, const FlowDocument& document, std::stop_token cancellation) const = 0;

  // Writes `document` to `path`, which must not exist yet; never replaces a file. Throws as SaveAsync
  // (std::errc::file_exists for an existing path). Thread-safe while nobody changes the document's graph.
  virtual void WriteNewAsync(const std::string& path, const FlowDocument& document,
                             std::stop_token cancellation) const = 0;

  // SaveAsync and WriteNewAsync for a flow already rendered to its file text (on the thread that owns the
  // graph). Throw FileAccessException. Thread-safe.
  virtual void SaveTextAsync(const std::string& path, const std::string& text, std::stop_token cancellation) const = 0;
  virtual void WriteNewTextAsync(const std::string& path, const std::string& text,
                                 std::stop_token cancellation) const = 0;

  // Whether a file (or a link to one) is at `path`. Thread-safe.
  virtual bool Exists(const std::string& path) const = 0;
};

// The file service over POSIX calls. A save normally writes nothing into the target itself: the text goes to
// a temporary file beside it ("<path>.tmp-<32 hex digits>"), created exclusively, written, flushed to the disk
// and given the target's mode, and then takes the target's name in one rename, so a save that dies midway (a
// full disk, a crash, a killed process) leaves the previous file whole. A plain save renames over the target
// (through a symbolic link to the file it names, so the link stays a link). Two files must keep their
// identity instead and are written in place (cut, written, flushed): one with further hard links, which a
// rename would split from its other names, and one whose folder refuses the temporary file or its rename while
// the file itself may be written. A file this user may not write is refused before anything is touched. A new
// file is moved in only while its name is free. Every failure removes the temporary file it made. Holds no
// state between calls.
class FlowFileService final : public IFlowFileService {
public:
  explicit FlowFileService(std::shared_ptr<const GraphSerializer> serializer);

  FlowDocument LoadAsync(const std::string& path, std::shared_ptr<const INodeDefinitionProvider> definitions,
                         std::stop_token cancellation) const override;
  void SaveAsync(const std::string& path, const FlowDocument& document, std::stop_token cancellation) const override;
  void WriteNewAsync(const std::string& path, const FlowDocument& document,
                     std::stop_token cancellation) const override;
  void SaveTextAsync(const std::string& path, const std::string& text, std::stop_token cancellation) const override;
  void WriteNewTextAsync(const std::string& path, const std::string& text,
                         std::stop_token cancellation) const override;
  bool Exists(const std::string& path) const override;

  // The temporary name beside `path`: the path, ".tmp-" and 32 lower-case hexadecimal digits of fresh random
  // bytes. Thread-safe.
  static std::string TemporaryPathFor(const std::string& path);

private:
  std::shared_ptr<const GraphSerializer> serializer_;
};

}  // namespace quorb
