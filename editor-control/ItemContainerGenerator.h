// The containers of an items panel: one per item of a source list, created, ordered and removed as the list
// changes.
#pragma once

#include "editor-control/ItemsList.h"

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class QGraphicsItem;

namespace quorb::canvas {

class ItemContainerGenerator {
public:
  // Makes the container of an item; nullptr leaves the item without one.
  using Factory = std::function<std::unique_ptr<QGraphicsItem>(QObject* item)>;

  // Decides whether an item is its own container (it is then only placed, never deleted).
  using IsOwnContainer = std::function<bool(QObject* item)>;

  // Containers go into `host` (any graphics item; an element host is asked to arrange after each change) in
  // item order. By default an item that is itself a canvas item (a graphics item that is an IMeshlyCanvasItem)
  // is its own container. UI thread only.
  ItemContainerGenerator(QGraphicsItem& host, Factory factory, IsOwnContainer isOwnContainer = {});
  ItemContainerGenerator(const ItemContainerGenerator&) = delete;
  ItemContainerGenerator& operator=(const ItemContainerGenerator&) = delete;
  // Deletes the containers it made and takes the items that are their own containers out of the host.
  ~ItemContainerGenerator();

  // Replaces the source, rebuilds every container and raises Changed with a Reset. UI thread only.
  void SetSource(std::shared_ptr<IItemsList> source);
  const std::shared_ptr<IItemsList>& Source() const { return source_; }

  // The items as last seen (the source's contents after the last change it reported). UI thread only.
  int Count() const { return static_cast<int>(entries_.size()); }
  QObject* ItemAt(int index) const { return entries_.at(static_cast<std::size_t>(index)).item; }
  // The first index of `item`, or −1; O(1) after the first lookup since the last change that was not an
  // append. UI thread only.
  int IndexOf(const QObject* item) const;
  std::vector<QObject*> Items() const;

  // The container of an item, or nullptr (no such item, or no container). UI thread only.
  QGraphicsItem* ContainerFromIndex(int index) const;
  QGraphicsItem* ContainerFromItem(const QObject* item) const { return ContainerFromIndex(IndexOf(item)); }

  // Raised after the containers followed a change: the change as the source reported it, or a Reset for a
  // new source or a change whose indices did not fit. UI thread only.
  Signal<const CollectionChange&> Changed;

private:
  struct Entry {
    QObject* item = nullptr;
    QGraphicsItem* container = nullptr;
    bool owned = false;
  };

  void OnSourceChanged(const CollectionChange& change);
  bool Apply(const CollectionChange& change);
  void Rebuild();
  Entry Realize(QObject* item);
  void Release(Entry& entry);
  void Insert(int index, QObject* item);
  void EraseAt(int index);
  void Restack(int index);
  void Clear();

  void InvalidateIndex() { indexValid_ = false; }

  QGraphicsItem& host_;
  Factory factory_;
  IsOwnContainer isOwnContainer_;
  // Item → first index, rebuilt on demand after a change other than an append.
  mutable std::unordered_map<const QObject*, int> index_;
  mutable bool indexValid_ = false;
  std::shared_ptr<IItemsList> source_;
  CollectionSubscription subscription_;
  std::vector<Entry> entries_;
};

}  // namespace quorb::canvas
