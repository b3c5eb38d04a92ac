// FollowScroll: keeps a list scrolled to its newest row while following, and follows the user's scrolling.
#pragma once

#include "mvvm/Disposable.h"

#include <functional>

class QAbstractItemModel;
class QAbstractItemView;

namespace quorb::views {

// Follow-the-newest-row scrolling for the run panel and the output windows.
//
// While `readFollow` answers true, attaching and every later change of `items` queue (never runs inline) a scroll that brings the
// last row into view. The list's vertical scrolling is watched: an offset that goes up while the content's
// extent stays the same is the user scrolling up, and `writeFollow(false)` is called; a view within 2 px of
// the end calls `writeFollow(true)`. The list scrolls by pixels so that 2 px mean 2 px.
//
// Both the list and `items` must outlive the returned handle or be destroyed after it is dropped; a scroll
// queued before the handle was dropped does nothing afterwards. UI thread only.
class FollowScroll {
public:
  // Attaches following to `list` over `items`; dropping the handle removes every handler. UI thread only.
  [[nodiscard]] static Disposable Attach(QAbstractItemView& list, QAbstractItemModel& items,
                                         std::function<bool()> readFollow, std::function<void(bool)> writeFollow);

  // How close to the end, in pixels, still counts as at the end.
  static constexpr int kEndTolerance = 2;
};

}  // namespace quorb::views
