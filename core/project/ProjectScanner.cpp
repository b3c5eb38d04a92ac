// The scan: root check, manifest (its failure kept as text), then the providers' sections in order.
#include "core/project/ProjectScanner.h"

#include "core/common/UnicodeText.h"
#include "core/concurrency/Cancellation.h"
#include "core/project/NameOrder.h"
#include "core/project/ProjectFiles.h"

#include <algorithm>
#include <exception>
#include <set>
#include <utility>

namespace quorb {

ProjectScanner::ProjectScanner(std::shared_ptr<const IFileSystem> fileSystem,
                               std::shared_ptr<const ProjectManifestSerializer> manifestSerializer,
                               std::vector<std::shared_ptr<const IProjectArtifactProvider>> providers)
    : fs_(std::move(fileSystem)), manifestSerializer_(std::move(manifestSerializer)), providers_(std::move(providers)) {
  // Sorting comes before the duplicate check, so the kind reported is the first repeat in scan
  // order. Providers with an equal Order keep the sequence they were passed in.
  std::stable_sort(providers_.begin(), providers_.end(),
                   [](const auto& a, const auto& b) { return a->Order() < b->Order(); });
  std::set<std::string, std::less<>> kinds;
  for (const auto& provider : providers_) {
    if (!kinds.insert(provider->KindId()).second) {
      throw InvalidArgumentError("Duplicate project artifact provider kind '" + provider->KindId() + "'.");
    }
  }
}

ProjectSnapshot ProjectScanner::ScanAsync(const std::string& root, std::stop_token cancellation) const {
  ProjectSnapshot snapshot;
  // The providers get this full path as well, so the snapshot and its sections share one root.
  snapshot.Root = ProjectFiles::FullPath(root);
  if (!fs_->DirectoryExists(snapshot.Root)) {
    throw DirectoryNotFoundException("Project folder not found: " + snapshot.Root);
  }

  const std::string manifestPath = ProjectFiles::Combine(snapshot.Root, ProjectManifestSerializer::kFileName);
  // With no manifest file, both Manifest and ManifestError stay unset and the scan goes on; a
  // missing manifest does not count as incomplete discovery.
  if (fs_->FileExists(manifestPath)) {
    try {
      const Bytes bytes = fs_->ReadAllBytesAsync(manifestPath, cancellation);
      // The bytes are made valid UTF-8 first, so a stray byte reaches the parser as repaired text.
      snapshot.Manifest = manifestSerializer_->Deserialize(
          ToValidUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    } catch (const OperationCanceledError&) {
      // Has to stand before the general handler, so that a stop ends the scan and is not recorded
      // as a manifest error.
      throw;
    } catch (const std::exception& e) {
      snapshot.ManifestError = e.what();
    }
  }
  // A manifest that could not be read marks the content as incomplete from the start, but the
  // providers still run. References do not depend on it.
  snapshot.ContentDiscoveryComplete = !snapshot.ManifestError.has_value();
  snapshot.ReferenceDiscoveryComplete = true;

  for (const auto& provider : providers_) {
    ThrowIfStopRequested(cancellation);
    ProjectArtifactProviderResult result = provider->ScanAsync(snapshot.Root, cancellation);
    // Names that differ only in case compare equal and keep the provider's own order.
    std::stable_sort(result.Artifacts.begin(), result.Artifacts.end(), [](const auto& a, const auto& b) {
      return CompareOrdinalIgnoreCase(a.Name, b.Name) < 0;
    });
    // A section is added even when the provider found nothing, so there is one section per
    // provider.
    snapshot.Sections.push_back(ProjectSection{
        .KindId = provider->KindId(),
        .DisplayName = provider->DisplayName(),
        .Order = provider->Order(),
        .Artifacts = std::move(result.Artifacts),
    });
    for (ProjectReference& reference : result.References) snapshot.References.push_back(std::move(reference));
    // Once false, the flag stays false: provider results of true, false, true give false.
    snapshot.ContentDiscoveryComplete = snapshot.ContentDiscoveryComplete && result.ContentDiscoveryComplete;
    snapshot.ReferenceDiscoveryComplete = snapshot.ReferenceDiscoveryComplete && result.ReferenceDiscoveryComplete;
  }
  // The providers already run in Order; the sections follow it.
  return snapshot;
}

}  // namespace quorb
