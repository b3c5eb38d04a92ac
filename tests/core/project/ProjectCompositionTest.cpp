// The sub-flow tree built from hand-made snapshots: roots, repeated children, missing targets, cycle cuts.
#include "core/project/ProjectComposition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorb {
namespace {

// Feeds ProjectComposition::Build with snapshots put together in memory, where flows and
// references meet only through paths of the form /p/flows/name.quorbflow. Snapshot combines the
// artifacts from Flow with the links from Ref, and Shape flattens the resulting tree into a short
// string. Paths, locators, errors and discovery flags do not appear in that string, so the tests
// about them compare fields directly.
ProjectArtifact Flow(const std::string& name) {
  return ProjectArtifact{.KindId = "flow", .Path = "/p/flows/" + name + ".quorbflow", .Name = name};
}

// Names are pasted into the paths as they are, so a target such as "../x" yields a path that still
// has to be resolved. Exists is true even for targets no test adds; those come out as missing
// because no artifact of the snapshot has their path.
ProjectReference Ref(const std::string& owner, const std::string& target, const std::string& node = "n") {
  return ProjectReference{.OwnerKindId = "flow",
                          .OwnerPath = "/p/flows/" + owner + ".quorbflow",
                          .TargetKindId = "flow",
                          .TargetPath = "/p/flows/" + target + ".quorbflow",
                          .Locator = node + "\x1F" "path",
                          .Exists = true};
}

// Builds a single flow section, always at Sections[0], with artifacts in the order given, so
// sorting of the roots is left to Build.
ProjectSnapshot Snapshot(std::vector<std::string> flows, std::vector<ProjectReference> references) {
  ProjectSnapshot snapshot{.Root = "/p"};
  ProjectSection section{.KindId = "flow", .DisplayName = "FLOWS", .Order = 100};
  for (const std::string& name : flows) section.Artifacts.push_back(Flow(name));
  snapshot.Sections.push_back(section);
  snapshot.References = std::move(references);
  return snapshot;
}

// A compact picture of a tree: name, then "!" for a cut, "?" for a missing node, children in brackets.
std::string Shape(const FlowTreeNode& node) {
  std::string text = node.Artifact.Name + (node.CycleCut ? "!" : "") + (node.Missing ? "?" : "");
  if (!node.Children.empty()) {
    text += "[";
    // Recurses depth first, so R[A[B] B] reads as R with children A and B, where A has a B of its
    // own.
    for (std::size_t i = 0; i < node.Children.size(); ++i) text += (i ? " " : "") + Shape(node.Children[i]);
    text += "]";
  }
  return text;
}

std::string Shape(const ProjectTree& tree) {
  std::string text;
  for (std::size_t i = 0; i < tree.Flows.size(); ++i) text += (i ? " | " : "") + Shape(tree.Flows[i]);
  return text;
}

TEST(ProjectComposition, ArrangesFlowsByTheirReferences) {
  struct Case {
    const char* name;
    std::vector<std::string> flows;
    std::vector<ProjectReference> references;
    const char* shape;
  };
  // A cut applies along one path from the root: the repeated flow appears once more as a marked
  // leaf. B under both A and R is no repeat on either path and stays unmarked. In a pure cycle
  // every flow is referenced, so none would qualify as a root by being unreferenced.
  const Case cases[] = {
      {"unreferenced flows are roots by name", {"b", "A"}, {}, "A | b"},
      {"a child referenced twice appears twice", {"R", "C"}, {Ref("R", "C", "n1"), Ref("R", "C", "n2")}, "R[C C]"},
      {"chain with a cycle below a root", {"R", "A", "B"}, {Ref("R", "A"), Ref("A", "B"), Ref("B", "A")}, "R[A[B[A!]]]"},
      {"a pure cycle gives each member its own top node", {"B", "A"}, {Ref("A", "B"), Ref("B", "A")},
       "A[B[A!]] | B[A[B!]]"},
      {"a flow referencing itself", {"S"}, {Ref("S", "S")}, "S[S!]"},
      {"siblings do not cut each other", {"R", "A", "B"}, {Ref("R", "A"), Ref("R", "B"), Ref("A", "B")}, "R[A[B] B]"},
      {"missing targets are leaves", {"R"}, {Ref("R", "missing")}, "R[missing?]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shape(ProjectComposition::Build(Snapshot(c.flows, c.references))), c.shape) << c.name;
  }
}

TEST(ProjectComposition, MissingNodesCarryTheResolvedPathAndLocator) {
  // The target path starts as /p/flows/../elsewhere/./missing.quorbflow and resolves to
  // /p/elsewhere/missing.quorbflow; the name is its last part without the extension.
  ProjectSnapshot snapshot = Snapshot({"R"}, {Ref("R", "../elsewhere/./missing", "node7")});
  const ProjectTree tree = ProjectComposition::Build(snapshot);
  ASSERT_EQ(tree.Flows.size(), 1u);
  // Nothing refers to a top node, so it has no locator; a child carries that of the reference that
  // placed it.
  EXPECT_FALSE(tree.Flows[0].ReferenceLocator.has_value());
  ASSERT_EQ(tree.Flows[0].Children.size(), 1u);
  const FlowTreeNode& missing = tree.Flows[0].Children[0];
  EXPECT_EQ(missing, (FlowTreeNode{.Artifact = {.KindId = "flow", .Path = "/p/elsewhere/missing.quorbflow", .Name = "missing"},
                                   .Children = {},
                                   .CycleCut = false,
                                   .Missing = true,
                                   .ReferenceLocator = "node7\x1F" "path"}));
}

TEST(ProjectComposition, IgnoresReferencesOfOtherKindsAndPassesOtherSectionsThrough) {
  ProjectSnapshot snapshot = Snapshot({"A", "B"}, {});
  ProjectReference fromDeployment = Ref("x", "A");
  fromDeployment.OwnerKindId = "deployment";
  ProjectReference toScript = Ref("B", "A");
  // The path still points at flow A. If the target kind were ignored, A would move under B and the
  // shape would be B[A].
  toScript.TargetKindId = "script";
  snapshot.References = {fromDeployment, toScript};
  const ProjectSection scripts{.KindId = "script", .DisplayName = "SCRIPTS", .Order = 300,
                               .Artifacts = {{.KindId = "script", .Path = "/p/scripts/s.yaml", .Name = "s.yaml"}}};
  const ProjectSection inputs{.KindId = "input", .DisplayName = "INPUTS", .Order = 400};
  snapshot.Sections.push_back(scripts);
  snapshot.Sections.push_back(inputs);
  // Only one of the two flags is cleared, so swapping or merging them would show in the last two
  // checks.
  snapshot.ContentDiscoveryComplete = false;
  const ProjectTree tree = ProjectComposition::Build(snapshot);
  EXPECT_EQ(Shape(tree), "A | B");
  EXPECT_EQ(tree.OtherSections, (std::vector<ProjectSection>{scripts, inputs}));
  EXPECT_FALSE(tree.ContentDiscoveryComplete);
  EXPECT_TRUE(tree.ReferenceDiscoveryComplete);
}

// Other sections still pass through when there is no flow section to build from.
TEST(ProjectComposition, NoFlowSectionMeansNoFlows) {
  ProjectSnapshot snapshot{.Root = "/p"};
  snapshot.Sections.push_back(ProjectSection{.KindId = "input", .DisplayName = "INPUTS", .Order = 400});
  const ProjectTree tree = ProjectComposition::Build(snapshot);
  EXPECT_TRUE(tree.Flows.empty());
  EXPECT_EQ(tree.OtherSections.size(), 1u);
}

TEST(ProjectComposition, AFlowWithAnErrorIsALeaf) {
  ProjectSnapshot snapshot = Snapshot({"R", "Broken"}, {Ref("R", "Broken")});
  // Index 1 is Broken because Snapshot keeps the order of the names. The error has to reach the
  // child node with its artifact, and the node is marked neither missing nor cut.
  snapshot.Sections[0].Artifacts[1].Error = "Flow format error: x";
  const ProjectTree tree = ProjectComposition::Build(snapshot);
  EXPECT_EQ(Shape(tree), "R[Broken]");
  EXPECT_EQ(tree.Flows[0].Children[0].Artifact.Error, "Flow format error: x");
}

}  // namespace
}  // namespace quorb
