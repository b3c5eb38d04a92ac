// The containers of an items panel: one per item of a source list, created, ordered and removed as the list
// changes; those of a long list over several turns of the event loop.
#pragma once

#include "editor-control/ItemsList.h"

#include <chrono>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class QGraphicsItem;
class QObject;
class QTimer;

namespace quorb::canvas {

class ItemContainerGenerator {
public:
  // Makes the container of an item; nullptr leaves the item without one.
  using Factory = std::function<std::unique_ptr<QGraphicsItem>(QObject* item)>;

  // Decides whether an item is its own container (it is then only placed, never deleted).
  using IsOwnContainer = std::function<bool(QObject* item)>;

  // Making containers later. The items are known at once (Count, ItemAt, IndexOf); the containers of a long
  // list come over later turns of the event loop, about Budget per turn and at least one: the most urgent
  // first, then in item order. Once every container is made they are stacked in item order, as without deferral; until then
  // those made ahead of their turn lie above the others.
  struct Deferral {
    // A new source, or one addition, of at least this many items makes its containers later; 0: never.
    int MinimumItems = 0;
    std::chrono::milliseconds Budget{20};
    // Higher goes first; 0 for an item that waits its turn. Asked again after InvalidateUrgency. Null: none.
    std::function<int(QObject* item)> Urgency;
    // An item that is not ready gets no container, however short the list, until RealizeReady finds it
    // ready. Null: every item is ready.
    std::function<bool(QObject* item)> IsReady;
  };

  // While containers come in turns, the passes over all of them (arranging, culling) run at most this often.
  static constexpr std::chrono::milliseconds kPassesEvery{250};

  // Containers go into `host` (any graphics item; an element host is asked to arrange after each change) in
  // item order. By default an item that is itself a canvas item (a graphics item that is an IMeshlyCanvasItem)
  // is its own container. UI thread only.
  ItemContainerGenerator(QGraphicsItem& host, Factory factory, IsOwnContainer isOwnContainer = {});
  ItemContainerGenerator(const ItemContainerGenerator&) = delete;
  ItemContainerGenerator& operator=(const ItemContainerGenerator&) = delete;
  // Deletes the containers it made and takes the items that are their own containers out of the host.
  ~ItemContainerGenerator();

  // Replaces the source, rebuilds every container (or the first turn's, when deferred) and raises Changed
  // with a Reset. UI thread only.
  void SetSource(std::shared_ptr<IItemsList> source);
  const std::shared_ptr<IItemsList>& Source() const { return source_; }

  // Applies from the next source or change on. UI thread only.
  void SetDeferral(Deferral deferral);

  // The items as last seen (the source's contents after the last change it reported). UI thread only.
  int Count() const { return static_cast<int>(entries_.size()); }
  QObject* ItemAt(int index) const { return entries_.at(static_cast<std::size_t>(index)).item; }
  // The first index of `item`, or −1; O(1) after the first lookup since the last change that was not an
  // append. UI thread only.
  int IndexOf(const QObject* item) const;
  std::vector<QObject*> Items() const;

  // The container of an item, or nullptr (no such item, no container, or not made yet). UI thread only.
  QGraphicsItem* ContainerFromIndex(int index) const;
  QGraphicsItem* ContainerFromItem(const QObject* item) const { return ContainerFromIndex(IndexOf(item)); }

  // Whether some item still waits for its container, or containers wait to be stacked in item order.
  // UI thread only.
  bool HasPending() const { return pending_ > 0; }
  bool IsSettled() const { return pending_ == 0 && ahead_ == 0; }
  // Makes the containers of those of `items` that wait and are ready, now. UI thread only.
  void RealizeNow(const std::vector<QObject*>& items);
  // Makes every waiting container of a ready item now and stacks them all in item order. UI thread only.
  void RealizeAll();
  // Goes on after what waiting items depend on changed: the urgent ones that are ready now, then the sweep in
  // item order up to the first that is not (within one turn's budget; the rest on later turns). UI thread only.
  void RealizeReady();
  // The urgency of the waiting items is asked again before the next turn. UI thread only.
  void InvalidateUrgency();

  // Raised after the containers followed a change: the change as the source reported it, or a Reset for a
  // new source or a change whose indices did not fit. UI thread only.
  Signal<const CollectionChange&> Changed;
  // Raised after containers were made for items that waited: those items. UI thread only.
  Signal<const std::vector<QObject*>&> Realized;

private:
  struct Entry {
    QObject* item = nullptr;
    QGraphicsItem* container = nullptr;
    bool owned = false;
    // Waits for its container.
    bool pending = false;
    // Made ahead of its turn: stacked above the containers made in order until its turn comes.
    bool ahead = false;
  };
  using Clock = std::chrono::steady_clock;

  void OnSourceChanged(const CollectionChange& change);
  bool Apply(const CollectionChange& change);
  void Rebuild();
  Entry Make(QObject* item, bool ahead);
  void Release(Entry& entry);
  bool Ready(QObject* item) const;
  void Insert(int index, QObject* item, bool defer);
  // Stacks the entry just put at `index` by the sweep: in order before it, ahead after it. `fresh`: its
  // container was just made (and so is last of its siblings).
  void Place(int index, bool fresh);
  void EraseAt(int index);
  void Clear();
  // Makes the container of the waiting entry at `index`: in order when it is the sweep's next, else ahead.
  void MakeAt(int index, std::vector<QObject*>& made);
  // Makes what waits, most urgent first, then in item order, until `deadline`; false when work is left.
  bool Work(Clock::time_point deadline, std::vector<QObject*>& made);
  void RunTurn();
  void Schedule();
  void Finish(const std::vector<QObject*>& made);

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

  Deferral deferral_;
  // The entries before it wait for nothing and their containers are stacked in item order below every other.
  int sweep_ = 0;
  int pending_ = 0;
  int ahead_ = 0;
  // Waiting items to make before the sweep reaches them, most urgent first, from urgentNext_ on.
  std::vector<QObject*> urgent_;
  std::size_t urgentNext_ = 0;
  bool urgencyStale_ = false;
  std::unique_ptr<QTimer> timer_;
  Clock::time_point lastArranged_;
};

}  // namespace quorb::canvas
