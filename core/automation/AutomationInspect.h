// The inspection messages of the automation plug-in: declared for the protocol, not sent by this program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/automation/AutomationResponse.h"

namespace quorb::automation {

struct AutomationInspectRequest {
  std::optional<std::int32_t> TargetPid;
  std::optional<std::string> WindowTitle;
  std::int32_t MaxDepth = 8;
  std::int32_t MaxResults = 50;
  std::int32_t SchemaVersion = 0;

  // Thread-safe.
  std::string ToString() const;

  friend bool operator==(const AutomationInspectRequest&, const AutomationInspectRequest&) = default;
};

// One control found by an inspection.
struct ElementSummary {
  std::optional<std::string> AutomationId;
  std::optional<std::string> Name;
  std::string ControlType;
  bool Enabled = false;
  bool Offscreen = false;
  std::optional<bool> Checked;
  std::string Bounds;
  std::int32_t Depth = 0;

  // Thread-safe.
  std::string ToString() const;

  friend bool operator==(const ElementSummary&, const ElementSummary&) = default;
};

struct AutomationInspectResponse {
  AutomationStatus Status = AutomationStatus::Success;
  std::optional<std::string> WindowTitle;
  std::optional<std::vector<ElementSummary>> Elements;
  std::optional<std::string> Error;
  std::int32_t SchemaVersion = 0;

  // Thread-safe.
  std::string ToString() const;

  friend bool operator==(const AutomationInspectResponse&, const AutomationInspectResponse&) = default;
};

}  // namespace quorb::automation
