// Creates new projects and flows on disk, and checks the names users give them.
#pragma once

#include "core/abstractions/IFileSystem.h"
#include "core/project/FlowFileCodec.h"
#include "core/project/ProjectManifestSerializer.h"

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

namespace quorb {

// What CreateProjectAsync made. Immutable record; members in this order.
struct ScaffoldResult {
  // The root folder as given.
  std::string ProjectRoot;
  // The root combined with "project.quorbproj".
  std::string ManifestPath;
  // The root's "flows/main.quorbflow".
  std::string StubFlowPath;
  // "p_" and the new project's ULID.
  std::string ProjectId;

  friend bool operator==(const ScaffoldResult&, const ScaffoldResult&) = default;
};

// One shared instance; holds no mutable state. Every file is written through IFileSystem::WriteNewFileAsync
// as UTF-8 without a byte order mark, so an existing file is never replaced; what was created before a
// failure stays (no rollback).
class ProjectScaffold {
public:
  ProjectScaffold(std::shared_ptr<const ProjectManifestSerializer> manifestSerializer,
                  std::shared_ptr<const IFlowFileCodec> flowCodec, std::shared_ptr<const IFileSystem> fileSystem);

  // Creates the project folder (when missing) with the folders flows, deployments, scripts, inputs and
  // .quorb, then project.quorbproj, README.md ("# <name>\n"), .gitignore (".quorb/\n") and
  // flows/main.quorbflow (input → result). Refusals, each a ProjectFormatException before anything is
  // written: "project root must be non-empty.", the name checks of ValidateName("project"), "a project already
  // exists at '<root>' (project.quorbproj).", "project directory must be empty: '<root>'." (also when one of
  // the names the scaffold creates is already taken, by a link for instance). Write and folder failures throw
  // FileAccessException; a stopped token OperationCanceledError. Blocking; never on the UI thread.
  // Thread-safe.
  ScaffoldResult CreateProjectAsync(const std::string& root, std::string_view name, std::stop_token cancellation) const;

  // Writes a new flow "<project root>/flows/<name>.quorbflow" (the folder made when missing) as YAML and
  // returns its path: with the contract, the input → result stub; without, an empty graph. Throws as
  // CreateProjectAsync (name checks with the word "flow"). Blocking; never on the UI thread. Thread-safe.
  std::string CreateFlowAsync(const std::string& projectRoot, std::string_view name, std::stop_token cancellation,
                              bool withContract) const;

  // The name trimmed of white space, or ProjectFormatException with the first failing check, each message
  // starting with `what`: "<what> name must be non-empty.", "<what> name '<t>' is not allowed." (. and ..),
  // "… must not contain a path separator." (/ \ :), "… contains an invalid filename character." (NUL, shown as U+FFFD),
  // "… is a reserved Windows name." (the part before the first "." is CON, PRN, AUX, NUL, COM1-9 or LPT1-9 in
  // any ASCII case). Thread-safe.
  static std::string ValidateName(std::string_view name, std::string_view what);

private:
  void WriteNewText(const std::string& path, std::string_view text, std::stop_token cancellation) const;

  std::shared_ptr<const ProjectManifestSerializer> manifestSerializer_;
  std::shared_ptr<const IFlowFileCodec> flowCodec_;
  std::shared_ptr<const IFileSystem> fs_;
};

}  // namespace quorb
