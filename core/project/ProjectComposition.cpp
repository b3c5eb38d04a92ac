// The sub-flow tree: roots, depth-first expansion with ancestor cuts, then the flows only cycles reach.
#include "core/project/ProjectComposition.h"

#include "core/project/NameOrder.h"
#include "core/project/ProjectFiles.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace quorb {
namespace {

constexpr std::string_view kFlowKind = "flow";

using FlowsByPath = std::map<std::string, const ProjectArtifact*>;
using ReferencesByOwner = std::map<std::string, std::vector<const ProjectReference*>>;

FlowTreeNode BuildNode(const ProjectArtifact& artifact, const FlowsByPath& flowsByPath,
                       const ReferencesByOwner& referencesByOwner, std::set<std::string>& ancestors,
                       std::set<std::string>& placed, std::optional<std::string> locator);

// The indexed flows whose path passes `keep`, by name (ordinal, case-insensitive), equal names in section order.
template <typename Keep>
std::vector<const ProjectArtifact*> FlowsByName(const std::vector<const ProjectArtifact*>& sectionOrder, Keep keep) {
  std::vector<const ProjectArtifact*> flows;
  for (const ProjectArtifact* flow : sectionOrder) {
    if (keep(ProjectFiles::FullPath(flow->Path))) flows.push_back(flow);
  }
  std::stable_sort(flows.begin(), flows.end(), [](const ProjectArtifact* a, const ProjectArtifact* b) {
    return CompareOrdinalIgnoreCase(a->Name, b->Name) < 0;
  });
  return flows;
}

}  // namespace

ProjectTree ProjectComposition::Build(const ProjectSnapshot& snapshot) {
  FlowsByPath flowsByPath;
  std::vector<const ProjectArtifact*> sectionOrder;
  if (const ProjectSection* flows = snapshot.Section(kFlowKind)) {
    for (const ProjectArtifact& artifact : flows->Artifacts) {
      // The first artifact of a path is the one the tree shows.
      if (flowsByPath.emplace(ProjectFiles::FullPath(artifact.Path), &artifact).second) sectionOrder.push_back(&artifact);
    }
  }

  ReferencesByOwner referencesByOwner;
  std::set<std::string> referenced;
  for (const ProjectReference& reference : snapshot.References) {
    if (reference.OwnerKindId != kFlowKind || reference.TargetKindId != kFlowKind) continue;
    referencesByOwner[ProjectFiles::FullPath(reference.OwnerPath)].push_back(&reference);
    referenced.insert(ProjectFiles::FullPath(reference.TargetPath));
  }

  ProjectTree tree;
  std::set<std::string> placed;
  std::set<std::string> ancestors;
  for (const ProjectArtifact* root : FlowsByName(sectionOrder, [&](const std::string& p) { return !referenced.contains(p); })) {
    tree.Flows.push_back(BuildNode(*root, flowsByPath, referencesByOwner, ancestors, placed, std::nullopt));
  }
  // Decided once, before any of them is built: every flow of a cycle no root reaches gets a node of its own.
  const std::vector<const ProjectArtifact*> unplaced =
      FlowsByName(sectionOrder, [&](const std::string& p) { return !placed.contains(p); });
  for (const ProjectArtifact* flow : unplaced) {
    tree.Flows.push_back(BuildNode(*flow, flowsByPath, referencesByOwner, ancestors, placed, std::nullopt));
  }

  for (const ProjectSection& section : snapshot.Sections) {
    if (section.KindId != kFlowKind) tree.OtherSections.push_back(section);
  }
  tree.ContentDiscoveryComplete = snapshot.ContentDiscoveryComplete;
  tree.ReferenceDiscoveryComplete = snapshot.ReferenceDiscoveryComplete;
  return tree;
}

namespace {

// One node with its subtree. `ancestors` holds the paths from the top-level node down to this one; each node
// removes its own path again before it returns, so siblings never see each other and the set stays as deep
// as the tree rather than being copied at every level. Every built path is added to `placed`.
FlowTreeNode BuildNode(const ProjectArtifact& artifact, const FlowsByPath& flowsByPath,
                       const ReferencesByOwner& referencesByOwner, std::set<std::string>& ancestors,
                       std::set<std::string>& placed, std::optional<std::string> locator) {
  const std::string path = ProjectFiles::FullPath(artifact.Path);
  placed.insert(path);
  FlowTreeNode node{.Artifact = artifact, .ReferenceLocator = std::move(locator)};
  if (ancestors.contains(path)) {
    node.CycleCut = true;
    return node;
  }
  const auto group = referencesByOwner.find(path);
  if (group == referencesByOwner.end()) return node;
  ancestors.insert(path);
  for (const ProjectReference* reference : group->second) {
    std::string target = ProjectFiles::FullPath(reference->TargetPath);
    if (const auto flow = flowsByPath.find(target); flow != flowsByPath.end()) {
      node.Children.push_back(
          BuildNode(*flow->second, flowsByPath, referencesByOwner, ancestors, placed, reference->Locator));
    } else {
      node.Children.push_back(FlowTreeNode{
          .Artifact = ProjectArtifact{.KindId = std::string(kFlowKind),
                                      .Path = target,
                                      .Name = ProjectFiles::FileNameWithoutExtension(target),
                                      .Error = std::nullopt,
                                      .Capability = ProjectArtifactCapability::Available,
                                      .Summary = std::nullopt},
          .Children = {},
          .CycleCut = false,
          .Missing = true,
          .ReferenceLocator = reference->Locator,
      });
    }
  }
  ancestors.erase(path);
  return node;
}

}  // namespace
}  // namespace quorb
