// The quiescence ledger's operations.
#include "core/execution/QuiescenceLedger.h"

#include "core/common/Error.h"

#include <string>

namespace quorb {

// Tracks outstanding work in seven counters and shifts amounts between them as scheduler events
// arrive. Apart from the resets in StopRetire, changes go through Change, which stores a sum only
// after Add has accepted it, so a failing step leaves its counter alone while earlier steps of the
// same operation stand. IsZero is meaningful only between operations, since a half-applied one can
// show all zeros.
bool QuiescenceLedger::IsZero() const noexcept {
  return inFlight_ == 0 && held_ == 0 && queued_ == 0 && timers_ == 0 && loopInstances_ == 0 && retries_ == 0 &&
         gathers_ == 0;
}

std::int64_t QuiescenceLedger::Add(std::int64_t value, std::int64_t delta) {
  const std::int64_t sum = value + delta;
  if (sum < 0) {
    throw InvalidOperationError("QuiescenceLedger underflow (" + std::to_string(value) + " + " +
                                std::to_string(delta) + " < 0) \xE2\x80\x94 scheduler accounting bug.");
  }
  return sum;
}

// With 5 queued and 3 consumed, queued drops to 2 and one activation is in flight, however many
// messages it took.
void QuiescenceLedger::Launch(std::int64_t consumed) {
  Change(queued_, -consumed);
  Change(inFlight_, 1);
}

// Finishing the only activation with one committed message passes through all zeros before queued
// becomes 1, so nothing may test IsZero in between.
void QuiescenceLedger::Completed(std::int64_t committed, std::int64_t held) {
  Change(inFlight_, -1);
  Change(queued_, committed);
  Change(held_, held);
}

void QuiescenceLedger::Faulted() { Change(inFlight_, -1); }

void QuiescenceLedger::Canceled() { Change(inFlight_, -1); }

void QuiescenceLedger::CommitDrained() {
  Change(held_, -1);
  Change(queued_, 1);
}

void QuiescenceLedger::RetireQueued(std::int64_t n) { Change(queued_, -n); }

void QuiescenceLedger::RetireParked(std::int64_t n) { Change(held_, -n); }

void QuiescenceLedger::RouteErrorCommitted(std::int64_t committed, std::int64_t held) {
  Change(queued_, committed);
  Change(held_, held);
}

void QuiescenceLedger::RouteSeedCommitted(std::int64_t committed, std::int64_t held) {
  Change(queued_, committed);
  Change(held_, held);
}

void QuiescenceLedger::LooperConsumed() { Change(queued_, -1); }

void QuiescenceLedger::LooperCommitted(std::int64_t committed, std::int64_t held) {
  Change(queued_, committed);
  Change(held_, held);
}

void QuiescenceLedger::MergeConsumed() { Change(queued_, -1); }

void QuiescenceLedger::MergeForwarded(std::int64_t committed, std::int64_t held) {
  Change(queued_, committed);
  Change(held_, held);
}

void QuiescenceLedger::OpenLoopInstance() { Change(loopInstances_, 1); }

void QuiescenceLedger::CloseLoopInstance() { Change(loopInstances_, -1); }

void QuiescenceLedger::OpenGather() { Change(gathers_, 1); }

void QuiescenceLedger::CloseGather() { Change(gathers_, -1); }

void QuiescenceLedger::ArmTimer(std::int64_t consumed) {
  Change(queued_, -consumed);
  Change(timers_, 1);
}

void QuiescenceLedger::FireTimer(std::int64_t committed, std::int64_t held) {
  Change(timers_, -1);
  Change(queued_, committed);
  Change(held_, held);
}

void QuiescenceLedger::ScheduleRetry() { Change(retries_, 1); }

// Unlike Launch, this takes nothing from queued: the retry counter itself turns into the running
// activation.
void QuiescenceLedger::FireRetry() {
  Change(retries_, -1);
  Change(inFlight_, 1);
}

// In-flight work is kept because each running body still subtracts one through Completed, Faulted
// or Canceled, which would underflow from 0.
void QuiescenceLedger::StopRetire(std::int64_t retired) {
  Change(queued_, -retired);
  held_ = 0;
  timers_ = 0;
  loopInstances_ = 0;
  retries_ = 0;
  gathers_ = 0;
}

}  // namespace quorb
