// ItemListLayout: the item bookkeeping every hand-written layout of the views shares.
#pragma once

#include <QLayout>

#include <cstddef>
#include <memory>
#include <vector>

namespace quorb::views {

// A layout that keeps its items in a list, in the order they were added, and owns them; a subclass places them.
// UI thread only.
class ItemListLayout : public QLayout {
public:
  using QLayout::QLayout;
  ~ItemListLayout() override = default;

  void addItem(QLayoutItem* item) override { items_.emplace_back(item); }
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override {
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)].get() : nullptr;
  }
  QLayoutItem* takeAt(int index) override {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<std::size_t>(index)].release();
    items_.erase(items_.begin() + index);
    return item;
  }

protected:
  const std::vector<std::unique_ptr<QLayoutItem>>& Items() const { return items_; }

private:
  std::vector<std::unique_ptr<QLayoutItem>> items_;
};

}  // namespace quorb::views
