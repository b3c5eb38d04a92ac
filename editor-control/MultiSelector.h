// The multi-selection base of the editor and the connections host: an ordered selection of items with a hash
// index and batch updates.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

class QObject;

namespace quorb::canvas {

// What one change of the selection added and removed, in order.
struct SelectionChangedEventArgs {
  std::vector<QObject*> AddedItems;
  std::vector<QObject*> RemovedItems;
};

enum class SelectionMode { Single, Multiple };

// Selecting, deselecting and membership tests cost O(1) each, so a change costs what it changes. Between
// BeginUpdate and the matching EndUpdate every change is gathered and OnSelectionChanged is called once, with
// the net effect (an item selected and deselected again in one batch is in neither list).
class MultiSelector {
public:
  MultiSelector() = default;
  MultiSelector(const MultiSelector&) = delete;
  MultiSelector& operator=(const MultiSelector&) = delete;
  virtual ~MultiSelector() = default;

  // The selected items in the order they were selected. UI thread only.
  const std::vector<QObject*>& Selection() const;
  std::size_t SelectedCount() const { return index_.size(); }

  // True when more than one item is selected. UI thread only.
  bool HasManyItemsSelected() const { return index_.size() > 1; }

  bool IsSelected(const QObject* item) const { return !index_.empty() && index_.count(item) > 0; }

  // Multiple by default. Switching to Single keeps only the first selected item. UI thread only.
  SelectionMode GetSelectionMode() const { return mode_; }
  void SetSelectionMode(SelectionMode mode);

  // Each call that changes the selection calls OnSelectionChanged once (once per batch inside a batch); a
  // call that changes nothing does not. In Single mode selecting an item replaces the selection, and
  // SetSelection keeps the last item it names. UI thread only.
  void SelectItem(QObject* item);
  void UnselectItem(QObject* item);
  void SetSelection(const std::vector<QObject*>& items);
  void ClearSelection();

  // Opens and closes a batch; batches nest, the outermost end reports. UI thread only.
  void BeginUpdate() { ++updateDepth_; }
  void EndUpdate();

  // A batch for the rest of a scope.
  class [[nodiscard]] BatchUpdate {
  public:
    explicit BatchUpdate(MultiSelector& selector) : selector_(selector) { selector_.BeginUpdate(); }
    BatchUpdate(const BatchUpdate&) = delete;
    BatchUpdate& operator=(const BatchUpdate&) = delete;
    ~BatchUpdate() { selector_.EndUpdate(); }

  private:
    MultiSelector& selector_;
  };

protected:
  // Called after every change of the selection; the base does nothing. UI thread only.
  virtual void OnSelectionChanged(const SelectionChangedEventArgs& /*args*/) {}

private:
  void Add(QObject* item);
  void Remove(QObject* item);
  void RemoveAll();
  void Compact() const;

  // Selection order with holes (nullptr) where items were removed; index_ maps each item to its slot.
  mutable std::vector<QObject*> slots_;
  mutable std::unordered_map<const QObject*, std::size_t> index_;
  mutable std::size_t holes_ = 0;
  SelectionMode mode_ = SelectionMode::Multiple;

  int updateDepth_ = 0;
  // Net change of the open batch per item: +1 selected, −1 deselected, 0 back as it was.
  std::unordered_map<const QObject*, int> pending_;
  std::vector<QObject*> pendingAdded_, pendingRemoved_;
};

}  // namespace quorb::canvas
