// Connection containers: selection clicks, the bound connection selection and viewport culling.
#include "editor-control/ConnectionContainers.h"

#include "editor-control/Connections.h"
#include "editor-control/EditorGestures.h"
#include "editor-control/VisualTree.h"

#include <vector>

namespace quorb::canvas {
namespace {

// Wraps each connection item in a container, keeps the connection selection in step with the
// editor and hides containers outside the viewport. The generator makes a container once the
// editor can place the connection, and a click released on it changes the selector's selection.
// The selector's OnSelectionChanged passes that change to the containers, to the editor's
// SelectedConnection and to the bound list, while FollowEditor carries editor changes the other
// way. ApplyViewportCulling reuses the decisions held in culling_ and updates only the containers
// they do not settle.
BaseConnection* FirstConnection(const QGraphicsItem* item) {
  for (QGraphicsItem* child : item->childItems()) {
    if (auto* connection = dynamic_cast<BaseConnection*>(child)) {
      return connection;
    }
    // The search goes depth first, so a connection nested in an earlier child is found before one
    // that is a later direct child.
    if (auto* found = FirstConnection(child)) {
      return found;
    }
  }
  return nullptr;
}

}  // namespace

const RoutedEvent& ConnectionContainer::SelectedEvent() {
  static const RoutedEvent event{"Selected", RoutingStrategy::Bubble};
  return event;
}

const RoutedEvent& ConnectionContainer::UnselectedEvent() {
  static const RoutedEvent event{"Unselected", RoutingStrategy::Bubble};
  return event;
}

ConnectionContainer::ConnectionContainer(ConnectionsMultiSelector& owner, QObject* item) : owner_(owner), item_(item) {
  setFlag(QGraphicsItem::ItemHasNoContents);
}

void ConnectionContainer::SetContentVisual(std::unique_ptr<QGraphicsItem> visual) {
  // The container owns its visual: the old one is deleted here, and the new one is released to the
  // item tree as a child.
  delete visual_;
  visual_ = visual.release();
  if (visual_) {
    visual_->setParentItem(this);
  }
  // The cached connection belonged to the deleted visual; without this reset Connection() would go
  // on returning a dangling pointer.
  connection_.reset();
}

BaseConnection* ConnectionContainer::Connection() const {
  // A search that finds nothing is remembered as well, so content without a connection is searched
  // once and not on every call.
  if (!connection_) {
    connection_ = FirstConnection(this);
  }
  return *connection_;
}

bool ConnectionContainer::IsSelectable() const {
  const BaseConnection* connection = Connection();
  // The container's own flag counts only while its content holds no connection; otherwise the
  // connection's flag decides.
  return connection ? connection->IsSelectable() : selectable_;
}

void ConnectionContainer::SetIsSelectable(bool value) {
  if (BaseConnection* connection = Connection()) {
    connection->SetIsSelectable(value);
  } else {
    selectable_ = value;
  }
}

bool ConnectionContainer::IsSelected() const { return owner_.IsSelected(Item()); }

void ConnectionContainer::SetIsSelected(bool value) {
  // A refused selection snaps back to false.
  if (value && IsSelectable()) {
    owner_.SelectItem(Item());
  } else {
    owner_.UnselectItem(Item());
  }
}

// The selector calls this when its selection changes and also when the container of an already
// selected item has just been made, so one selection can raise Selected again on a new container.
void ConnectionContainer::OnSelectionChanged(bool selected) {
  if (BaseConnection* connection = Connection()) {
    connection->SetIsSelected(selected);
  }
  RoutedEventArgs args;
  RaiseEvent(selected ? SelectedEvent() : UnselectedEvent(), args);
}

void ConnectionContainer::OnConnectionPressed(MouseButtonEventArgs& args) {
  // The press is only claimed here; the selection itself changes on the release.
  if (IsSelectable() && EditorGestures::Instance().Connection.Selection.Select->Matches(this, args)) {
    args.SetHandled(true);
  }
}

void ConnectionContainer::OnConnectionReleased(MouseButtonEventArgs& args) {
  const SelectionGestures& gestures = EditorGestures::Instance().Connection.Selection;
  // Select gates the gestures below: a click that matches Append but not Select changes nothing.
  if (!gestures.Select->Matches(this, args)) {
    return;
  }
  // The batch stays open until the method returns, so the clear and the select of a plain click
  // fall within the same one.
  MultiSelector::BatchUpdate batch(owner_);
  // The order matters when gestures overlap: a click that matches both Append and Invert appends.
  if (gestures.Append->Matches(this, args)) {
    SetIsSelected(true);
  } else if (gestures.Invert->Matches(this, args)) {
    SetIsSelected(!IsSelected());
  } else if (gestures.Remove->Matches(this, args)) {
    SetIsSelected(false);
  } else {
    // A right click on a selected connection keeps the whole connection selection (for a context menu).
    const bool keep = args.ChangedButton() == MouseButton::Right &&
                      args.RightButton() == MouseButtonState::Released && IsSelected();
    if (!keep) {
      owner_.ClearSelection();
    }
    // With A and B selected, a plain left click on A leaves A alone, while a right click on it
    // keeps both. On an unselectable connection this call refuses, so a plain click there ends
    // with an empty selection.
    SetIsSelected(true);
  }
}

void ConnectionContainer::UpdateViewportCulling(bool enabled, const Rect& viewport) {
  UpdateViewportCulling(enabled, viewport, owner_.Editor().ShouldSimplifyConnectionGeometry());
}

std::optional<Rect> ConnectionContainer::UpdateViewportCulling(bool enabled, const Rect& viewport, bool simplify) {
  BaseConnection* connection = Connection();
  const std::optional<Rect> box = connection ? std::optional<Rect>(connection->CullingBox()) : std::nullopt;
  // A selected connection stays shown however far off it lies, and content without a connection
  // has no box to test and stays shown too.
  const bool visible = !enabled || IsSelected() || !box || box->Intersects(viewport);
  MeshlyEditor::SetLargeGraphVisibility(*this, visible);
  if (connection) {
    connection->SetPerformanceRendering(simplify);
    MeshlyEditor::SetLargeGraphVisibility(*connection, visible);
  }
  // The box is returned even when it did not decide the outcome, so that the culling pass can keep
  // it for later passes.
  return box;
}

// --- Selector -------------------------------------------------------------------------------------------

ConnectionsMultiSelector::ConnectionsMultiSelector(MeshlyEditor& editor, QGraphicsItem* parent)
    : GraphicsElement(parent), editor_(editor) {
  setFlag(QGraphicsItem::ItemHasNoContents);
  generator_ = std::make_unique<ItemContainerGenerator>(
      *this,
      [this](QObject* item) -> std::unique_ptr<QGraphicsItem> {
        auto container = std::make_unique<ConnectionContainer>(*this, item);
        if (const auto& connectionTemplate = editor_.ConnectionTemplate()) {
          container->SetContentVisual(connectionTemplate->Build(item));
        }
        // The lookup has to follow SetContentVisual, since the connection is found inside the
        // built content.
        if (BaseConnection* connection = container->Connection()) {
          connection->ApplyThemeSizes();
        }
        return container;
      },
      [](QObject* item) { return dynamic_cast<ConnectionContainer*>(item) != nullptr; });
  // A connection's container waits until the editor can place both its ends.
  ItemContainerGenerator::Deferral deferral;
  deferral.IsReady = [this](QObject* item) { return editor_.IsConnectionReady(item); };
  deferral.Urgency = [this](QObject* item) { return editor_.ContainerUrgency(item); };
  generator_->SetDeferral(std::move(deferral));
  generator_->Realized.Connect([this](const std::vector<QObject*>& made) {
    for (QObject* item : made) {
      // A connection can be selected while its container is still deferred; the new container
      // catches up with that state here.
      if (IsSelected(item)) {
        if (ConnectionContainer* container = ContainerFromItem(item)) container->OnSelectionChanged(true);
      }
    }
    editor_.OnContainersMade();
  });
  generator_->Changed.Connect([this](const CollectionChange& change) {
    if (change.Action == CollectionChangeAction::Reset) {
      // A reset is not followed item by item: the whole selection goes.
      ClearSelection();
      return;
    }
    BatchUpdate batch(*this);
    for (QObject* item : change.OldItems) {
      // An old item can still be in the source, for instance after a move, and then it keeps its
      // selection.
      if (generator_->IndexOf(item) < 0) {
        UnselectItem(item);
      }
    }
  });
  connect(&editor_, &MeshlyEditor::PropertyChanged, this, [this](const QString& name) { FollowEditor(name); });
  // The mode is set before the bound list is taken over, so that SetSelection already works under
  // it.
  SetCanSelectMultipleItems(editor_.CanSelectMultipleConnections());
  SetSelectedItems(editor_.SelectedConnections());
  SetItemsSource(editor_.Connections());
  editor_.SetConnectionsHost(this);
}

ConnectionsMultiSelector::~ConnectionsMultiSelector() {
  // The subscription and the generator hold callbacks into this object, so both are dropped while
  // its other members still exist.
  selectedItemsSubscription_.Reset();
  generator_.reset();
}

void ConnectionsMultiSelector::FollowEditor(const QString& property) {
  if (property == QLatin1String("Connections") || property == QLatin1String("ConnectionTemplate")) {
    // A new template rebuilds every container.
    generator_->SetSource(nullptr);
    // SetItemsSource skips a source equal to the current one, so without the null step before it a
    // new template would leave the old containers in place.
    SetItemsSource(editor_.Connections());
  } else if (property == QLatin1String("SelectedConnections")) {
    SetSelectedItems(editor_.SelectedConnections());
  } else if (property == QLatin1String("SelectedConnection")) {
    // The editor's SelectedConnection is two-way: setting it selects that connection alone (or none).
    QObject* wanted = editor_.SelectedConnection();
    const std::vector<QObject*>& selection = Selection();
    QObject* current = selection.empty() ? nullptr : selection.front();
    // OnSelectionChanged writes the first selected item to the editor, and the notice of that
    // write ends here. With A and B selected the editor holds A; without this test the notice
    // would shrink the selection to A alone.
    if (wanted == current) {
      return;
    }
    if (!wanted) {
      ClearSelection();
    } else if (generator_->IndexOf(wanted) >= 0) {
      SetSelection({wanted});
    }
  } else if (property == QLatin1String("CanSelectMultipleConnections")) {
    SetCanSelectMultipleItems(editor_.CanSelectMultipleConnections());
  }
}

void ConnectionsMultiSelector::SetItemsSource(std::shared_ptr<IItemsList> value) {
  if (value != generator_->Source()) {
    generator_->SetSource(std::move(value));
  }
}

ConnectionContainer* ConnectionsMultiSelector::ContainerFromItem(const QObject* item) const {
  return dynamic_cast<ConnectionContainer*>(generator_->ContainerFromItem(item));
}

ConnectionContainer* ConnectionsMultiSelector::ContainerFromIndex(int index) const {
  return dynamic_cast<ConnectionContainer*>(generator_->ContainerFromIndex(index));
}

void ConnectionsMultiSelector::SetSelectedItems(std::shared_ptr<IItemsList> value) {
  if (value == selectedItems_) {
    return;
  }
  selectedItemsSubscription_.Reset();
  selectedItems_ = std::move(value);
  selectedItemsSubscription_ = CollectionSubscription(
      selectedItems_, [this](const CollectionChange& change) { OnSelectedItemsChanged(change); });
  // The items are copied out first because SetSelection can lead, through OnSelectionChanged, to
  // writes into this same list.
  std::vector<QObject*> items;
  for (int i = 0, n = CountEnumerable(selectedItems_.get()); i < n; ++i) {
    items.push_back(selectedItems_->At(i));
  }
  SetSelection(items);
}

void ConnectionsMultiSelector::SetCanSelectMultipleItems(bool value) {
  canSelectMultiple_ = value;
  SetSelectionMode(value ? SelectionMode::Multiple : SelectionMode::Single);
}

void ConnectionsMultiSelector::OnSelectedItemsChanged(const CollectionChange& change) {
  // In single mode the list's own changes do not drive the selection. The second flag marks
  // changes that OnSelectionChanged is writing to the list itself, which must not be applied back.
  if (!canSelectMultiple_ || synchronising_) {
    return;
  }
  BatchUpdate batch(*this);
  switch (change.Action) {
    case CollectionChangeAction::Add:
      for (QObject* item : change.NewItems) SelectItem(item);
      break;
    case CollectionChangeAction::Remove:
      for (QObject* item : change.OldItems) UnselectItem(item);
      break;
    case CollectionChangeAction::Reset:
      ClearSelection();
      break;
    case CollectionChangeAction::Replace:
    case CollectionChangeAction::Move:
      break;
  }
}

void ConnectionsMultiSelector::OnSelectionChanged(const SelectionChangedEventArgs& args) {
  for (QObject* item : args.AddedItems) {
    // An item whose container is not made yet is passed over here; the Realized handler brings it
    // up to date later.
    if (ConnectionContainer* container = ContainerFromItem(item)) container->OnSelectionChanged(true);
  }
  for (QObject* item : args.RemovedItems) {
    if (ConnectionContainer* container = ContainerFromItem(item)) container->OnSelectionChanged(false);
  }
  const std::vector<QObject*>& selection = Selection();
  editor_.SetSelectedConnection(selection.empty() ? nullptr : selection.front());
  if (selectedItems_) {
    // Restoring the earlier value instead of false keeps the guard up when calls nest: the inner
    // call saves true and puts true back, so the outer one is still covered.
    const bool was = synchronising_;
    synchronising_ = true;
    ApplySelectionChange(*selectedItems_, args.AddedItems, args.RemovedItems);
    synchronising_ = was;
  }
}

void ConnectionsMultiSelector::ApplyViewportCulling(MeshlyEditor& editor, bool active, const Rect& viewport) {
  const bool simplify = editor.ShouldSimplifyConnectionGeometry();
  const int count = generator_->Count();
  // While no item reported a change, a container left shown whose connection's box meets the viewport stays as
  // it is (its simplification too), and one hidden for lying outside stays hidden unless it is selected now: the
  // pass places only the others.
  const bool kept = culling_.Holds(editor.GraphChangeCount(), count, active, simplify);
  culling_.Begin(kept, count);
  std::vector<int> skippedShown, skippedHidden;
  for (int i = 0; i < count; ++i) {
    // This test comes before the container lookup, so a connection that stays in view costs no
    // lookup at all.
    if (kept && culling_.StaysShown(i, viewport)) {
      // The skipped indices are collected only under VerifyCulling; otherwise the checking loops
      // at the end have nothing to go through.
      if (MeshlyEditor::VerifyCulling) skippedShown.push_back(i);
      continue;
    }
    // Every container here is a connection container (made so, or an item that is one): no cast to check.
    if (auto* container = static_cast<ConnectionContainer*>(generator_->ContainerFromIndex(i))) {
      // Selection is not among the values given to Holds, so it is read from the container here. A
      // hidden connection selected since the last pass fails this test and goes through the full
      // update, which shows it.
      if (kept && culling_.StaysOutside(i, viewport) && !container->IsSelected() && !container->isVisible()) {
        if (MeshlyEditor::VerifyCulling) skippedHidden.push_back(i);
        continue;
      }
      const std::optional<Rect> box = container->UpdateViewportCulling(active, viewport, simplify);
      // Hidden for its box alone: a selection would have shown it.
      const bool outside = active && box && !box->Intersects(viewport) && !container->IsSelected();
      bool shown = false;
      if (!outside) {
        const BaseConnection* connection = container->Connection();
        // The container and its connection must both be visible to count as shown. If either is
        // hidden for another reason, the entry is kept as neither shown nor outside.
        shown = container->isVisible() && (!connection || connection->isVisible());
      }
      culling_.Keep(i, box, shown, outside);
    } else {
      // A connection without a container has nothing to hide yet, so it is kept as shown and
      // without a box.
      culling_.Keep(i, std::nullopt, true);
    }
  }
  // The change count is read again after the loop, so a change counted during the pass is already
  // included and does not void the decisions just kept.
  culling_.Commit(editor.GraphChangeCount(), active, simplify);
  // What was passed over must be what the full rules decide: in the viewport and visible, or outside it and
  // hidden.
  for (const int i : skippedShown) {
    auto* container = static_cast<ConnectionContainer*>(generator_->ContainerFromIndex(i));
    const BaseConnection* connection = container ? container->Connection() : nullptr;
    if (container && (!container->isVisible() ||
                      (connection && (!connection->IntersectsViewport(viewport) || !connection->isVisible())))) {
      qFatal("A kept culling decision is stale: a connection did not report a change");
    }
  }
  for (const int i : skippedHidden) {
    // No null check is needed for the container: an index enters this list only after its
    // container was found.
    auto* container = static_cast<ConnectionContainer*>(generator_->ContainerFromIndex(i));
    const BaseConnection* connection = container->Connection();
    // A missing connection is an error here, since only a connection supplies the box that lets an
    // entry be kept as outside.
    if (!connection || connection->IntersectsViewport(viewport) || container->IsSelected() ||
        container->isVisible() || connection->isVisible()) {
      qFatal("A kept culling decision is stale: a connection did not report a change");
    }
  }
}

}  // namespace quorb::canvas
