// The multi-selection base of the editor and the connections host: an ordered selection of items.
#pragma once

#include <vector>

class QObject;

namespace quorb::canvas {

// What one change of the selection added and removed, in order.
struct SelectionChangedEventArgs {
  std::vector<QObject*> AddedItems;
  std::vector<QObject*> RemovedItems;
};

enum class SelectionMode { Single, Multiple };

class MultiSelector {
public:
  MultiSelector() = default;
  MultiSelector(const MultiSelector&) = delete;
  MultiSelector& operator=(const MultiSelector&) = delete;
  virtual ~MultiSelector() = default;

  // The selected items in the order they were selected. UI thread only.
  const std::vector<QObject*>& Selection() const { return selected_; }

  // True when more than one item is selected. UI thread only.
  bool HasManyItemsSelected() const { return selected_.size() > 1; }

  bool IsSelected(const QObject* item) const;

  // Multiple by default. Switching to Single keeps only the first selected item. UI thread only.
  SelectionMode GetSelectionMode() const { return mode_; }
  void SetSelectionMode(SelectionMode mode);

  // Each call that changes the selection calls OnSelectionChanged once; a call that changes nothing does not.
  // In Single mode selecting an item replaces the selection, and SetSelection keeps the last item it names.
  // UI thread only.
  void SelectItem(QObject* item);
  void UnselectItem(QObject* item);
  void SetSelection(const std::vector<QObject*>& items);
  void ClearSelection() { SetSelection({}); }

protected:
  // Called after every change of the selection; the base does nothing. UI thread only.
  virtual void OnSelectionChanged(const SelectionChangedEventArgs& /*args*/) {}

private:
  std::vector<QObject*> selected_;
  SelectionMode mode_ = SelectionMode::Multiple;
};

}  // namespace quorb::canvas
