// What the last culling pass decided for each item, so that a pass whose outcome cannot differ skips the items.
#pragma once

#include "editor-control/Geometry.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quorb::canvas {

// Remembers, for each index a culling pass visits, the rectangle it tested against the viewport (none when the
// item always counts as inside) and whether the pass left the item shown, or hid it for lying outside. While the
// items report no change (the scene's change count stands) and the pass runs with the same settings, an item
// that was left shown and whose rectangle still meets the new viewport would be left as it is: the pass need not
// read it. One that was hidden and whose rectangle still misses the viewport stays hidden unless its own state
// (selection, previews), which reports no change, now shows it: the pass reads that state and not its place.
// UI thread only.
class CullingMemo {
public:
  // Whether the memo stands for a pass over `count` items after `changes` reported changes with the given
  // settings. UI thread only.
  bool Holds(std::uint64_t changes, int count, bool active, bool simplify) const {
    return valid_ && changes == changes_ && count == static_cast<int>(entries_.size()) && active == active_ &&
           simplify == simplify_;
  }
  // Whether the item at `index` was left shown and still meets `viewport`. UI thread only.
  bool StaysShown(int index, const Rect& viewport) const {
    const Entry& entry = entries_[static_cast<std::size_t>(index)];
    return entry.shown && (entry.always || entry.rect.Intersects(viewport));
  }
  // Whether the item at `index` was hidden for lying outside and its rectangle still misses `viewport`.
  // UI thread only.
  bool StaysOutside(int index, const Rect& viewport) const {
    const Entry& entry = entries_[static_cast<std::size_t>(index)];
    return entry.outside && !entry.rect.Intersects(viewport);
  }
  // Starts a pass over `count` items; a memo that does not hold is forgotten. UI thread only.
  void Begin(bool holds, int count) {
    if (!holds) {
      valid_ = false;
      entries_.assign(static_cast<std::size_t>(count), Entry{});
    }
  }
  // What the pass decided for the item at `index`: left shown, or hidden for its rectangle alone (`outside`);
  // neither for an item that must be read at every pass. UI thread only.
  void Keep(int index, const std::optional<Rect>& rect, bool shown, bool outside = false) {
    Entry& entry = entries_[static_cast<std::size_t>(index)];
    entry.always = !rect;
    if (rect) entry.rect = *rect;
    entry.shown = shown;
    entry.outside = outside && rect;
  }
  // Ends the pass: the memo stands until the count of reported changes moves on. UI thread only.
  void Commit(std::uint64_t changes, bool active, bool simplify) {
    valid_ = true;
    changes_ = changes;
    active_ = active;
    simplify_ = simplify;
  }
  void Forget() { valid_ = false; }

private:
  struct Entry {
    Rect rect;
    bool always = true;
    bool shown = false;
    bool outside = false;
  };
  std::vector<Entry> entries_;
  std::uint64_t changes_ = 0;
  bool active_ = false;
  bool simplify_ = false;
  bool valid_ = false;
};

}  // namespace quorb::canvas
