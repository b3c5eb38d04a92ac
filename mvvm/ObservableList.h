// ObservableList: a list of view-model items exposed as a list model, with batch insertions and removals.
#pragma once

#include "core/common/Error.h"

#include <QAbstractListModel>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <functional>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorb {

// The toolkit side of every observable list: the model signals views bind to, CountChanged after every change
// of the row count, and the guard against changing a list from inside one of its own notifications.
class ListModelBase : public QAbstractListModel {
  Q_OBJECT

public:
  using QAbstractListModel::QAbstractListModel;

signals:
  // Emitted after every change that altered the number of rows, once the model's own signals are out.
  void CountChanged();

protected:
  // Held for the whole of one change: a change started while another is announcing itself throws.
  class ChangeScope {
  public:
    explicit ChangeScope(ListModelBase& list);
    ~ChangeScope() { list_.changing_ = false; }
    ChangeScope(const ChangeScope&) = delete;
    ChangeScope& operator=(const ChangeScope&) = delete;

  private:
    ListModelBase& list_;
  };

private:
  bool changing_ = false;
};

// An observable list of T: every change is announced as the list model's rowsInserted / rowsRemoved /
// dataChanged / modelReset, a batch as one signal, so views bound to it never see per-row bursts. Items are
// read through the typed accessors; data() gives views a display value (QString-convertible items by
// default, otherwise whatever SetDisplay supplies).
//
// UI thread only. Changing the list from a slot connected to one of its signals throws InvalidOperationError.
template <class T>
class ObservableList : public ListModelBase {
public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;
  using DisplayFunction = std::function<QVariant(const T&, int role)>;

  explicit ObservableList(QObject* parent = nullptr) : ListModelBase(parent) {}

  // Reading the items. UI thread only.
  std::size_t Count() const noexcept { return items_.size(); }
  bool Empty() const noexcept { return items_.empty(); }
  const T& At(std::size_t index) const { return items_.at(index); }
  const T& operator[](std::size_t index) const { return items_[index]; }
  const_iterator begin() const noexcept { return items_.begin(); }
  const_iterator end() const noexcept { return items_.end(); }
  const std::vector<T>& Items() const noexcept { return items_; }

  // Appends one item (one insertion). UI thread only.
  void Append(T item) { Insert(items_.size(), std::move(item)); }

  // Inserts one item before `index` (0..Count). Throws InvalidArgumentError for an index past the end.
  // UI thread only.
  void Insert(std::size_t index, T item) {
    ChangeScope scope(*this);
    if (index > items_.size()) throw InvalidArgumentError("List index out of range.");
    beginInsertRows({}, Row(index), Row(index));
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
    endInsertRows();
    emit CountChanged();
  }

  // Appends `items` as one insertion; nothing is raised for an empty batch. UI thread only.
  void AppendRange(std::vector<T> items) {
    ChangeScope scope(*this);
    AppendRangeUnchecked(items);
    if (!items.empty()) emit CountChanged();
  }

  // Removes the item at `index`. Throws InvalidArgumentError for an index out of range. UI thread only.
  void RemoveAt(std::size_t index) { RemoveRange(index, 1); }

  // Removes `count` items from `first` as one removal; nothing is raised for 0. Throws InvalidArgumentError
  // when the range leaves the list. UI thread only.
  void RemoveRange(std::size_t first, std::size_t count) {
    ChangeScope scope(*this);
    if (first > items_.size() || count > items_.size() - first) {
      throw InvalidArgumentError("List range out of range.");
    }
    if (count == 0) return;
    RemoveRangeUnchecked(first, count);
    emit CountChanged();
  }

  // Removes the first item equal to `item`; returns whether there was one. UI thread only.
  bool Remove(const T& item) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (items_[i] == item) {
        RemoveRange(i, 1);
        return true;
      }
    }
    return false;
  }

  // Replaces the item at `index` (one dataChanged). UI thread only.
  void Set(std::size_t index, T item) {
    ChangeScope scope(*this);
    if (index >= items_.size()) throw InvalidArgumentError("List index out of range.");
    items_[index] = std::move(item);
    emit dataChanged(this->index(Row(index)), this->index(Row(index)));
  }

  // Removes every item (one removal; nothing when empty). UI thread only.
  void Clear() { RemoveRange(0, items_.size()); }

  // Replaces the whole content (one model reset). UI thread only.
  void ResetTo(std::vector<T> items) {
    ChangeScope scope(*this);
    const bool countChanged = items.size() != items_.size();
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
    if (countChanged) emit CountChanged();
  }

  // What data() answers for a row, replacing the default. UI thread only.
  void SetDisplay(DisplayFunction display) { display_ = std::move(display); }

  // The list model's rows and their display values. UI thread only.
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : Row(items_.size());
  }

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override {
    if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= items_.size()) return {};
    const T& item = items_[static_cast<std::size_t>(index.row())];
    if (display_) return display_(item, role);
    if constexpr (std::is_convertible_v<const T&, QString>) {
      if (role == Qt::DisplayRole) return QString(item);
    }
    return {};
  }

protected:
  static int Row(std::size_t index) { return static_cast<int>(index); }

  // The changes without the re-entrancy guard and without CountChanged, for batch operations of derived
  // lists that hold a ChangeScope themselves.
  void AppendRangeUnchecked(std::vector<T>& items) {
    if (items.empty()) return;
    const std::size_t first = items_.size();
    beginInsertRows({}, Row(first), Row(first + items.size() - 1));
    items_.insert(items_.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    endInsertRows();
  }

  void RemoveRangeUnchecked(std::size_t first, std::size_t count) {
    beginRemoveRows({}, Row(first), Row(first + count - 1));
    const auto from = items_.begin() + static_cast<std::ptrdiff_t>(first);
    items_.erase(from, from + static_cast<std::ptrdiff_t>(count));
    endRemoveRows();
  }

  std::vector<T> items_;

private:
  DisplayFunction display_;
};

}  // namespace quorb
