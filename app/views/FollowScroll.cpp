// FollowScroll: the queued scroll to the end and the reading of the user's scrolling.
#include "app/views/FollowScroll.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QMetaObject>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>
#include <memory>
#include <vector>

namespace quorb::views {
namespace {

// What one attachment remembers between scroll events: the offset and extent seen last, and whether it is
// still attached (queued scrolls check it).
struct FollowState {
  std::function<bool()> readFollow;
  std::function<void(bool)> writeFollow;
  int lastOffset = 0;
  int lastMaximum = 0;
  bool attached = true;
};

// The scroll bar's maximum is the extent less the viewport, so "offset + viewport >= extent - 2" reads
// "offset >= maximum - 2". A range change alone (rows arriving, rows trimmed) moves the extent: it never
// turns following off, but it may leave the view at the end, which turns it on.
void OnScrollChanged(FollowState& state, const QScrollBar& bar) {
  const int offset = bar.value();
  const int maximum = bar.maximum();
  const bool extentChanged = maximum != state.lastMaximum;
  const bool wentUp = offset < state.lastOffset;
  // A shrinking range clamps the offset right after announcing itself; remember the clamped offset so that
  // the clamp does not read as the user scrolling up.
  state.lastOffset = std::clamp(offset, bar.minimum(), maximum);
  state.lastMaximum = maximum;
  if (wentUp && !extentChanged) {
    state.writeFollow(false);
  } else if (offset >= maximum - FollowScroll::kEndTolerance) {
    state.writeFollow(true);
  }
}

void ScrollToEnd(QAbstractItemView& list, QAbstractItemModel& items) {
  const int count = items.rowCount();
  if (count > 0) list.scrollTo(items.index(count - 1, 0), QAbstractItemView::EnsureVisible);
}

}  // namespace

Disposable FollowScroll::Attach(QAbstractItemView& list, QAbstractItemModel& items, std::function<bool()> readFollow,
                                std::function<void(bool)> writeFollow) {
  list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  QScrollBar* bar = list.verticalScrollBar();
  auto state = std::make_shared<FollowState>();
  state->readFollow = std::move(readFollow);
  state->writeFollow = std::move(writeFollow);
  state->lastOffset = bar->value();
  state->lastMaximum = bar->maximum();

  QPointer<QAbstractItemView> listRef(&list);
  QPointer<QAbstractItemModel> itemsRef(&items);
  auto onItemsChanged = [state, listRef, itemsRef] {
    if (!state->readFollow()) return;
    // Queued behind the change: the list lays its rows out first, so the end is where the new rows are.
    QMetaObject::invokeMethod(
        listRef.data(),
        [state, listRef, itemsRef] {
          if (state->attached && listRef && itemsRef) ScrollToEnd(*listRef, *itemsRef);
        },
        Qt::QueuedConnection);
  };

  std::vector<QMetaObject::Connection> connections;
  connections.push_back(QObject::connect(&items, &QAbstractItemModel::rowsInserted, &list, onItemsChanged));
  connections.push_back(QObject::connect(&items, &QAbstractItemModel::rowsRemoved, &list, onItemsChanged));
  connections.push_back(QObject::connect(&items, &QAbstractItemModel::modelReset, &list, onItemsChanged));
  connections.push_back(QObject::connect(&items, &QAbstractItemModel::layoutChanged, &list, onItemsChanged));
  const QPointer<QScrollBar> barRef(bar);
  auto onScroll = [state, barRef] {
    if (barRef) OnScrollChanged(*state, *barRef);
  };
  connections.push_back(QObject::connect(bar, &QScrollBar::valueChanged, &list, onScroll));
  connections.push_back(QObject::connect(bar, &QScrollBar::rangeChanged, &list, onScroll));

  // A list attached while following starts at its newest row, as if its rows had just arrived.
  onItemsChanged();

  return Disposable([state, connections = std::move(connections)] {
    state->attached = false;
    for (const QMetaObject::Connection& connection : connections) QObject::disconnect(connection);
  });
}

}  // namespace quorb::views
