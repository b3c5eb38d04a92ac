// ProjectExplorerViewModel and its tree items: the open project folder as one root, its sections and their
// artifacts, with every artifact the user selects published as a request to open it.
//
// One instance serves the whole application (the composition root makes it on first request and disposes of it
// at the end). The scan runs on the worker pool; everything the explorer shows, its properties, its lists and
// its selection, changes on the UI thread only, where the rebuild is posted. It holds no lock and owns its items;
// the items themselves are immutable and shared with the views that show them.
#pragma once

#include "core/project/ProjectArtifact.h"
#include "core/project/ProjectComposition.h"
#include "mvvm/Observable.h"
#include "mvvm/ObservableList.h"
#include "mvvm/ObservableObject.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quorb {

class IUiDispatcher;
class ProjectScanner;
class WorkerPool;

class ProjectTreeItemViewModel;
using ProjectTreeItem = std::shared_ptr<const ProjectTreeItemViewModel>;

// What every row of the explorer's tree has: its text and the rows below it. Immutable; thread-safe.
class ProjectTreeItemViewModel {
public:
  enum class ItemKind { Root, Section, Artifact };

  virtual ~ProjectTreeItemViewModel() = default;

  virtual ItemKind Kind() const noexcept = 0;
  // The text of the row: the project's name, the section's heading or the artifact's name.
  virtual const QString& Text() const noexcept = 0;
  // The rows below this one, in order; the view's tree follows this on every level.
  virtual const std::vector<ProjectTreeItem>& Children() const noexcept = 0;
};

// One artifact of the project; for a flow, the flows it references are its children.
class ProjectArtifactItemViewModel final : public ProjectTreeItemViewModel {
public:
  ProjectArtifactItemViewModel(ProjectArtifact artifact, std::vector<std::shared_ptr<const ProjectArtifactItemViewModel>> children,
                               bool cycleCut, bool missing);

  ItemKind Kind() const noexcept override { return ItemKind::Artifact; }
  const QString& Text() const noexcept override { return name_; }
  const std::vector<ProjectTreeItem>& Children() const noexcept override { return children_; }

  const ProjectArtifact& Artifact() const noexcept { return artifact_; }
  const QString& Name() const noexcept { return name_; }
  // The flow is already an ancestor of this row: shown, not expanded.
  bool CycleCut() const noexcept { return cycleCut_; }
  // The referenced file is not one of the project's flows.
  bool Missing() const noexcept { return missing_; }
  // "missing", "cycle", "error" or "runtime required", the first that applies; none otherwise.
  const std::optional<QString>& Badge() const noexcept { return badge_; }
  // The artifact's error, else its summary, else its path.
  const QString& ToolTip() const noexcept { return toolTip_; }

private:
  ProjectArtifact artifact_;
  QString name_;
  std::vector<ProjectTreeItem> children_;
  bool cycleCut_;
  bool missing_;
  std::optional<QString> badge_;
  QString toolTip_;
};

using ProjectArtifactItem = std::shared_ptr<const ProjectArtifactItemViewModel>;

// One section of the project (FLOWS, DEPLOYMENTS, …). Equal when kind, heading and artifacts are.
class ProjectSectionViewModel final : public ProjectTreeItemViewModel {
public:
  ProjectSectionViewModel(QString kindId, QString displayName, std::vector<ProjectArtifactItem> artifacts);

  ItemKind Kind() const noexcept override { return ItemKind::Section; }
  const QString& Text() const noexcept override { return displayName_; }
  // The artifacts.
  const std::vector<ProjectTreeItem>& Children() const noexcept override { return children_; }

  const QString& KindId() const noexcept { return kindId_; }
  const QString& DisplayName() const noexcept { return displayName_; }
  const std::vector<ProjectArtifactItem>& Artifacts() const noexcept { return artifacts_; }

  friend bool operator==(const ProjectSectionViewModel& a, const ProjectSectionViewModel& b) {
    return a.kindId_ == b.kindId_ && a.displayName_ == b.displayName_ && a.artifacts_ == b.artifacts_;
  }

private:
  QString kindId_;
  QString displayName_;
  std::vector<ProjectArtifactItem> artifacts_;
  std::vector<ProjectTreeItem> children_;
};

using ProjectSectionItem = std::shared_ptr<const ProjectSectionViewModel>;

// The project itself, the one top row of the tree. Equal when name and sections are.
class ProjectRootViewModel final : public ProjectTreeItemViewModel {
public:
  ProjectRootViewModel(QString name, std::vector<ProjectSectionItem> sections);

