// The project manifest record and its serialised form.
#pragma once

#include "core/common/DateTimeOffset.h"
#include "core/common/Ordinal.h"

#include <map>
#include <optional>
#include <string>

namespace quorb {

// Project-wide default values by name, in ordinal order of the names.
using ProjectDefaults = std::map<std::string, std::string, OrdinalLess>;

// What `project.quorbproj` says about a project. Immutable record; members in this order.
struct ProjectManifest {
  // "p_" and a ULID; never blank after reading.
  std::string Id;
  // The name as the user gave it, trimmed; absent when the file has none.
  std::optional<std::string> Name;
  // Free text; empty (not absent) in new projects.
  std::optional<std::string> Description;
  DateTimeOffset CreatedAt;
  DateTimeOffset ModifiedAt;
  // Absent rather than empty.
  std::optional<ProjectDefaults> Defaults;

  friend bool operator==(const ProjectManifest&, const ProjectManifest&) = default;
};

// The manifest as the file holds it: every member absent until read (a time stays at the earliest
// representable value, 0001-01-01T00:00:00+00:00).
struct ManifestDto {
  std::optional<std::string> SchemaVersion;
  std::optional<std::string> Id;
  std::optional<std::string> Name;
  std::optional<std::string> Description;
  DateTimeOffset CreatedAt;
  DateTimeOffset ModifiedAt;
  std::optional<ProjectDefaults> Defaults;

  friend bool operator==(const ManifestDto&, const ManifestDto&) = default;
};

}  // namespace quorb
