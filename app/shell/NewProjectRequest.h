// NewProjectRequest: what the new-project dialog hands back to the shell.
#pragma once

#include <QString>

namespace quorb {

// The parent folder and the name of a project to create, both trimmed of surrounding white space. Immutable
// record; members in this order; texts compare ordinally.
struct NewProjectRequest {
  QString ParentDirectory;
  QString ProjectName;

  friend bool operator==(const NewProjectRequest&, const NewProjectRequest&) = default;
};

}  // namespace quorb
