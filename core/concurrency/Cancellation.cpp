// Cancellation helpers and the linked stop source.
#include "core/concurrency/Cancellation.h"

#include <utility>

namespace quorb {

void ThrowIfStopRequested(const std::stop_token& token) {
  if (token.stop_requested()) throw OperationCanceledError();
}

LinkedStopSource::LinkedStopSource() = default;

LinkedStopSource::LinkedStopSource(const std::stop_token& parent) { LinkTo(parent); }

LinkedStopSource::LinkedStopSource(std::span<const std::stop_token> parents) {
  links_.reserve(parents.size());
  for (const auto& parent : parents) LinkTo(parent);
}

LinkedStopSource::~LinkedStopSource() { Dispose(); }

LinkedStopSource::LinkedStopSource(LinkedStopSource&& other) noexcept
    : source_(std::move(other.source_)), links_(std::move(other.links_)) {
  // The moved-from object keeps a fresh, unlinked source so that it stays usable.
  other.source_ = std::stop_source();
}

LinkedStopSource& LinkedStopSource::operator=(LinkedStopSource&& other) noexcept {
  if (this != &other) {
    Dispose();
    source_ = std::move(other.source_);
    links_ = std::move(other.links_);
    other.source_ = std::stop_source();
  }
  return *this;
}

void LinkedStopSource::Dispose() noexcept {
  // Destroying a callback waits for it when it runs on another thread; the link only touches the shared
  // stop state, so nothing here can deadlock with it.
  links_.clear();
}

void LinkedStopSource::LinkTo(const std::stop_token& parent) {
  // A token that can never stop needs no link.
  if (!parent.stop_possible()) return;
  links_.push_back(std::make_unique<Link>(parent, Forward{source_}));
}

}  // namespace quorb
