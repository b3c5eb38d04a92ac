// The project facade the composition root registers: the file service, the scanner and the scaffold.
#pragma once

#include "core/abstractions/IFileSystem.h"
#include "core/project/ProjectScaffold.h"
#include "core/project/ProjectScanner.h"

#include <memory>
#include <utility>

namespace quorb {

// Holds the three project services together; it has no operation of its own (callers use the scanner and
// the scaffold directly). Immutable after construction. Thread-safe.
class ProjectOperations {
public:
  ProjectOperations(std::shared_ptr<const IFileSystem> fileSystem, std::shared_ptr<const ProjectScanner> scanner,
                    std::shared_ptr<const ProjectScaffold> scaffold)
      : fileSystem_(std::move(fileSystem)), scanner_(std::move(scanner)), scaffold_(std::move(scaffold)) {}

  const IFileSystem& FileSystem() const noexcept { return *fileSystem_; }
  const ProjectScanner& Scanner() const noexcept { return *scanner_; }
  const ProjectScaffold& Scaffold() const noexcept { return *scaffold_; }

private:
  std::shared_ptr<const IFileSystem> fileSystem_;
  std::shared_ptr<const ProjectScanner> scanner_;
  std::shared_ptr<const ProjectScaffold> scaffold_;
};

}  // namespace quorb
