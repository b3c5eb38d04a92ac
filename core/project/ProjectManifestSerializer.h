// Turns the project manifest into the text of `project.quorbproj` and back.
#pragma once

#include "core/project/ProjectManifest.h"

#include <string>
#include <string_view>

namespace quorb {

// The file is one JSON object with the members schemaVersion, id, name, description, createdAt, modifiedAt and
// defaults in that order (absent ones left out), indented by two spaces, line feeds only, a final line feed;
// strings escaped strictly; times as "2025-03-04T05:06:07.12+00:00". Holds no state: one shared instance.
class ProjectManifestSerializer {
public:
  static constexpr std::string_view kSchemaVersion = "0.1";
  static constexpr std::string_view kFileName = "project.quorbproj";

  // The file text of the manifest; the defaults are written only when there is at least one. Throws
  // json::JsonException only for text that is not valid UTF-8. Thread-safe.
  std::string Serialize(const ProjectManifest& manifest) const;

  // Reads the file text. Throws ProjectFormatException: "malformed JSON: …" (the reader's own message, also
  // for a member of the wrong JSON type), "document is empty.", "missing 'schemaVersion'.", "unsupported
  // schemaVersion '<v>' (this build expects '0.1'). Migration is not supported." or "missing project 'id'.",
  // the first that applies. Members are matched case-sensitively; others are ignored. Thread-safe.
  ProjectManifest Deserialize(std::string_view text) const;
};

}  // namespace quorb
