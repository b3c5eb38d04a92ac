// The project model with real flow files: the stub flow, sub-flow references read from flows, a scaffolded
// project scanned back, and the sub-flow tree of a scanned project.
#include "core/project/GraphFlowFileCodec.h"

#include "core/abstractions/NodeFactory.h"
#include "core/abstractions/NodeResult.h"
#include "core/builtins/FlowResultNode.h"
#include "core/graph/FlowFormatException.h"
#include "core/project/DirectoryProjectArtifactProvider.h"
#include "core/project/FlowProjectArtifactProvider.h"
#include "core/project/OpaqueDeploymentArtifactProvider.h"
#include "core/project/ProjectComposition.h"
#include "core/project/ProjectFormatException.h"
#include "core/project/ProjectScaffold.h"
#include "core/project/ProjectScanner.h"
#include "core/project/ProjectTestKit.h"
#include "core/registry/NodeRegistry.h"
#include "core/serialization/yaml/YamlFlowReader.h"
#include "core/serialization/yaml/YamlFlowWriter.h"
#include "infrastructure/filesystem/SystemFileSystem.h"
#include "tests/kit/KitRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorb {
namespace {

using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// A node type whose parameters `flowPath` and `fallback` name other flows, and whose `label` does not.
class SubflowTestNode final : public INode {
public:
  // Used by both the descriptor and FlowText, so the nodes written into test flows resolve in the
  // registry.
  static constexpr const char* kTypeId = "test.subflow";
  NodeDescriptor Descriptor() const override {
    return NodeDescriptor{.TypeId = kTypeId, .DisplayName = "Sub-flow", .Description = "", .Category = "Test", .IconKey = ""};
  }
  std::vector<PortDescriptor> Inputs() const override { return {}; }
  std::vector<PortDescriptor> Outputs() const override { return {}; }
  std::vector<ParameterDescriptor> Parameters() const override {
    // The IsFlowReference flag decides what counts as a reference, not the look of the value. The
    // default of `label` resembles a flow file name, yet the flag is unset, so it must not appear
    // in an outline.
    return {ParameterDescriptor{.Name = "flowPath", .IsFlowReference = true},
            ParameterDescriptor{.Name = "label", .Default = "child.quorbflow"},
            ParameterDescriptor{.Name = "fallback", .IsFlowReference = true}};
  }
  NodeResult ExecuteAsync(const NodeExecutionInput&, std::stop_token) override { return NodeResult::Empty(); }
};

// Loading a flow looks up each node's type here, and an unregistered type is an error. The
// sub-flow type is therefore added next to the engine's own nodes before the registry is handed
// out as a read-only provider.
std::shared_ptr<const INodeDefinitionProvider> MakeRegistry() {
  auto registry = std::make_shared<NodeRegistry>();
  testkit::RegisterEngineNodes(*registry);
  registry->Register(std::make_shared<NodeFactory<SubflowTestNode>>());
  return registry;
}

// The YAML text of a flow holding one sub-flow node per entry (node id, flowPath, fallback).
struct SubflowNodeSpec {
  std::string id;
  // An unset value and a blank one differ: nullopt yields no entry in an outline, while a string
  // of spaces is still listed.
  std::optional<std::string> flowPath;
  std::optional<std::string> fallback;
};
// Goes through FlowDto and the YAML writer rather than handwritten text. Each node also gets a
// `label` ending in `.quorbflow`, so a reader that judged references by their value would report
// one too many.
std::string FlowText(const std::optional<std::string>& name, const std::vector<SubflowNodeSpec>& nodes) {
  FlowDto dto;
  dto.SchemaVersion = "0.1";
  dto.Id = "f_01ARZ3NDEKTSV4RRFFQ69G5FAV";
  dto.Name = name;
  // Both lists are optional in the DTO. They must be created here, since the loop below
  // dereferences Nodes, and a flow without entries then still has empty lists.
  dto.Nodes.emplace();
  dto.Connections.emplace();
  for (const SubflowNodeSpec& spec : nodes) {
    NodeDto node(spec.id, SubflowTestNode::kTypeId);
    node.Parameters = FlowTextMap{{"flowPath", spec.flowPath}, {"fallback", spec.fallback}, {"label", "x.quorbflow"}};
    node.Ui = UiDto{};
    dto.Nodes->push_back(std::move(node));
  }
  return YamlFlowWriter::Write(dto);
}

class ProjectFlowFilesTest : public ::testing::Test {
protected:
  // Members are initialised in declaration order, and the codec needs the registry and serializer,
  // while the scanner and scaffold need the codec, the file system and the manifest serializer.
  // Keep dependencies above their users.
  std::shared_ptr<const INodeDefinitionProvider> registry_ = MakeRegistry();
  std::shared_ptr<const GraphSerializer> serializer_ = std::make_shared<GraphSerializer>();
  std::shared_ptr<const GraphFlowFileCodec> codec_ = std::make_shared<GraphFlowFileCodec>(serializer_, registry_);
  std::shared_ptr<const IFileSystem> fs_ = std::make_shared<SystemFileSystem>();
  std::shared_ptr<const ProjectManifestSerializer> manifests_ = std::make_shared<ProjectManifestSerializer>();
  // The flow provider alone uses the codec; the other three need only the file system and account
  // for the three OtherSections checked in the tree test.
  ProjectScanner scanner_{fs_, manifests_,
                          {std::make_shared<FlowProjectArtifactProvider>(fs_, codec_),
                           std::make_shared<OpaqueDeploymentArtifactProvider>(fs_),
                           DirectoryProjectArtifactProvider::Scripts(fs_), DirectoryProjectArtifactProvider::Inputs(fs_)}};
  ProjectScaffold scaffold_{manifests_, codec_, fs_};
  TempFolder dir_;
};

TEST_F(ProjectFlowFilesTest, TheStubFlowReadsBackWithItsContract) {
  // Taken once, so the times read back can be compared with exactly the value that was written.
  const DateTimeOffset now = DateTimeOffset::UtcNow();
  const std::string text = codec_->WriteNewFlow(NewFlowFile{.Id = "f_1", .Name = "main", .CreatedAt = now, .WithContract = true});
  const FlowDocument document = codec_->Load(text);
  EXPECT_EQ(document.Format, FlowFormat::Yaml);
  // NewFlowFile carries only a creation time; the new flow uses it for ModifiedAt as well.
  EXPECT_EQ(document.Metadata, (FlowMetadata{.Id = "f_1", .Name = "main", .Description = std::nullopt, .CreatedAt = now, .ModifiedAt = now}));
  EXPECT_TRUE(document.Variables.empty());

  std::vector<std::string> nodes;
  for (const NodeModel& node : document.Graph->Nodes()) {
    // std::to_string prints six decimals, which is why 360 appears as `360.000000` in the expected
    // text.
    nodes.push_back(node.Id() + " " + node.TypeId() + " " + std::to_string(node.X) + "," + std::to_string(node.Y));
  }
  EXPECT_EQ(nodes, (std::vector<std::string>{"input flow.input 0.000000,0.000000",
                                             "result flow.result 360.000000,0.000000"}));
  // Stops the test here on a wrong count, because the next line dereferences begin().
  ASSERT_EQ(document.Graph->Connections().size(), 1u);
  const ConnectionModel& connection = *document.Graph->Connections().begin();
  EXPECT_EQ(connection.FromNode + "." + connection.FromPort + " -> " + connection.ToNode + "." + connection.ToPort,
            "input.request -> result.value");
  EXPECT_FALSE(connection.Capacity.has_value());

  // WithContract is left at its default, which gives a flow with no nodes at all.
  const FlowDocument empty = codec_->Load(codec_->WriteNewFlow(NewFlowFile{.Id = "f_2", .Name = "blank", .CreatedAt = now}));
  EXPECT_TRUE(empty.Graph->Nodes().empty());
}

TEST_F(ProjectFlowFilesTest, OutlinesNameTheFlowReferenceParametersInOrder) {
  const FlowFileOutline outline = codec_->ReadOutline(
      FlowText("Parent", {{"n1", "a.quorbflow", std::nullopt}, {"n2", "   ", "b.quorbflow"}, {"n3", std::nullopt, std::nullopt}}));
  EXPECT_EQ(outline.Name, "Parent");
  // References follow node order, then the order in which the type declares its parameters. The
  // unset fallback of n1 and both unset values of n3 are left out, the blank flowPath of n2 is
  // kept as written, and `label` is absent throughout.
  EXPECT_EQ(outline.FlowReferences,
            (std::vector<FlowReferenceValue>{{"n1", "flowPath", "a.quorbflow"},
                                             {"n2", "flowPath", "   "},
                                             {"n2", "fallback", "b.quorbflow"}}));
  try {
    codec_->ReadOutline("nodes: [");
    ADD_FAILURE();
  } catch (const FlowFormatException& e) {
    // Only the start of the message is fixed; the rest is the parser's own detail.
    EXPECT_TRUE(std::string(e.what()).starts_with("Flow format error: malformed YAML: ")) << e.what();
  }
}

TEST_F(ProjectFlowFilesTest, ScansRealFlowsIntoATree) {
  // References are relative to the folder of the flow that holds them: from `flows`,
  // `../other/child.quorbflow` means `other/child.quorbflow` under the root. The second node holds
  // only a blank reference.
  WriteFile(dir_ / "flows/parent.quorbflow",
            FlowText("Parent", {{"call", "../other/child.quorbflow", "missing.quorbflow"}, {"blank", "  ", std::nullopt}}));
  // The child is a JSON flow file: both syntaxes are read.
  FlowDocument child = codec_->Load(FlowText(std::nullopt, {{"back", "../flows/parent.quorbflow", std::nullopt}}));
  // The format set on the document picks the syntax that Serialize writes. The file still ends in
  // `.quorbflow`, so its name doesn't tell it is JSON.
  child.Format = FlowFormat::Json;
  const std::string childText = serializer_->Serialize(child);
  // Makes sure the child really is JSON; otherwise the scan would cover YAML alone and still pass.
  ASSERT_TRUE(childText.starts_with("{"));
  WriteFile(dir_ / "other/child.quorbflow", childText);
  WriteFile(dir_ / "flows/broken.quorbflow", "schemaVersion: [unclosed\n");
  // Valid YAML that fails later than the broken file does, when the type of node `a` is looked up.
  WriteFile(dir_ / "flows/unknown.quorbflow",
            "schemaVersion: '0.1'\nid: f_x\nnodes:\n- id: a\n  typeId: no.such.type\nconnections: []\n");

  const ProjectSnapshot snapshot = scanner_.ScanAsync(dir_.Path(), {});
  const ProjectSection* flows = snapshot.Section("flow");
  ASSERT_NE(flows, nullptr);
  std::vector<std::string> listed;
  for (const ProjectArtifact& artifact : flows->Artifacts) {
    // A flow that can't be read is still listed, with its error, instead of ending the scan.
    listed.push_back(artifact.Name + (artifact.Error ? " ! " + *artifact.Error : ""));
  }
  EXPECT_EQ(listed.size(), 4u);
  // The child flow has no name of its own, so its file name is used, while the parent shows the
  // name stored in it. The listing ignores case: in plain byte order `Parent` would come first,
  // since 'P' is 0x50 and 'b' is 0x62.
  EXPECT_EQ(listed[1], "child");
  EXPECT_EQ(listed[2], "Parent");
  EXPECT_TRUE(listed[0].starts_with("broken ! Flow format error: malformed YAML: ")) << listed[0];
  EXPECT_EQ(listed[3], "unknown ! Flow format error: node 'a': No node is registered for typeId 'no.such.type'.");
  // The two unreadable flows could hold references nobody has seen, so the snapshot reports both
  // kinds of discovery as incomplete. The scaffold test below shows both flags true when every
  // flow reads.
  EXPECT_FALSE(snapshot.ContentDiscoveryComplete);
  EXPECT_FALSE(snapshot.ReferenceDiscoveryComplete);

  const std::string parent = dir_ / "flows/parent.quorbflow";
  // Two come from the parent and one from the child back to it. The blank value that an outline
  // would list gives no reference here.
  ASSERT_EQ(snapshot.References.size(), 3u);
  std::vector<ProjectReference> fromParent;
  for (const ProjectReference& r : snapshot.References) {
    if (r.OwnerPath == parent) fromParent.push_back(r);
  }
  ASSERT_EQ(fromParent.size(), 2u);
  EXPECT_EQ(fromParent[0].TargetPath, dir_ / "other/child.quorbflow");
  // The locator is the node id and the parameter name joined by the control character 0x1F. The
  // literal is split because a hex escape takes every hex digit after it: unsplit, the 'f' of
  // `flowPath` would become part of the escape.
  EXPECT_EQ(fromParent[0].Locator, "call\x1F" "flowPath");
  EXPECT_TRUE(fromParent[0].Exists);
  // A target that doesn't exist is kept, resolved against the owner's folder, with Exists false.
  EXPECT_EQ(fromParent[1].TargetPath, dir_ / "flows/missing.quorbflow");
  EXPECT_EQ(fromParent[1].Locator, "call\x1F" "fallback");
  EXPECT_FALSE(fromParent[1].Exists);

  // parent ↔ child is a cycle that no root reaches: each gets a top-level node.
  const ProjectTree tree = ProjectComposition::Build(snapshot);
  std::vector<std::string> top;
  for (const FlowTreeNode& node : tree.Flows) top.push_back(node.Artifact.Name);
  // Flows that nothing refers to come first, here the two unreadable ones; the members of the
  // cycle follow in listing order.
  EXPECT_EQ(top, (std::vector<std::string>{"broken", "unknown", "child", "Parent"}));
  const FlowTreeNode& parentNode = tree.Flows[3];
  ASSERT_EQ(parentNode.Children.size(), 2u);
  EXPECT_EQ(parentNode.Children[0].Artifact.Name, "child");
  ASSERT_EQ(parentNode.Children[0].Children.size(), 1u);
  // Parent leads to child and child back to Parent. That second Parent is marked as cut, which
  // keeps the tree finite.
  EXPECT_TRUE(parentNode.Children[0].Children[0].CycleCut);
  EXPECT_TRUE(parentNode.Children[1].Missing);
  // There is no file to take a name from, so the name comes from the path, without its extension.
  EXPECT_EQ(parentNode.Children[1].Artifact.Name, "missing");
  EXPECT_EQ(tree.OtherSections.size(), 3u);
}

TEST_F(ProjectFlowFilesTest, AScaffoldedProjectScansClean) {
  const ScaffoldResult created = scaffold_.CreateProjectAsync(dir_ / "demo", "demo", {});
  // Scaffold and scanner share one codec and one manifest serializer, so this checks that what the
  // first writes the second accepts without an error.
  const ProjectSnapshot snapshot = scanner_.ScanAsync(created.ProjectRoot, {});
  ASSERT_TRUE(snapshot.Manifest.has_value());
  EXPECT_EQ(snapshot.Manifest->Id, created.ProjectId);
  ASSERT_EQ(snapshot.Section("flow")->Artifacts.size(), 1u);
  const ProjectArtifact& main = snapshot.Section("flow")->Artifacts[0];
  EXPECT_EQ(main.Path, created.StubFlowPath);
  EXPECT_EQ(main.Name, "main");
  EXPECT_FALSE(main.Error.has_value());
  EXPECT_TRUE(snapshot.ContentDiscoveryComplete);
  EXPECT_TRUE(snapshot.ReferenceDiscoveryComplete);

  // Loads the file from disk again, because the snapshot holds the artifact's name and path but
  // the nodes have to be checked in the graph.
  const FlowDocument stub = codec_->Load(ReadFile(created.StubFlowPath));
  EXPECT_TRUE(stub.Metadata.Id.starts_with("f_"));
  EXPECT_EQ(stub.Metadata.CreatedAt, stub.Metadata.ModifiedAt);
  EXPECT_NE(stub.Graph->FindNode("input"), nullptr);
  EXPECT_NE(stub.Graph->FindNode("result"), nullptr);
}

// A flow-input type without the output `request`, so the contract connection cannot be made.
class PortlessFlowInput final : public INode {
public:
  NodeDescriptor Descriptor() const override {
    // Takes the type id of the real flow input, so the stub flow creates this node in its place.
    return NodeDescriptor{.TypeId = "flow.input", .DisplayName = "Input", .Description = "", .Category = "Test", .IconKey = ""};
  }
  std::vector<PortDescriptor> Inputs() const override { return {}; }
  // The contract connection runs from `input.request` to `result.value`; with no outputs its
  // source port doesn't exist.
  std::vector<PortDescriptor> Outputs() const override { return {}; }
  std::vector<ParameterDescriptor> Parameters() const override { return {}; }
  NodeResult ExecuteAsync(const NodeExecutionInput&, std::stop_token) override { return NodeResult::Empty(); }
};

TEST_F(ProjectFlowFilesTest, ARefusedContractConnectionWritesNoFlow) {
  // A registry of its own, as the shared one already has the real input type. The result node is
  // the real one, so the missing output is the only cause of the refusal.
  auto registry = std::make_shared<NodeRegistry>();
  registry->Register(std::make_shared<NodeFactory<PortlessFlowInput>>());
  registry->Register(std::make_shared<NodeFactory<FlowResultNode>>());
  ProjectScaffold scaffold(manifests_, std::make_shared<GraphFlowFileCodec>(serializer_, registry), fs_);
  try {
    // The last argument asks for the contract; without it no connection would be tried.
    scaffold.CreateFlowAsync(dir_.Path(), "main", {}, true);
    ADD_FAILURE();
  } catch (const ProjectFormatException& e) {
    EXPECT_EQ(std::string(e.what()), "Project format error: could not create the default flow contract connection.");
  }
  // The connection is refused before any file is written. The `flows` folder itself must exist by
  // then, since is_empty throws on a missing path.
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "flows"));
}

}  // namespace
}  // namespace quorb
