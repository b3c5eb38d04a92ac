// The record of one armed Delay-node timer.
#pragma once

#include "core/abstractions/Message.h"
#include "core/common/DateTimeOffset.h"
#include "core/concurrency/Cancellation.h"
#include "core/dataflow/Correlation.h"
#include "core/execution/RunIds.h"

#include <memory>
#include <string>

namespace quorb {

// A record; members in this order. Wakeup compares by identity.
struct ArmedTimer {
  TimerId Id;
  std::string NodeId;
  // The correlation of the activation that armed it.
  Correlation Ac;
  // The port the delayed message leaves by.
  std::string OutputPort;
  // When it is due.
  DateTimeOffset Deadline;
  // The message to emit and its correlation.
  Message Msg;
  Correlation Mc;
  // Cancels the clock wait.
  std::shared_ptr<LinkedStopSource> Wakeup;

  friend bool operator==(const ArmedTimer& a, const ArmedTimer& b) {
    return a.Id == b.Id && a.NodeId == b.NodeId && a.Ac == b.Ac && a.OutputPort == b.OutputPort &&
           a.Deadline == b.Deadline && a.Msg == b.Msg && a.Mc == b.Mc && a.Wakeup == b.Wakeup;
  }
};

}  // namespace quorb
