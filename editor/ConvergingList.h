// ConvergingList: an observable list brought to a new content by a few range changes instead of a rebuild.
#pragma once

#include "mvvm/ObservableList.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorb::editor {

// The editor's canvas lists (nodes, connections, selection). An undo keeps most of the canvas's view models, so
// the list is told the new content as a whole and works out what left and what came: whoever is bound to it
// (the canvas) keeps the items that stayed and hears one signal per contiguous range that changed, or one
// reset when the change is scattered. UI thread only.
template <class T>
class ConvergingList final : public ObservableList<T> {
public:
  using ObservableList<T>::ObservableList;

  // Makes the list hold `target`, in its order. Items found in both (by equality, with std::hash) stay where
  // they are as long as their order is kept: the largest set of them already in target order stays, every
  // other item leaves as part of one removal per contiguous range (from the last range to the first), then
  // the target items not kept arrive as one insertion per contiguous range (from the first to the last).
  // When that would take more than `maxChanges` removals and insertions, the list is reset to `target` at
  // once instead. CountChanged follows once when the number of items changed. Neither the list nor `target`
  // may hold an item twice. Throws InvalidOperationError when called from one of the list's own
  // notifications. UI thread only.
  void Converge(std::vector<T> target, std::size_t maxChanges) {
    typename ObservableList<T>::ChangeScope scope(*this);
    std::vector<T>& items = this->items_;
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    std::unordered_map<T, std::size_t> targetIndex;
    targetIndex.reserve(target.size());
    for (std::size_t j = 0; j < target.size(); ++j) targetIndex.emplace(target[j], j);
    std::vector<std::size_t> at(items.size(), kNone);
    for (std::size_t i = 0; i < items.size(); ++i) {
      const auto found = targetIndex.find(items[i]);
      if (found != targetIndex.end()) at[i] = found->second;
    }
    const std::vector<bool> stays = LongestIncreasing(at, kNone);
    std::vector<bool> arrived(target.size(), true);
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (stays[i]) arrived[at[i]] = false;
    }

    auto runs = [](const std::vector<bool>& marked) {
      std::vector<std::pair<std::size_t, std::size_t>> found;  // first, count
      for (std::size_t i = 0; i < marked.size(); ++i) {
        if (!marked[i]) continue;
        if (!found.empty() && found.back().first + found.back().second == i) {
          ++found.back().second;
        } else {
          found.emplace_back(i, 1);
        }
      }
      return found;
    };
    std::vector<bool> leaves(stays.size());
    std::transform(stays.begin(), stays.end(), leaves.begin(), [](bool kept) { return !kept; });
    const auto removals = runs(leaves);
    const auto insertions = runs(arrived);
    if (removals.empty() && insertions.empty()) return;

    const std::size_t before = items.size();
    if (removals.size() + insertions.size() > maxChanges) {
      this->beginResetModel();
      items = std::move(target);
      this->endResetModel();
    } else {
      for (auto run = removals.rbegin(); run != removals.rend(); ++run) {
        this->RemoveRangeUnchecked(run->first, run->second);
      }
      // Every row before an insertion already matches the target, so a range goes in at its target index.
      for (const auto& [first, count] : insertions) {
        const auto from = target.begin() + static_cast<std::ptrdiff_t>(first);
        this->beginInsertRows({}, this->Row(first), this->Row(first + count - 1));
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(first), std::make_move_iterator(from),
                     std::make_move_iterator(from + static_cast<std::ptrdiff_t>(count)));
        this->endInsertRows();
      }
    }
    if (items.size() != before) emit this->CountChanged();
  }

private:
  // Marks the entries of the longest strictly increasing subsequence of `values`, skipping `none`.
  static std::vector<bool> LongestIncreasing(const std::vector<std::size_t>& values, std::size_t none) {
    std::vector<bool> marked(values.size(), false);
    std::vector<std::size_t> tails;                                  // index of the smallest tail per length
    std::vector<std::size_t> previous(values.size(), none);          // predecessor of each entry in its chain
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (values[i] == none) continue;
      const auto slot = std::lower_bound(tails.begin(), tails.end(), values[i],
                                         [&values](std::size_t index, std::size_t value) { return values[index] < value; });
      if (slot != tails.begin()) previous[i] = *std::prev(slot);
      if (slot == tails.end()) {
        tails.push_back(i);
      } else {
        *slot = i;
      }
    }
    for (std::size_t i = tails.empty() ? none : tails.back(); i != none; i = previous[i]) marked[i] = true;
    return marked;
  }
};

}  // namespace quorb::editor
