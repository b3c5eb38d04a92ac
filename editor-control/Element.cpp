// Element defaults, capture marks and the point hit test.
#include "editor-control/Element.h"

#include "editor-control/InputEvents.h"
#include "editor-control/RoutedCommand.h"
#include "editor-control/VisualTree.h"

namespace quorb::canvas {

Element::~Element() {
  for (const HandlerEntry& entry : handlers_) {
    // HandlerCount is shared by all elements, so the handlers still registered here are
    // subtracted; the event must therefore outlive the element.
    --entry.event->HandlerCount;
  }
  // A destroyed element must never stay the target of parameter-only command execution.
  if (RoutedCommand::CurrentTarget() == this) {
    RoutedCommand::SetCurrentTarget(nullptr);
  }
}

Element* Element::InputHitTest(Point /*point*/) const { return nullptr; }

std::weak_ptr<const void> Element::Life() const {
  // The element keeps the owning pointer, so the returned weak pointer expires when this member is
  // destroyed, after the derived destructors have run.
  if (!life_) {
    life_ = std::make_shared<const char>('\0');
  }
  return life_;
}

Element::HandlerId Element::AddHandler(const RoutedEvent& event, RoutedEventHandler handler, bool handledEventsToo) {
  const HandlerId id = ++lastHandlerId_;
  handlers_.push_back({id, &event, std::move(handler), handledEventsToo});
  ++event.HandlerCount;
  return id;
}

void Element::RemoveHandler(HandlerId id) {
  // An unknown id matches nothing and leaves the event's count alone.
  std::erase_if(handlers_, [id](const HandlerEntry& entry) {
    if (entry.id != id) {
      return false;
    }
    --entry.event->HandlerCount;
    return true;
  });
}

void Element::RaiseEvent(const RoutedEvent& event, RoutedEventArgs& args) {
  // A source that is already set is kept, so arguments passed on from another element still name
  // their origin.
  if (!args.Source) {
    args.Source = this;
  }
  // With no handler on any element, the walk up the tree is skipped.
  if (event.HandlerCount == 0) {
    return;
  }
  // The parent is asked for only after the handlers of `e` have run, so they must leave `e` alive.
  for (Element* e = this; e; e = event.Strategy == RoutingStrategy::Bubble ? e->VisualParent() : nullptr) {
    if (e->handlers_.empty()) {
      continue;
    }
    // Handlers may add or remove handlers: they run on a snapshot of this element's list.
    std::vector<std::pair<RoutedEventHandler, bool>> matching;
    // A handler removed by an earlier one here still runs this time, and one added here waits for
    // the next raise; parents are copied later and do see such changes.
    for (const HandlerEntry& entry : e->handlers_) {
      if (entry.event == &event) {
        matching.emplace_back(entry.handler, entry.handledEventsToo);
      }
    }
    for (const auto& [handler, handledEventsToo] : matching) {
      if (!args.Handled() || handledEventsToo) {
        handler(e, args);
      }
    }
  }
}

void Element::SetIsOverElement(bool value) {
  if (isOverElement_ != value) {
    isOverElement_ = value;
    OnIsOverElementChanged();
  }
}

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
  // The walk starts at the deepest hit and does not end at `reference`: unless stopped, it goes on
  // through its ancestors to the root.
  for (Element* e = reference->InputHitTest(point); e; e = e->VisualParent()) {
    if (result(e) == HitTestResultBehavior::Stop) {
      return;
    }
  }
}

}  // namespace quorb::canvas
