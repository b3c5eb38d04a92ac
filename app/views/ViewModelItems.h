// ViewModelItems: an observable list of view models shown to the canvas as its item list, change by change.
#pragma once

#include "editor-control/ItemsList.h"
#include "mvvm/ObservableList.h"

#include <QObject>
#include <QPointer>

#include <algorithm>
#include <functional>
#include <type_traits>
#include <memory>
#include <vector>

namespace quorb::views {

// The canvas's view of an ObservableList<std::shared_ptr<T>> (T a QObject): reads go to the list, the list's
// insertions, removals and resets become the canvas's change notices. Edits (the canvas keeping a selection
// list in step) look the object up in `pool` — the list whose shared view models may be added — and write
// the list. The list must outlive the adapter or be dropped with it. UI thread only.
template <class T>
class ViewModelItems final : public canvas::IItemsList {
public:
  using List = ObservableList<std::shared_ptr<T>>;

  using ToObject = std::function<QObject*(const std::shared_ptr<T>&)>;
  using AfterChange = std::function<void(const canvas::CollectionChange&)>;

  // `toObject` gives the canvas's object for an item (the item itself by default, for QObject items);
  // `afterChange` runs after each change was announced.
  explicit ViewModelItems(List& list, const List* pool = nullptr, ToObject toObject = {}, AfterChange afterChange = {})
      : list_(list), pool_(pool ? pool : &list), toObject_(std::move(toObject)), afterChange_(std::move(afterChange)) {
    if (!toObject_) {
      if constexpr (std::is_base_of_v<QObject, T>) {
        toObject_ = [](const std::shared_ptr<T>& item) -> QObject* { return item.get(); };
      }
    }
    connections_.push_back(QObject::connect(&list, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int first, int last) {
      canvas::CollectionChange change;
      change.Action = canvas::CollectionChangeAction::Add;
      change.NewStartingIndex = first;
      for (int i = first; i <= last; ++i) change.NewItems.push_back(At(i));
      Remember();
      Announce(change);
    }));
    connections_.push_back(QObject::connect(&list, &QAbstractItemModel::rowsAboutToBeRemoved,
                                            [this](const QModelIndex&, int first, int last) {
                                              removing_.clear();
                                              removingAt_ = first;
                                              for (int i = first; i <= last; ++i) removing_.push_back(At(i));
                                            }));
    connections_.push_back(QObject::connect(&list, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int, int) {
      canvas::CollectionChange change;
      change.Action = canvas::CollectionChangeAction::Remove;
      change.OldStartingIndex = removingAt_;
      change.OldItems = std::exchange(removing_, {});
      Remember();
      Announce(change);
    }));
    connections_.push_back(QObject::connect(&list, &QAbstractItemModel::modelReset, [this] {
      if (pool_ == &list_) {
        Remember();
        Announce(canvas::CollectionChange{});
        return;
      }
      // A selection list refilled at once: the canvas takes it as what left and what came, since a reset
      // would clear its selection and write that back into the list while it is still announcing.
      const std::vector<QObject*> before = seen_;
      Remember();
      canvas::CollectionChange removed;
      removed.Action = canvas::CollectionChangeAction::Remove;
      for (QObject* item : before) {
        if (std::find(seen_.begin(), seen_.end(), item) == seen_.end()) removed.OldItems.push_back(item);
      }
      canvas::CollectionChange added;
      added.Action = canvas::CollectionChangeAction::Add;
      for (QObject* item : seen_) {
        if (std::find(before.begin(), before.end(), item) == before.end()) added.NewItems.push_back(item);
      }
      if (!removed.OldItems.empty()) Announce(removed);
      if (!added.NewItems.empty()) Announce(added);
    }));
    connections_.push_back(QObject::connect(&list, &QAbstractItemModel::dataChanged, [this](const QModelIndex& from, const QModelIndex& to) {
      for (int i = from.row(); i <= to.row(); ++i) {
        canvas::CollectionChange change;
        change.Action = canvas::CollectionChangeAction::Replace;
        change.NewStartingIndex = change.OldStartingIndex = i;
        change.OldItems.push_back(i < static_cast<int>(seen_.size()) ? seen_[static_cast<std::size_t>(i)] : nullptr);
        change.NewItems.push_back(At(i));
        Announce(change);
      }
      Remember();
    }));
    Remember();
  }
  ~ViewModelItems() override {
    for (const auto& connection : connections_) QObject::disconnect(connection);
  }

  int Count() const override { return static_cast<int>(list_.Count()); }
  QObject* At(int index) const override { return toObject_(list_.At(static_cast<std::size_t>(index))); }

  void Add(QObject* item) override {
    if (auto shared = Find(item)) list_.Append(std::move(shared));
  }
  bool Remove(QObject* item) override {
    for (const auto& each : list_) {
      if (toObject_(each) == item) {
        const std::shared_ptr<T> found = each;
        return list_.Remove(found);
      }
    }
    return false;
  }
  void Clear() override { list_.Clear(); }
  void AddRange(const std::vector<QObject*>& items) override {
    std::vector<std::shared_ptr<T>> found;
    for (QObject* item : items) {
      if (auto shared = Find(item)) found.push_back(std::move(shared));
    }
    if (!found.empty()) list_.AppendRange(std::move(found));
  }

  canvas::Signal<const canvas::CollectionChange&>* CollectionChanged() override { return &changed_; }

private:
  std::shared_ptr<T> Find(const QObject* item) const {
    for (const auto& each : *pool_) {
      if (toObject_(each) == item) return each;
    }
    return nullptr;
  }
  void Announce(const canvas::CollectionChange& change) {
    changed_(change);
    if (afterChange_) afterChange_(change);
  }
  void Remember() {
    seen_.clear();
    for (const auto& each : list_) seen_.push_back(toObject_(each));
  }

  List& list_;
  const List* pool_;
  ToObject toObject_;
  AfterChange afterChange_;
  canvas::Signal<const canvas::CollectionChange&> changed_;
  std::vector<QMetaObject::Connection> connections_;
  std::vector<QObject*> removing_;
  int removingAt_ = -1;
  std::vector<QObject*> seen_;
};

}  // namespace quorb::views
