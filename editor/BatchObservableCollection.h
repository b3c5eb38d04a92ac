// BatchObservableCollection: an observable list that appends a batch and trims its oldest rows in two signals.
#pragma once

#include "mvvm/ObservableList.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace quorb::editor {

// The rows of the run panel and of node output windows. Thousands of lines can arrive in one refresh, so a
// batch costs at most one removal and one insertion signal however many rows it moves. UI thread only.
template <class T>
class BatchObservableCollection final : public ObservableList<T> {
public:
  using ObservableList<T>::ObservableList;

  // Appends `items` keeping at most `maxRows` rows: of a batch longer than `maxRows` only its last `maxRows`
  // items are taken; then the oldest rows go, at least `removeAtLeast` of them and as many more as the bound
  // needs (never more than the rows held), as one removal from row 0, and the batch is appended as one
  // insertion; CountChanged follows. Nothing at all is raised when nothing is removed and the batch is
  // empty. Throws InvalidOperationError when called from one of the list's own notifications. UI thread only.
  void AddRangeBounded(const std::vector<T>& items, std::size_t maxRows, std::size_t removeAtLeast) {
    const std::size_t take = std::min(items.size(), maxRows);
    std::vector<T> batch(items.end() - static_cast<std::ptrdiff_t>(take), items.end());
    AddRangeBounded(std::move(batch), maxRows, removeAtLeast);
  }

  // As above, taking the batch over.
  void AddRangeBounded(std::vector<T>&& items, std::size_t maxRows, std::size_t removeAtLeast) {
    if (items.size() > maxRows) {
      items.erase(items.begin(), items.end() - static_cast<std::ptrdiff_t>(maxRows));
    }
    const std::size_t held = this->items_.size();
    const std::size_t overflow = held + items.size() > maxRows ? held + items.size() - maxRows : 0;
    const std::size_t remove = std::min(std::max(removeAtLeast, overflow), held);
    if (remove == 0 && items.empty()) return;
    typename ObservableList<T>::ChangeScope scope(*this);
    if (remove > 0) this->RemoveRangeUnchecked(0, remove);
    this->AppendRangeUnchecked(items);
    emit this->CountChanged();
  }
};

}  // namespace quorb::editor
