// The connections host of the editor: a selector of connection items whose containers each hold one
// connection shape, with a connection selection of its own, a bound selection list and viewport culling.
#pragma once

#include "editor-control/GraphicsElement.h"
#include "editor-control/ItemContainerGenerator.h"
#include "editor-control/MeshlyEditor.h"
#include "editor-control/MouseEventArgs.h"
#include "editor-control/MultiSelector.h"

#include <memory>
#include <optional>

namespace quorb::canvas {

class BaseConnection;
class ConnectionsMultiSelector;

// Holds the visual of one connection item (built by the editor's connection template).
class ConnectionContainer : public GraphicsElement {
  Q_OBJECT

public:
  static const RoutedEvent& SelectedEvent();
  static const RoutedEvent& UnselectedEvent();

  // `item` nullptr: the container stands for itself. UI thread only.
  ConnectionContainer(ConnectionsMultiSelector& owner, QObject* item);

  ConnectionsMultiSelector& Owner() const { return owner_; }
  QObject* Item() const { return item_ ? item_ : const_cast<ConnectionContainer*>(this); }
  QObject* DataContext() const override { return item_; }
  // The visual the container shows (owned by it). UI thread only.
  void SetContentVisual(std::unique_ptr<QGraphicsItem> visual);
  // The first connection shape inside, looked up once. UI thread only.
  BaseConnection* Connection() const;

  // The selection flag of the connection (of the container itself when it holds none). UI thread only.
  bool IsSelectable() const;
  void SetIsSelectable(bool value);
  bool IsSelected() const;
  // A container that is not selectable stays unselected. UI thread only.
  void SetIsSelected(bool value);
  bool HasPseudoClass(const std::string& name) const { return name == ":selected" && IsSelected(); }

  // Shows the container when culling is off, when it is selected or holds no connection, else when its
  // connection meets `viewport`; the connection re-checks its simplification. UI thread only.
  void UpdateViewportCulling(bool enabled, const Rect& viewport);
  // The same with the editor's simplification decision taken once for the whole pass. Returns the box tested
  // against the viewport, none without a connection. UI thread only.
  std::optional<Rect> UpdateViewportCulling(bool enabled, const Rect& viewport, bool simplify);

  // The press and release of the connection inside, after it had them (selection clicks). UI thread only.
  void OnConnectionPressed(MouseButtonEventArgs& args);
  void OnConnectionReleased(MouseButtonEventArgs& args);

  // The owner tells the container its item was selected or deselected. UI thread only.
  void OnSelectionChanged(bool selected);

  QRectF boundingRect() const override { return {}; }
  void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

private:
  ConnectionsMultiSelector& owner_;
  QObject* item_;
  QGraphicsItem* visual_ = nullptr;
  mutable std::optional<BaseConnection*> connection_;
  bool selectable_ = false;
};

// The editor's connections layer: follows the editor's Connections, ConnectionTemplate, SelectedConnections
// and CanSelectMultipleConnections.
class ConnectionsMultiSelector : public GraphicsElement, public MultiSelector, public IConnectionsHost {
  Q_OBJECT

public:
  // Lives in `parent` (the editor's connections layer) and attaches itself as the editor's host. UI thread only.
  ConnectionsMultiSelector(MeshlyEditor& editor, QGraphicsItem* parent);
  ~ConnectionsMultiSelector() override;

  MeshlyEditor& Editor() const { return editor_; }
  const std::shared_ptr<IItemsList>& ItemsSource() const { return generator_->Source(); }
  void SetItemsSource(std::shared_ptr<IItemsList> value);
  std::vector<QObject*> Items() const { return generator_->Items(); }
  ConnectionContainer* ContainerFromItem(const QObject* item) const;
  ConnectionContainer* ContainerFromIndex(int index) const;

  // The bound list of selected connection items; replacing it selects exactly its items. UI thread only.
  const std::shared_ptr<IItemsList>& SelectedItems() const { return selectedItems_; }
  void SetSelectedItems(std::shared_ptr<IItemsList> value);
  bool CanSelectMultipleItems() const { return canSelectMultiple_; }
  void SetCanSelectMultipleItems(bool value);

  // --- IConnectionsHost ---
  int ItemCount() const override { return generator_->Count(); }
  void ApplyViewportCulling(MeshlyEditor& editor, bool active, const Rect& viewport) override;
  void UnselectAll() override { ClearSelection(); }
  void RealizeReady() override { generator_->RealizeReady(); }
  bool IsSettled() const override { return generator_->IsSettled(); }
  void InvalidateUrgency() override { generator_->InvalidateUrgency(); }

  QRectF boundingRect() const override { return {}; }
  void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

protected:
  void OnSelectionChanged(const SelectionChangedEventArgs& args) override;

private:
  void OnSelectedItemsChanged(const CollectionChange& change);
  void FollowEditor(const QString& property);

  MeshlyEditor& editor_;
  std::unique_ptr<ItemContainerGenerator> generator_;
  std::shared_ptr<IItemsList> selectedItems_;
  CollectionSubscription selectedItemsSubscription_;
  CullingMemo culling_;
  bool canSelectMultiple_ = true;
  bool synchronising_ = false;
};

}  // namespace quorb::canvas
