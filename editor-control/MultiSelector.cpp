// Selection bookkeeping of the multi-selection base.
#include "editor-control/MultiSelector.h"

#include <algorithm>

namespace quorb::canvas {

bool MultiSelector::IsSelected(const QObject* item) const {
  return std::find(selected_.begin(), selected_.end(), item) != selected_.end();
}

void MultiSelector::SetSelectionMode(SelectionMode mode) {
  mode_ = mode;
  if (mode_ == SelectionMode::Single && selected_.size() > 1) {
    SetSelection({selected_.front()});
  }
}

void MultiSelector::SelectItem(QObject* item) {
  if (!item || IsSelected(item)) {
    return;
  }
  if (mode_ == SelectionMode::Single) {
    SetSelection({item});
    return;
  }
  selected_.push_back(item);
  OnSelectionChanged({{item}, {}});
}

void MultiSelector::UnselectItem(QObject* item) {
  const auto it = std::find(selected_.begin(), selected_.end(), item);
  if (it == selected_.end()) {
    return;
  }
  selected_.erase(it);
  OnSelectionChanged({{}, {item}});
}

void MultiSelector::SetSelection(const std::vector<QObject*>& items) {
  SelectionChangedEventArgs args;
  std::vector<QObject*> next;
  for (QObject* item : items) {
    if (item && std::find(next.begin(), next.end(), item) == next.end()) {
      next.push_back(item);
    }
  }
  if (mode_ == SelectionMode::Single && next.size() > 1) {
    next = {next.back()};
  }
  for (QObject* item : selected_) {
    if (std::find(next.begin(), next.end(), item) == next.end()) {
      args.RemovedItems.push_back(item);
    }
  }
  for (QObject* item : next) {
    if (!IsSelected(item)) {
      args.AddedItems.push_back(item);
    }
  }
  selected_ = std::move(next);
  if (!args.AddedItems.empty() || !args.RemovedItems.empty()) {
    OnSelectionChanged(args);
  }
}

}  // namespace quorb::canvas
