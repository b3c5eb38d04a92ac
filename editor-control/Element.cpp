// Element defaults, capture marks and the point hit test.
#include "editor-control/Element.h"

#include "editor-control/RoutedCommand.h"
#include "editor-control/VisualTree.h"

namespace quorb::canvas {

Element::~Element() {
  // A destroyed element must never stay the target of parameter-only command execution.
  if (RoutedCommand::CurrentTarget() == this) {
    RoutedCommand::SetCurrentTarget(nullptr);
  }
}

Element* Element::InputHitTest(Point /*point*/) const { return nullptr; }

void PropagateMouseCapturedWithin(Element* element, bool value) {
  for (Element* e = element; e; e = e->VisualParent()) {
    if (auto* host = dynamic_cast<MouseCaptureWithinHost*>(e)) {
      host->SetIsMouseCaptureWithin(value);
    }
  }
}

void VisualTreeHelper::HitTest(const Element* reference,
                               const std::function<HitTestResultBehavior(Element*)>& result, Point point) {
  if (!reference) {
    return;
  }
  for (Element* e = reference->InputHitTest(point); e; e = e->VisualParent()) {
    if (result(e) == HitTestResultBehavior::Stop) {
      return;
    }
  }
}

}  // namespace quorb::canvas
