// Flow artifacts: every flow file is read, parsed and asked for its sub-flow references.
#include "core/project/FlowProjectArtifactProvider.h"

#include "core/common/UnicodeText.h"
#include "core/concurrency/Cancellation.h"
#include "core/project/ProjectFiles.h"

#include <exception>
#include <utility>

namespace quorb {

// Finds the flow files of a project and reports each as an artifact together with the flows it
// refers to. For each path ScanAsync has LoadAsync read and outline the file, then References
// turns the outline's values into resolved targets. A file that fails is still listed, with its
// error, and marks the whole scan incomplete.
FlowProjectArtifactProvider::FlowProjectArtifactProvider(std::shared_ptr<const IFileSystem> fileSystem,
                                                         std::shared_ptr<const IFlowFileCodec> codec)
    : fs_(std::move(fileSystem)), codec_(std::move(codec)) {}

ProjectArtifactProviderResult FlowProjectArtifactProvider::ScanAsync(const std::string& root,
                                                                     std::stop_token cancellation) const {
  ProjectArtifactProviderResult result;
  bool complete = true;
  for (const std::string& path : ProjectFiles::EnumerateRecursive(*fs_, root, "*.quorbflow", true)) {
    ThrowIfStopRequested(cancellation);
    ProjectArtifact artifact{.KindId = kindId_, .Path = path, .Name = ProjectFiles::FileNameWithoutExtension(path)};
    std::vector<ProjectReference> references;
    try {
      const FlowFileOutline outline = LoadAsync(path, cancellation);
      // Collected whole before anything is added, so a failure leaves exactly one entry for the file.
      references = References(path, outline);
      // Runs last in the block, so a file that fails keeps the name taken from its path, as does
      // one whose metadata name is absent or blank.
      if (outline.Name && !IsBlank(*outline.Name)) artifact.Name = *outline.Name;
    } catch (const OperationCanceledError&) {
      // Cancellation has to leave the scan; the handler below would record it as this file's error
      // and carry on.
      throw;
    } catch (const std::exception& e) {
      // A file that vanished, cannot be read or does not parse is this artifact's error, not the scan's.
      complete = false;
      artifact.Error = e.what();
      references.clear();
    }
    result.Artifacts.push_back(std::move(artifact));
    for (ProjectReference& reference : references) result.References.push_back(std::move(reference));
  }
  // One failed file clears both flags, because its references are then as unknown as its content.
  result.ContentDiscoveryComplete = complete;
  result.ReferenceDiscoveryComplete = complete;
  return result;
}

FlowFileOutline FlowProjectArtifactProvider::LoadAsync(const std::string& path, std::stop_token cancellation) const {
  const Bytes bytes = fs_->ReadAllBytesAsync(path, cancellation);
  const std::string text = ToValidUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return codec_->ReadOutline(text);
}

std::vector<ProjectReference> FlowProjectArtifactProvider::References(const std::string& path,
                                                                      const FlowFileOutline& outline) const {
  // References are resolved against the folder of the flow that holds them, not the project root.
  const std::string base = ProjectFiles::DirectoryOf(path);
  std::vector<ProjectReference> references;
  for (const FlowReferenceValue& value : outline.FlowReferences) {
    // A blank value names no flow, so it yields no reference rather than a missing one.
    if (IsBlank(value.Value)) continue;
    std::string target = ProjectFiles::Resolve(base, value.Value);
    // Checked before the initializer below moves `target` away. A missing target is still
    // reported, with Exists false.
    const bool exists = fs_->FileExists(target);
    references.push_back(ProjectReference{
        .OwnerKindId = kindId_,
        .OwnerPath = path,
        .TargetKindId = kindId_,
        .TargetPath = std::move(target),
        .Locator = value.NodeId + kLocatorSeparator + value.ParameterName,
        .Exists = exists,
    });
  }
  return references;
}

}  // namespace quorb