  ItemKind Kind() const noexcept override { return ItemKind::Root; }
  const QString& Text() const noexcept override { return name_; }
  // The sections.
  const std::vector<ProjectTreeItem>& Children() const noexcept override { return children_; }

  const QString& Name() const noexcept { return name_; }
  const std::vector<ProjectSectionItem>& Sections() const noexcept { return sections_; }

  friend bool operator==(const ProjectRootViewModel& a, const ProjectRootViewModel& b) {
    return a.name_ == b.name_ && a.sections_ == b.sections_;
  }

private:
  QString name_;
  std::vector<ProjectSectionItem> sections_;
  std::vector<ProjectTreeItem> children_;
};

using ProjectRootItem = std::shared_ptr<const ProjectRootViewModel>;

// The explorer. Announces "Root", "ProjectName", "ReferenceDiscoveryComplete", "IsOpen" and "SelectedItem";
// Tree and Sections announce themselves.
class ProjectExplorerViewModel final : public ObservableObject {
public:
  static constexpr const char* kNoProjectName = "No project open";

  // Called on the UI thread once an open has finished: with null after the new tree is in place, else with the
  // error of the scan or the rebuild.
  using OpenDone = std::function<void(std::exception_ptr error)>;

  // `scanner` reads project folders; scans run on `pool`; `ui` posts the rebuild. The dispatcher and the pool
  // must outlive the explorer. UI thread only.
  ProjectExplorerViewModel(std::shared_ptr<const ProjectScanner> scanner, IUiDispatcher& ui, WorkerPool& pool);
  ~ProjectExplorerViewModel() override;

  // The full path of the open project folder; none before the first project. UI thread only.
  const std::optional<QString>& Root() const noexcept { return root_; }
  // The manifest's name, else the folder's name; "No project open" before the first project. UI thread only.
  const QString& ProjectName() const noexcept { return projectName_; }
  // Whether a project is shown. UI thread only.
  bool IsOpen() const noexcept { return root_.has_value(); }
  // Whether every reference of the project's files is known. UI thread only.
  bool ReferenceDiscoveryComplete() const noexcept { return referenceDiscoveryComplete_; }

  // Exactly one root once a project is shown; the view's tree binds to it. UI thread only.
  ObservableList<ProjectRootItem>& Tree() noexcept { return tree_; }
  const ObservableList<ProjectRootItem>& Tree() const noexcept { return tree_; }
  // The sections of the open project, in scan order. UI thread only.
  const ObservableList<ProjectSectionItem>& Sections() const noexcept { return sections_; }

  // The tree's selection: a root, section or artifact row, or null. UI thread only.
  const ProjectTreeItem& SelectedItem() const noexcept { return selectedItem_; }
  // Stores the view's selection. The same row again changes nothing; another artifact row (at any depth) is
  // published on ArtifactOpenRequests; a root or section row publishes nothing. UI thread only.
  void SetSelectedItem(ProjectTreeItem item);

  // One value per artifact the user opens, published on the UI thread; completes with Dispose. Thread-safe.
  const IObservable<ProjectArtifact>& ArtifactOpenRequests() const noexcept { return openRequests_; }

  // Scans `rootFolder` on the pool and then rebuilds the explorer on the UI thread; `done` follows, posted on
  // its own, never inside the rebuild. A failed scan (a folder that does not exist: "Project folder not found:
  // <full path>", cancellation, file errors) reaches `done` and leaves the explorer as it was. When the
  // explorer is destroyed first, nothing is applied and `done` is not called. UI thread only.
  void OpenAsync(const QString& rootFolder, std::stop_token cancellation, OpenDone done);

  // Ends the open-request stream. Idempotent. UI thread only.
  void Dispose();

private:
  void Apply(const ProjectSnapshot& snapshot);

  std::shared_ptr<const ProjectScanner> scanner_;
  IUiDispatcher& ui_;
  WorkerPool& pool_;
  std::optional<QString> root_;
  QString projectName_ = QString::fromLatin1(kNoProjectName);
  bool referenceDiscoveryComplete_ = true;
  ObservableList<ProjectRootItem> tree_;
  ObservableList<ProjectSectionItem> sections_;
  ProjectTreeItem selectedItem_;
  EventSubject<ProjectArtifact> openRequests_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // posted work finds it expired once we are gone
};

}  // namespace quorb
