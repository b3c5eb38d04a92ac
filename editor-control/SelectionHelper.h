// One rubber-band selection: the selection rectangle, the throttled live preview on the item containers and
// the final apply; and the geometry query that finds the elements a line crosses.
#pragma once

#include "editor-control/Geometry.h"
#include "editor-control/MouseEventArgs.h"
#include "editor-control/WeakElement.h"

#include <cstdint>
#include <functional>
#include <set>
#include <typeindex>
#include <unordered_map>
#include <vector>

class QGraphicsItem;
class QPainterPath;

namespace quorb::canvas {

class ItemContainer;
class MeshlyEditor;

// The segment from a to b as an area one unit wide, so that shapes can be tested against it. Thread-safe.
QPainterPath LineGeometry(Point a, Point b);

enum class SelectionType { Replace = 0, Remove = 1, Append = 2, Invert = 3 };

class SelectionHelper {
public:
  // Milliseconds of a monotonic clock.
  using Clock = std::function<std::int64_t()>;

  // `clock` defaults to the steady clock. UI thread only.
  explicit SelectionHelper(MeshlyEditor& editor, Clock clock = {});

  // The type a press asks for, from the editor's selection gestures: Append, Invert, Remove, else Replace.
  // UI thread only.
  static SelectionType GetSelectionType(const MouseButtonEventArgs& args);

  // Begins at a graph point (ignored while the editor is already selecting): remembers the selected
  // containers, clears SelectedArea and sets IsSelecting. UI thread only.
  void Start(Point location, SelectionType type);
  // Spans SelectedArea from the start to `location` and, with realtime selection, previews it (at most once
  // per RealtimeSelectionThrottleMilliseconds on large graphs). UI thread only.
  void Update(Point location);
  // Previews the final area whatever the throttle says, applies it and clears IsSelecting. UI thread only.
  void End();
  // Discards the preview and clears IsSelecting; the selection stays as it was. UI thread only.
  void Abort();

  // Throws std::logic_error with the message "SelectionType" for a type outside the enumeration.
  // UI thread only.
  void PreviewSelection(const Rect& area);

  // The elements under `root` (or `root` itself) whose shape `geometry` (in root's coordinates) crosses, that
  // are hit-test visible and whose exact type is one of `types`, topmost first. UI thread only.
  static std::vector<Element*> GetIntersectingElements(const QGraphicsItem& root, const QPainterPath& geometry,
                                                       const std::set<std::type_index>& types);

private:
  bool CanPreviewRealtimeSelection();
  bool WasInitiallySelected(const ItemContainer& container) const;

  MeshlyEditor& editor_;
  Clock clock_;
  // The containers selected at the start, by address; an entry counts only while its container lives, so a
  // container made later at a freed address is not taken for one of them.
  std::unordered_map<const ItemContainer*, WeakElement<ItemContainer>> initialSelection_;
  std::int64_t lastPreview_ = 0;
  bool lastPreviewSet_ = false;
  SelectionType type_ = SelectionType::Replace;
  bool realtime_ = false;
  Point start_;
};

}  // namespace quorb::canvas
