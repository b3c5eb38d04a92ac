// The project explorer: scanning a folder off the UI thread, rebuilding the tree on it, and the selection.
#include "app/shell/ProjectExplorerViewModel.h"

#include "core/concurrency/WorkerPool.h"
#include "core/project/ProjectFiles.h"
#include "core/project/ProjectScanner.h"
#include "mvvm/Detached.h"
#include "mvvm/UiDispatcher.h"

#include <utility>

namespace quorb {
namespace {

// Shows a scanned project as a tree of root, sections and artifacts. Opening a folder scans it on
// a pool thread, then posts the snapshot to the UI dispatcher, where Apply replaces the
// properties, the selection and the tree; completion is reported by a further post. Posted work
// holds `alive_` weakly and does nothing once the explorer is gone. Selecting an artifact
// publishes it as an open request.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// One badge at most, the first match winning: an artifact with an error at a cut cycle shows
// "cycle", while its error text still reaches the tooltip.
std::optional<QString> BadgeOf(const ProjectArtifact& artifact, bool cycleCut, bool missing) {
  if (missing) return QStringLiteral("missing");
  if (cycleCut) return QStringLiteral("cycle");
  if (artifact.Error) return QStringLiteral("error");
  if (artifact.Capability == ProjectArtifactCapability::RuntimeRequired) return QStringLiteral("runtime required");
  return std::nullopt;
}

QString ToolTipOf(const ProjectArtifact& artifact) {
  if (artifact.Error) return Q(*artifact.Error);
  if (artifact.Summary) return Q(*artifact.Summary);
  return Q(artifact.Path);
}

// Children are converted before their parent, because an item takes its finished child list at
// construction and is const afterwards.
ProjectArtifactItem ToItem(const FlowTreeNode& node) {
  std::vector<ProjectArtifactItem> children;
  children.reserve(node.Children.size());
  for (const FlowTreeNode& child : node.Children) children.push_back(ToItem(child));
  return std::make_shared<const ProjectArtifactItemViewModel>(node.Artifact, std::move(children), node.CycleCut,
                                                              node.Missing);
}

}  // namespace

// The name, badge and tooltip read `artifact_`, since the parameter has been moved from by then;
// `artifact_` must therefore stay declared before them.
ProjectArtifactItemViewModel::ProjectArtifactItemViewModel(ProjectArtifact artifact,
                                                           std::vector<ProjectArtifactItem> children, bool cycleCut,
                                                           bool missing)
    : artifact_(std::move(artifact)),
      name_(Q(artifact_.Name)),
      children_(children.begin(), children.end()),
      cycleCut_(cycleCut),
      missing_(missing),
      badge_(BadgeOf(artifact_, cycleCut, missing)),
      toolTip_(ToolTipOf(artifact_)) {}

// `children_` is filled from the member, not the emptied parameter, so `artifacts_` must be
// initialized first. Both lists point at the same items.
ProjectSectionViewModel::ProjectSectionViewModel(QString kindId, QString displayName,
                                                 std::vector<ProjectArtifactItem> artifacts)
    : kindId_(std::move(kindId)),
      displayName_(std::move(displayName)),
      artifacts_(std::move(artifacts)),
      children_(artifacts_.begin(), artifacts_.end()) {}

ProjectRootViewModel::ProjectRootViewModel(QString name, std::vector<ProjectSectionItem> sections)
    : name_(std::move(name)), sections_(std::move(sections)), children_(sections_.begin(), sections_.end()) {}

ProjectExplorerViewModel::ProjectExplorerViewModel(std::shared_ptr<const ProjectScanner> scanner, IUiDispatcher& ui,
                                                   WorkerPool& pool)
    : scanner_(std::move(scanner)), ui_(ui), pool_(pool) {}

ProjectExplorerViewModel::~ProjectExplorerViewModel() { Dispose(); }

// Does not stop a running scan, which has only the caller's stop token to end it early.
void ProjectExplorerViewModel::Dispose() { openRequests_.Dispose(); }

void ProjectExplorerViewModel::SetSelectedItem(ProjectTreeItem item) {
  // Selecting the current item again publishes no second open request.
  if (item == selectedItem_) return;
  selectedItem_ = std::move(item);
  Announce("SelectedItem");
  // Read after the announcement, so if a subscriber changed or cleared the selection there, the
  // new state decides. The kind check is what makes the cast below valid.
  if (selectedItem_ && selectedItem_->Kind() == ProjectTreeItemViewModel::ItemKind::Artifact) {
    // Copied first: a subscriber may change the selection while it handles the request.
    const ProjectArtifact artifact = static_cast<const ProjectArtifactItemViewModel&>(*selectedItem_).Artifact();
    openRequests_.Publish(artifact);
  }
}

void ProjectExplorerViewModel::OpenAsync(const QString& rootFolder, std::stop_token cancellation, OpenDone done) {
  // The pool's part touches nothing of the explorer: it may outlive it. Whatever it hands back is posted, and
  // the posted work looks for the explorer first.
  IUiDispatcher* ui = &ui_;
  std::weak_ptr<bool> alive = alive_;
  auto finish = [ui, alive, done = std::move(done)](std::exception_ptr error) {
    // Its own post, so whoever awaits the open resumes after the rebuild's event, never inside it.
    ui->Post([alive, done, error] {
      // `done` may be empty; on success it receives a null exception pointer.
      if (alive.lock() && done) done(error);
    });
  };
  // `this` is captured only to be passed on to the posted work, and the folder is converted before
  // the task starts. The scanner is held by shared ownership, but the dispatcher is a plain
  // pointer and must outlive the scan.
  RunDetached(pool_, "Opening a project", [this, ui, alive, scanner = scanner_, root = rootFolder.toStdString(),
                                           cancellation = std::move(cancellation), finish]() {
    std::shared_ptr<ProjectSnapshot> snapshot;
    try {
      snapshot = std::make_shared<ProjectSnapshot>(scanner->ScanAsync(root, cancellation));
    } catch (...) {
      // A failed scan never reaches Apply, so the project shown before stays as it was.
      ui->Post([alive, finish, error = std::current_exception()] {
        if (alive.lock()) finish(error);
      });
      return;
    }
    ui->Post([this, alive, snapshot, finish] {
      // The lock is released at once, so the check covers Apply only because the explorer is not
      // destroyed on another thread meanwhile.
      if (!alive.lock()) return;
      std::exception_ptr error;
      try {
        Apply(*snapshot);
      } catch (...) {
        // Unlike a failed scan, a failure here can come after the old tree was cleared.
        error = std::current_exception();
      }
      finish(error);
    });
  });
}

void ProjectExplorerViewModel::Apply(const ProjectSnapshot& snapshot) {
  SetProperty(root_, std::optional<QString>(Q(snapshot.Root)), "Root");
  // A manifest without a name counts like no manifest: the name then comes from the root path.
  QString name = snapshot.Manifest && snapshot.Manifest->Name ? Q(*snapshot.Manifest->Name)
                                                              : Q(ProjectFiles::FileName(snapshot.Root));
  SetProperty(projectName_, std::move(name), "ProjectName");
  SetProperty(referenceDiscoveryComplete_, snapshot.ReferenceDiscoveryComplete, "ReferenceDiscoveryComplete");
  Announce("IsOpen");
  // The selected item belongs to the old tree, so it is dropped and announced before that tree is
  // emptied.
  if (selectedItem_) {
    selectedItem_.reset();
    Announce("SelectedItem");
  }
  tree_.Clear();
  sections_.Clear();

  const ProjectTree composed = ProjectComposition::Build(snapshot);
  std::vector<ProjectSectionItem> sections;
  sections.reserve(snapshot.Sections.size());
  for (const ProjectSection& section : snapshot.Sections) {
    std::vector<ProjectArtifactItem> items;
    // The flow section takes its items from the composed tree, which nests flows, and not from its
    // own artifact list. Other sections stay flat, with the cycle and missing flags off.
    if (section.KindId == "flow") {
      for (const FlowTreeNode& node : composed.Flows) items.push_back(ToItem(node));
    } else {
      for (const ProjectArtifact& artifact : section.Artifacts) {
        items.push_back(std::make_shared<const ProjectArtifactItemViewModel>(
            artifact, std::vector<ProjectArtifactItem>{}, false, false));
      }
    }
    sections.push_back(std::make_shared<const ProjectSectionViewModel>(Q(section.KindId), Q(section.DisplayName),
                                                                       std::move(items)));
  }
  // Copied here before the move on the next line empties the vector; the list and the root share
  // the same section items.
  sections_.AppendRange(sections);
  tree_.Append(std::make_shared<const ProjectRootViewModel>(projectName_, std::move(sections)));
}

}  // namespace quorb
