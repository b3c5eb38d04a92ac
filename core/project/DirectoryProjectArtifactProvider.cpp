// The folder-based artifact kinds: scripts and inputs.
#include "core/project/DirectoryProjectArtifactProvider.h"

#include "core/concurrency/Cancellation.h"
#include "core/project/ProjectFiles.h"

#include <algorithm>
#include <utility>

namespace quorb {
namespace {

// Lists the files below one project folder as artifacts, with the kind, folder and filter supplied
// at construction. Scripts and Inputs are two ready configurations of the same class, and
// ScanAsync does the work for both: it walks the folder, drops what the filter refuses and names
// each remaining file relative to the folder. File contents are not read here.
bool EndsWithAsciiIgnoreCase(std::string_view text, std::string_view suffix) {
  // Without this check the subtraction below would wrap for a text shorter than the suffix, and
  // substr would throw.
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
    // Folding just A to Z by hand keeps the result independent of the locale and leaves the bytes
    // of non-ASCII characters untouched.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
  });
}

}  // namespace

DirectoryProjectArtifactProvider::DirectoryProjectArtifactProvider(std::shared_ptr<const IFileSystem> fileSystem,
                                                                   std::string kindId, std::string displayName,
                                                                   std::string folderName, Filter filter,
                                                                   std::int32_t order)
    : fs_(std::move(fileSystem)),
      kindId_(std::move(kindId)),
      displayName_(std::move(displayName)),
      folderName_(std::move(folderName)),
      filter_(std::move(filter)),
      order_(order) {}

std::shared_ptr<DirectoryProjectArtifactProvider> DirectoryProjectArtifactProvider::Scripts(
    std::shared_ptr<const IFileSystem> fileSystem) {
  return std::make_shared<DirectoryProjectArtifactProvider>(
      std::move(fileSystem), "script", "SCRIPTS", "scripts",
      [](const std::string& path) {
        // The filter receives a full path, but only the file name decides: "a/Build.YML" is
        // accepted.
        const std::string name = ProjectFiles::FileName(path);
        return EndsWithAsciiIgnoreCase(name, ".yaml") || EndsWithAsciiIgnoreCase(name, ".yml");
      },
      300);
}

std::shared_ptr<DirectoryProjectArtifactProvider> DirectoryProjectArtifactProvider::Inputs(
    std::shared_ptr<const IFileSystem> fileSystem) {
  // The null filter becomes an empty std::function, which ScanAsync tests before calling, so no
  // file is refused.
  return std::make_shared<DirectoryProjectArtifactProvider>(std::move(fileSystem), "input", "INPUTS", "inputs",
                                                            nullptr, 400);
}

ProjectArtifactProviderResult DirectoryProjectArtifactProvider::ScanAsync(const std::string& root,
                                                                          std::stop_token cancellation) const {
  // Artifact names are cut from the paths by this string's length. For "/p/scripts", 10 characters
  // long, "/p/scripts/a/b.yaml" is cut at 11 and gives "a/b.yaml"; the folder "/" already ends in
  // its separator, so nothing extra is skipped.
  const std::string folder = ProjectFiles::FullPath(ProjectFiles::Combine(root, folderName_));
  ProjectArtifactProviderResult result;
  for (const std::string& path : ProjectFiles::EnumerateRecursive(*fs_, folder, "*", true)) {
    ThrowIfStopRequested(cancellation);
    if (filter_ && !filter_(path)) continue;
    // The walk builds every path from `folder` joined with names, so the relative part is what follows it.
    result.Artifacts.push_back(ProjectArtifact{
        .KindId = kindId_,
        .Path = path,
        .Name = path.substr(folder.size() + (folder == "/" ? 0 : 1)),
        .Error = std::nullopt,
        .Capability = ProjectArtifactCapability::Available,
        .Summary = std::nullopt,
    });
  }
  return result;
}

}  // namespace quorb
