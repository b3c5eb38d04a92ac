// Rubber-band selection and the line-crossing query.
#include "editor-control/SelectionHelper.h"

#include "editor-control/EditorGestures.h"
#include "editor-control/ItemContainer.h"
#include "editor-control/MeshlyEditor.h"

#include <QGraphicsScene>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <chrono>
#include <cmath>
#include <stdexcept>

namespace quorb::canvas {

// Runs a rubber-band selection over an editor's containers and finds the elements a shape crosses.
// Start records the selected containers, the type and the start point; Update resizes the area and
// may preview it; End previews and applies, while Abort discards. Previews combine the remembered
// selection with the current area, so they can be recomputed as the pointer moves. The crossing
// query is independent of that state and takes its shape from the caller.
QPainterPath LineGeometry(Point a, Point b) {
  QPainterPath line;
  line.moveTo(a.X, a.Y);
  line.lineTo(b.X, b.Y);
  QPainterPathStroker stroker;
  stroker.setWidth(1);
  return stroker.createStroke(line);
}

SelectionHelper::SelectionHelper(MeshlyEditor& editor, Clock clock) : editor_(editor), clock_(std::move(clock)) {
  if (!clock_) {
    clock_ = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  }
}

SelectionType SelectionHelper::GetSelectionType(const MouseButtonEventArgs& args) {
  const SelectionGestures& gestures = EditorGestures::Instance().Editor.Selection;
  const Element* source = args.Source;
  // The order decides when a press matches several gestures: the first match wins.
  if (gestures.Append->Matches(source, args)) return SelectionType::Append;
  if (gestures.Invert->Matches(source, args)) return SelectionType::Invert;
  if (gestures.Remove->Matches(source, args)) return SelectionType::Remove;
  return SelectionType::Replace;
}

void SelectionHelper::Start(Point location, SelectionType type) {
  if (editor_.IsSelecting()) {
    return;
  }
  type_ = type;
  initialSelection_.clear();
  for (QGraphicsItem* item : editor_.SelectedContainers()) {
    if (auto* container = dynamic_cast<ItemContainer*>(item)) {
      initialSelection_.emplace(container, container);
    }
  }
  // Read once here, so a change of the setting during a drag takes effect at the next Start.
  realtime_ = editor_.EnableRealtimeSelection();
  start_ = location;
  // Emptied before selecting begins, so an End without any Update does not reuse the previous
  // drag's rectangle.
  editor_.SetSelectedArea(Rect::Empty());
  editor_.SetIsSelecting(true);
}

void SelectionHelper::Update(Point location) {
  // Taking minimums and absolute differences keeps the size non-negative in every drag direction:
  // from (10, 50) to (4, 80) gives X 4, Y 50, width 6, height 30.
  editor_.SetSelectedArea({std::min(start_.X, location.X), std::min(start_.Y, location.Y),
                           std::abs(location.X - start_.X), std::abs(location.Y - start_.Y)});
  if (realtime_ && CanPreviewRealtimeSelection()) {
    PreviewSelection(editor_.SelectedArea());
  }
}

void SelectionHelper::End() {
  if (!editor_.IsSelecting()) {
    return;
  }
  // With realtime selection off this is the drag's only preview, and with throttling the last
  // Update may have been skipped. It must come before the apply, which works from the previewed
  // state.
  PreviewSelection(editor_.SelectedArea());
  editor_.ApplyPreviewingSelection();
  editor_.SetIsSelecting(false);
}

void SelectionHelper::Abort() {
  if (!editor_.IsSelecting()) {
    return;
  }
  editor_.ClearPreviewingSelection();
  editor_.SetIsSelecting(false);
}

bool SelectionHelper::CanPreviewRealtimeSelection() {
  if (!editor_.ShouldThrottleRealtimeSelection()) {
    return true;
  }
  const std::int64_t now = clock_();
  // With a limit of 50 and a last preview at 1000, a call at 1030 is refused and one at 1050
  // passes. The flag lets the very first preview through whatever the clock reads. A refused call
  // leaves the stored time alone, so steady movement cannot postpone previews forever.
  if (lastPreviewSet_ && static_cast<double>(now - lastPreview_) < editor_.RealtimeSelectionThrottleMilliseconds()) {
    return false;
  }
  lastPreview_ = now;
  lastPreviewSet_ = true;
  return true;
}

void SelectionHelper::PreviewSelection(const Rect& area) {
  const int type = static_cast<int>(type_);
  // Checked before the loop, so a bad type throws even with no containers and leaves no preview
  // half updated.
  if (type < 0 || type > 3) {
    throw std::logic_error("SelectionType");
  }
  // A click without movement leaves the area empty at the origin: nothing is in it.
  const bool noArea = area.X == 0 && area.Y == 0 && area.Width <= 0 && area.Height <= 0;
  // Each container's final preview is worked out first and set once, so an unchanged container costs no
  // repaint.
  for (QGraphicsItem* item : editor_.ItemContainers()) {
    auto* container = dynamic_cast<ItemContainer*>(item);
    if (!container) {
      continue;
    }
    const bool inArea = !noArea && container->IsSelectableInArea(area, false);
    const bool initial = type_ != SelectionType::Replace && WasInitiallySelected(*container);
    std::optional<bool> value;
    switch (type_) {
      case SelectionType::Replace:
        value = inArea;
        break;
      case SelectionType::Remove:
        // A container that was not selected at the start keeps its present preview outside the
        // area. One that was selected turns false while covered and true again once the rectangle
        // shrinks away from it.
        value = container->IsPreviewingSelection();
        if (initial) value = true;
        if (inArea) value = false;
        break;
      case SelectionType::Append:
        value = initial || inArea;
        break;
      case SelectionType::Invert:
        // A selected container inside the area gives true != true, so false; an unselected one
        // inside gives true. Outside the area the initial state stands.
        value = initial != inArea;
        break;
    }
    container->SetIsPreviewingSelection(value);
  }
}

bool SelectionHelper::WasInitiallySelected(const ItemContainer& container) const {
  const auto it = initialSelection_.find(&container);
  return it != initialSelection_.end() && it->second.Is(&container);
}

std::vector<Element*> SelectionHelper::GetIntersectingElements(const QGraphicsItem& root, const QPainterPath& geometry,
                                                               const std::set<std::type_index>& types) {
  std::vector<Element*> found;
  const QGraphicsScene* scene = root.scene();
  if (!scene || types.empty()) {
    return found;
  }
  // The scene query needs scene coordinates, hence the mapping from root's own. It covers the
  // whole scene, so items outside root's subtree are dropped in the loop.
  for (QGraphicsItem* item : scene->items(root.mapToScene(geometry), Qt::IntersectsItemShape, Qt::DescendingOrder)) {
    if (item != &root && !root.isAncestorOf(item)) {
      continue;
    }
    auto* element = dynamic_cast<Element*>(item);
    if (element && item->isVisible() && element->IsHitTestVisible() &&
        types.count(std::type_index(typeid(*element))) > 0) {
      found.push_back(element);
    }
  }
  return found;
}

}  // namespace quorb::canvas
