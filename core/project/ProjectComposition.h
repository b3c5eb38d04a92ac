// Arranges a snapshot's flows by their sub-flow references into the explorer's tree.
#pragma once

#include "core/project/ProjectArtifact.h"

#include <optional>
#include <string>
#include <vector>

namespace quorb {

// One flow in the tree. Immutable record; members in this order. A flow referenced from several places is
// placed once under each referrer.
struct FlowTreeNode {
  // The flow shown; for a missing target an artifact made up from the reference.
  ProjectArtifact Artifact;
  // The flows this flow references, in reference order; empty for cut and missing nodes.
  std::vector<FlowTreeNode> Children;
  // The flow is already an ancestor of this node: shown, not expanded.
  bool CycleCut = false;
  // The referenced file is not one of the project's flows.
  bool Missing = false;
  // The locator of the reference that led here; absent on top-level nodes.
  std::optional<std::string> ReferenceLocator;

  friend bool operator==(const FlowTreeNode&, const FlowTreeNode&) = default;
};

// What the project explorer shows. Immutable record; members in this order.
struct ProjectTree {
  std::vector<FlowTreeNode> Flows;
  // Every section of the snapshot whose kind is not "flow", in snapshot order.
  std::vector<ProjectSection> OtherSections;
  bool ContentDiscoveryComplete = true;
  bool ReferenceDiscoveryComplete = true;

  friend bool operator==(const ProjectTree&, const ProjectTree&) = default;
};

class ProjectComposition {
public:
  // The tree of the snapshot's flows: roots (flows no flow references) by name (ordinal, case-insensitive,
  // stable), each with the flows it references below it; a reference back to an ancestor is a CycleCut leaf,
  // one to a file that is not a project flow a Missing leaf; flows reached from no root (cycles only) follow
  // at the top level in name order. A pure function of the snapshot: no file is read. Thread-safe.
  static ProjectTree Build(const ProjectSnapshot& snapshot);

};

}  // namespace quorb
