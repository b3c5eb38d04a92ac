// One line of a run's log as the run panel shows it.
#pragma once

#include <optional>
#include <string>

namespace quorb {

// A record; members in this order.
struct RunLogRow {
  // "info", "warn" or "error".
  std::string Level;
  // The node the row is about; none for scope and graph rows.
  std::optional<std::string> NodeId;
  std::string Message;
  friend bool operator==(const RunLogRow&, const RunLogRow&) = default;
};

}  // namespace quorb
