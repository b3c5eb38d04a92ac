// The message the ui.automate node has the automation plug-in run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/automation/TextMap.h"

namespace quorb::automation {

// An immutable record; members in this order, with these defaults. Its JSON form is AutomationProtocol's.
struct AutomationRequest {
  // The YAML script exactly as the node received it.
  std::string Script;
  // The process id of the application to drive.
  std::optional<std::int32_t> TargetPid;
  // Time limit of the whole run, milliseconds.
  std::int32_t TimeoutMs = 30000;
  // Pause between simulated key strokes, milliseconds.
  std::int32_t InterKeyDelayMs = 0;
  // Time limit of each wait for an element, milliseconds.
  std::int32_t ElementTimeoutMs = 10000;
  // The values the script's ${name} references are filled from.
  std::optional<TextMap> Vars;
  // The protocol version; the node always sets 2.
  std::int32_t SchemaVersion = 0;

  // "AutomationRequest { Script = …, …, SchemaVersion = … }". Thread-safe.
  std::string ToString() const;

  friend bool operator==(const AutomationRequest&, const AutomationRequest&) = default;
};

}  // namespace quorb::automation
