// The run's output budget.
#include "core/execution/OutputBudget.h"

namespace quorb {

// Keeps a count of events and a count of bytes under one mutex, so checking both caps and taking
// the reservation happen as one step. Release must be called once per reservation with the same
// byte count, or the totals drift.
std::shared_ptr<OutputBudget> OutputBudget::CreateDefault() {
  return std::make_shared<OutputBudget>(kDefaultByteCap, kDefaultEventCap);
}

bool OutputBudget::TryReserve(std::int32_t bytes) {
  std::lock_guard lock(mutex_);
  // The event count is widened before adding so the comparison cannot overflow. Landing exactly on
  // a cap still fits.
  if (static_cast<std::int64_t>(eventsReserved_) + 1 > eventCap_ || bytesReserved_ + bytes > byteCap_) return false;
  ++eventsReserved_;
  bytesReserved_ += bytes;
  return true;
}

void OutputBudget::ForceReserve(std::int32_t bytes) {
  std::lock_guard lock(mutex_);
  ++eventsReserved_;
  bytesReserved_ += bytes;
}

void OutputBudget::Release(std::int32_t bytes) {
  std::lock_guard lock(mutex_);
  --eventsReserved_;
  bytesReserved_ -= bytes;
}

std::int64_t OutputBudget::BytesReserved() const {
  std::lock_guard lock(mutex_);
  return bytesReserved_;
}

std::int32_t OutputBudget::EventsReserved() const {
  std::lock_guard lock(mutex_);
  return eventsReserved_;
}

}  // namespace quorb
