// Interaction: a typed request a view model raises and a view answers (a dialog, a file picker).
#pragma once

#include "core/common/Error.h"
#include "mvvm/Disposable.h"
#include "mvvm/Unit.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace quorb {

// Raised by Interaction::Handle when no view has registered a handler.
class UnhandledInteractionError : public InvalidOperationError {
public:
  UnhandledInteractionError() : InvalidOperationError("No handler is registered for this interaction.") {}
};

// A request from a view model to whatever view hosts it: one input, one answer (Unit when there is nothing to
// answer). View models never open windows; they raise an interaction and the view that registered a handler
// shows the dialog and returns its answer. The newest registration answers; disposing it hands the role back
// to the one before. UI thread only (handlers show modal dialogs, so they answer before Handle returns).
template <class TIn, class TOut = Unit>
class Interaction {
public:
  using Handler = std::function<TOut(const TIn&)>;

  Interaction() : handlers_(std::make_shared<Handlers>()) {}
  Interaction(const Interaction&) = delete;
  Interaction& operator=(const Interaction&) = delete;

  // Registers `handler` as the one that answers from now on. Dropping the handle unregisters it; the handle
  // may outlive the interaction. UI thread only.
  [[nodiscard]] Disposable RegisterHandler(Handler handler) {
    const std::uint64_t id = ++handlers_->lastId;
    handlers_->entries.push_back({id, std::move(handler)});
    std::weak_ptr<Handlers> weak = handlers_;
    return Disposable([weak, id] {
      if (auto handlers = weak.lock()) {
        std::erase_if(handlers->entries, [id](const Entry& entry) { return entry.id == id; });
      }
    });
  }

  // Asks the newest handler and returns its answer; its errors propagate. Throws UnhandledInteractionError
  // when no handler is registered. UI thread only.
  TOut Handle(const TIn& input) {
    if (handlers_->entries.empty()) throw UnhandledInteractionError();
    // A copy: the handler may unregister itself, or register another, while it answers.
    Handler handler = handlers_->entries.back().handler;
    return handler(input);
  }

  // True while a handler is registered. UI thread only.
  bool HasHandler() const noexcept { return !handlers_->entries.empty(); }

private:
  struct Entry {
    std::uint64_t id;
    Handler handler;
  };
  struct Handlers {
    std::vector<Entry> entries;
    std::uint64_t lastId = 0;
  };
  std::shared_ptr<Handlers> handlers_;
};

}  // namespace quorb
