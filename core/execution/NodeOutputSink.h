// The live-output sink of one activation: lines become output events, bounded per stream and by the run budget.
#pragma once

#include "core/abstractions/INodeOutput.h"
#include "core/execution/ExecutionEvent.h"
#include "core/execution/OutputBudget.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

// Each line written becomes one NodeOutputReceived event posted through the run's emit callback. A stream that
// reaches its cap publishes the truncation marker once and nothing more; a line the run budget refuses is
// dropped and the backlog marker is published once per activation, after which later lines are tried again.
// Markers are forced past the budget so that the user always learns what was dropped.
//
// Writes are serialized by the sink's lock, and the emit callback is called under it so that one activation's
// events are posted in the order of its writes: the callback must only post to the run's event queue (never
// block, never call back into the sink). The budget's lock is taken inside the sink's lock.
class NodeOutputSink final : public INodeOutput {
public:
  using EmitCallback = std::function<void(ExecutionEvent)>;

  static constexpr std::int64_t kDefaultStreamCap = 10485760;  // 10 MiB per stream, line ends included
  static constexpr std::string_view kTruncatedMarker = "\xE2\x80\xA6[quorb: live output truncated]";
  static constexpr std::string_view kBacklogMarker =
      "\xE2\x80\xA6[quorb: live output dropped \xE2\x80\x94 consumer backlog]";

  // `budget` may be null (no run budget). Thread-safe.
  // A `held` sink keeps its events (budget already reserved) until Release, so that its owner can post events
  // that must come first. Thread-safe.
  NodeOutputSink(std::string nodeId, std::int32_t activation, EmitCallback emit, std::shared_ptr<OutputBudget> budget,
                 std::int64_t streamCap = kDefaultStreamCap, bool held = false);

  // One line of `stream`; dropped after Close or once the stream was truncated. An error of the emit callback
  // propagates (its reservation given back). A stream outside StdOut/StdErr throws std::out_of_range.
  // Thread-safe.
  void Write(OutputStream stream, std::string_view text) override;

  // Ends the sink: every later write is ignored. Thread-safe.
  void Close();
  // Posts the held events in order and stops holding. Thread-safe.
  void Release();
  // Ends the sink and returns the events it still holds (none when it was released), for the owner to post in
  // their place. Thread-safe.
  std::vector<ExecutionEvent> CloseTakingHeld();

  // Builds and posts one event for `text`; with a budget, reserves for it first (forced or not) and returns
  // false when an unforced reservation is refused. Write calls it under the sink's lock, so that one
  // activation's events keep the order of its writes. Thread-safe.
  bool Publish(OutputStream stream, std::string_view text, bool force);

  // The node and activation copied into every event. Thread-safe.
  const std::string& NodeId() const noexcept { return nodeId_; }
  std::int32_t Activation() const noexcept { return activation_; }

private:
  // Emits `event`, or keeps it while the sink is held. Under the sink's lock.
  void Post(ExecutionEvent event);

  struct StreamState {
    std::int64_t bytesWritten = 0;
    bool truncated = false;
  };

  const std::string nodeId_;
  const std::int32_t activation_;
  const EmitCallback emit_;
  const std::shared_ptr<OutputBudget> budget_;
  const std::int64_t streamCap_;

  std::mutex mutex_;
  std::array<StreamState, 2> streams_{};
  bool backlogMarked_ = false;
  bool closed_ = false;
  bool held_ = false;
  std::vector<ExecutionEvent> heldEvents_;
};

}  // namespace quorb
