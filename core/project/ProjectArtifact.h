// The records of a project scan: artifacts, references, provider results, sections and the snapshot.
#pragma once

#include "core/project/ProjectManifest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

// Whether the application can open an artifact itself.
enum class ProjectArtifactCapability : std::int32_t {
  Available = 0,
  // Needs a separate runtime product; only listed.
  RuntimeRequired = 1,
};

// One file of the project. Immutable record; members in this order.
struct ProjectArtifact {
  // "flow", "deployment", "script" or "input".
  std::string KindId;
  // The file's full path.
  std::string Path;
  // The display name.
  std::string Name;
  // Why the file could not be read; absent when it was read.
  std::optional<std::string> Error;
  ProjectArtifactCapability Capability = ProjectArtifactCapability::Available;
  // A short note shown with the artifact.
  std::optional<std::string> Summary;

  friend bool operator==(const ProjectArtifact&, const ProjectArtifact&) = default;
};

// The character between the node id and the parameter name of a flow reference's locator.
inline constexpr char kLocatorSeparator = '\x1F';

// One reference from one artifact to another. Immutable record; members in this order.
struct ProjectReference {
  std::string OwnerKindId;
  // Full path of the referring file.
  std::string OwnerPath;
  std::string TargetKindId;
  // Full path of the referenced file.
  std::string TargetPath;
  // Where in the owner the reference sits; for flows the node id, U+001F and the parameter name.
  std::string Locator;
  // Whether a file existed at TargetPath when the project was scanned.
  bool Exists = false;

  friend bool operator==(const ProjectReference&, const ProjectReference&) = default;
};

// What one artifact provider found.
struct ProjectArtifactProviderResult {
  std::vector<ProjectArtifact> Artifacts;
  std::vector<ProjectReference> References;
  // Every file of the kind could be read.
  bool ContentDiscoveryComplete = true;
  // Every reference these files make is known.
  bool ReferenceDiscoveryComplete = true;

  friend bool operator==(const ProjectArtifactProviderResult&, const ProjectArtifactProviderResult&) = default;
};

// The artifacts of one kind, as the project explorer shows them.
struct ProjectSection {
  std::string KindId;
  std::string DisplayName;
  std::int32_t Order = 0;
  std::vector<ProjectArtifact> Artifacts;

  friend bool operator==(const ProjectSection&, const ProjectSection&) = default;
};

// The result of one scan of a project folder. Immutable record.
struct ProjectSnapshot {
  // Full path of the project folder.
  std::string Root;
  // Absent when the folder has no manifest or it could not be read.
  std::optional<ProjectManifest> Manifest;
  // The failure's message when the manifest exists but could not be read.
  std::optional<std::string> ManifestError;
  std::vector<ProjectSection> Sections;
  std::vector<ProjectReference> References;
  bool ContentDiscoveryComplete = true;
  bool ReferenceDiscoveryComplete = true;

  // The first section of that kind (ordinal), or null; the pointer lives as long as the snapshot.
  // Thread-safe.
  const ProjectSection* Section(std::string_view kindId) const noexcept {
    for (const ProjectSection& section : Sections) {
      if (section.KindId == kindId) return &section;
    }
    return nullptr;
  }

  friend bool operator==(const ProjectSnapshot&, const ProjectSnapshot&) = default;
};

}  // namespace quorb
