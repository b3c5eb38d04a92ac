// Ordered item lists that the control shows or keeps in step with its selection, their change notices, and a
// list that raises them.
#pragma once

#include "editor-control/Signal.h"

#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace quorb::canvas {

enum class CollectionChangeAction { Add, Remove, Replace, Move, Reset };

// One change of a list. Starting indices are −1 when the list does not know them; a Reset carries no items.
struct CollectionChange {
  CollectionChangeAction Action = CollectionChangeAction::Reset;
  std::vector<QObject*> NewItems;
  int NewStartingIndex = -1;
  std::vector<QObject*> OldItems;
  int OldStartingIndex = -1;
};

// A list of items the control reads, and writes where it keeps a bound selection in step. Lists that notify
// return their change event from CollectionChanged; the control then follows every change. Every member is
// UI thread only.
class IItemsList {
public:
  IItemsList() = default;
  IItemsList(const IItemsList&) = delete;
  IItemsList& operator=(const IItemsList&) = delete;
  virtual ~IItemsList() = default;

  virtual int Count() const = 0;
  // The item at `index` (0 ≤ index < Count()). UI thread only.
  virtual QObject* At(int index) const = 0;
  // The first index of `item`, or −1. UI thread only.
  virtual int IndexOf(const QObject* item) const;
  bool Contains(const QObject* item) const { return IndexOf(item) >= 0; }

  // Editing, used on bound selection lists. UI thread only.
  virtual void Add(QObject* item) = 0;
  // Removes the first occurrence; false when absent. UI thread only.
  virtual bool Remove(QObject* item) = 0;
  virtual void Clear() = 0;
  // Appends several items; a list that notifies raises one change for all of them. UI thread only.
  virtual void AddRange(const std::vector<QObject*>& items);
  // Removes the first occurrence of each item; a list that notifies raises one change for all of them.
  // UI thread only.
  virtual void RemoveRange(const std::vector<QObject*>& items);

  // The change event of a list that raises one, else nullptr. UI thread only.
  virtual Signal<const CollectionChange&>* CollectionChanged() { return nullptr; }
};

// Brings a bound selection list in step with one change of a selection: appends the added items it does not
// hold yet and removes the removed ones, each as one change of the list. Linear in the list and the change.
// UI thread only.
void ApplySelectionChange(IItemsList& list, const std::vector<QObject*>& added, const std::vector<QObject*>& removed);

// Number of items of a list; 0 for none. UI thread only.
inline int CountEnumerable(const IItemsList* list) { return list ? list->Count() : 0; }

// A list that raises a change notice for every edit.
class ObservableItemList final : public IItemsList {
public:
  ObservableItemList() = default;
  explicit ObservableItemList(std::vector<QObject*> items) : items_(std::move(items)) {}

  int Count() const override { return static_cast<int>(items_.size()); }
  QObject* At(int index) const override { return items_.at(static_cast<std::size_t>(index)); }
  const std::vector<QObject*>& Items() const { return items_; }

  void Add(QObject* item) override;
  bool Remove(QObject* item) override;
  // Raises one Reset (nothing when already empty). UI thread only.
  void Clear() override;
  // Raises one Add for all of them (nothing for none). UI thread only.
  void AddRange(const std::vector<QObject*>& items) override;
  // Raises one Remove (indices unknown) for the items found, in list order; nothing when none is found.
  // Linear in the list's length. UI thread only.
  void RemoveRange(const std::vector<QObject*>& items) override;
  // Throws std::out_of_range for an index outside [0, Count()]. UI thread only.
  void Insert(int index, QObject* item);
  // Throws std::out_of_range for an index outside the list. UI thread only.
  void RemoveAt(int index);
  void Replace(int index, QObject* item);
  void Move(int from, int to);

  Signal<const CollectionChange&>* CollectionChanged() override { return &changed_; }

private:
  void CheckIndex(int index, int limit) const;

  std::vector<QObject*> items_;
  Signal<const CollectionChange&> changed_;
};

// Listens to one list's change notices while it lives (a list that does not notify is only held).
class CollectionSubscription {
public:
  CollectionSubscription() = default;
  CollectionSubscription(std::shared_ptr<IItemsList> list, std::function<void(const CollectionChange&)> handler);
  CollectionSubscription(CollectionSubscription&& other) noexcept;
  CollectionSubscription& operator=(CollectionSubscription&& other) noexcept;
  CollectionSubscription(const CollectionSubscription&) = delete;
  CollectionSubscription& operator=(const CollectionSubscription&) = delete;
  ~CollectionSubscription() { Reset(); }

  // Stops listening and lets the list go. UI thread only.
  void Reset();

private:
  std::shared_ptr<IItemsList> list_;
  Signal<const CollectionChange&>::Id id_ = 0;
};

}  // namespace quorb::canvas
