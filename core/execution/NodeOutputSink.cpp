// The activation's live-output sink.
#include "core/execution/NodeOutputSink.h"

#include <limits>
#include <stdexcept>

namespace quorb {

namespace {

// Turns the lines a node writes into output events, under a lock that keeps them in write order.
// Write checks the stream's cap, Publish reserves room in the run budget if there is one, and Post
// either emits the event or keeps it while the sink is held. Release emits the kept events,
// whereas CloseTakingHeld hands them to the owner.
std::size_t StreamIndex(OutputStream stream) {
  const auto index = static_cast<std::int32_t>(stream);
  if (index < 0 || index > 1) throw std::out_of_range("Unknown output stream " + std::to_string(index) + ".");
  return static_cast<std::size_t>(index);
}

// Line texts are bounded by the per-stream cap long before this; the clamp only keeps the cast defined.
std::int32_t ByteCount(std::string_view text) {
  constexpr std::size_t kMax = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(text.size() < kMax ? text.size() : kMax);
}

}  // namespace

NodeOutputSink::NodeOutputSink(std::string nodeId, std::int32_t activation, EmitCallback emit,
                               std::shared_ptr<OutputBudget> budget, std::int64_t streamCap, bool held)
    : nodeId_(std::move(nodeId)),
      activation_(activation),
      emit_(std::move(emit)),
      budget_(std::move(budget)),
      streamCap_(streamCap),
      held_(held) {}

void NodeOutputSink::Write(OutputStream stream, std::string_view text) {
  const std::size_t index = StreamIndex(stream);
  std::lock_guard lock(mutex_);
  StreamState& state = streams_[index];
  if (closed_ || state.truncated) return;
  // The extra byte is the line end. With a cap of 10, "hello" costs 6; "abc" then costs 4 and just
  // fits, while a second "hello" would make 12 and truncates the stream.
  const std::int64_t cost = static_cast<std::int64_t>(text.size()) + 1;
  if (state.bytesWritten + cost > streamCap_) {
    // Set before publishing, so the marker is not attempted again even if the callback throws.
    state.truncated = true;
    Publish(stream, kTruncatedMarker, true);
    return;
  }
  if (Publish(stream, text, false)) {
    // Only accepted lines count; one the budget refuses uses up nothing of the cap.
    state.bytesWritten += cost;
    return;
  }
  // One flag serves both streams, so a refusal on either uses up the activation's single marker.
  if (!backlogMarked_) {
    backlogMarked_ = true;
    Publish(stream, kBacklogMarker, true);
  }
}

void NodeOutputSink::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

void NodeOutputSink::Release() {
  std::lock_guard lock(mutex_);
  if (!held_) return;
  // The lock is held until the last event is emitted, so a concurrent Write waits and its line
  // follows the held ones.
  held_ = false;
  std::vector<ExecutionEvent> events = std::move(heldEvents_);
  heldEvents_.clear();
  for (ExecutionEvent& event : events) emit_(std::move(event));
}

std::vector<ExecutionEvent> NodeOutputSink::CloseTakingHeld() {
  std::lock_guard lock(mutex_);
  // Unlike Close, which leaves held events for a later Release, this empties the sink, and a later
  // Release does nothing.
  closed_ = true;
  held_ = false;
  std::vector<ExecutionEvent> events = std::move(heldEvents_);
  heldEvents_.clear();
  return events;
}

bool NodeOutputSink::Publish(OutputStream stream, std::string_view text, bool force) {
  NodeOutputReceived event{nodeId_, activation_, stream, std::string(text)};
  if (!budget_) {
    Post(std::move(event));
    return true;
  }
  // A line longer than the budget's byte count can never fit; the clamp keeps it refused rather than wrapped.
  const std::int32_t bytes = ByteCount(text);
  if (force) {
    budget_->ForceReserve(bytes);
  } else if (!budget_->TryReserve(bytes)) {
    return false;
  }
  // An event that could not be posted must not keep its share of the budget.
  try {
    Post(std::move(event));
  } catch (...) {
    budget_->Release(bytes);
    throw;
  }
  return true;
}

void NodeOutputSink::Post(ExecutionEvent event) {
  if (held_) {
    heldEvents_.push_back(std::move(event));
  } else {
    emit_(std::move(event));
  }
}

}  // namespace quorb
