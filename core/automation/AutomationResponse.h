// The automation plug-in's reply, as the runners hand it back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/automation/TextMap.h"

namespace quorb::automation {

// Outcome of a run; travels as its number. A number other than 0 and 1 may be read and is not Success.
enum class AutomationStatus : std::int32_t { Success = 0, Failed = 1 };

// "Success", "Failed", or the number for any other value. Thread-safe.
std::string StatusText(AutomationStatus status);

// One executed step; nothing in this program looks inside it.
struct AutomationStepTrace {
  std::int32_t Line = 0;
  std::string Verb;
  bool Ok = false;
  std::optional<std::string> Detail;

  // Thread-safe.
  std::string ToString() const;

  friend bool operator==(const AutomationStepTrace&, const AutomationStepTrace&) = default;
};

// An immutable record; members in this order, with these defaults.
struct AutomationResponse {
  AutomationStatus Status = AutomationStatus::Success;
  // A short text about a successful run.
  std::optional<std::string> Summary;
  // The failure text.
  std::optional<std::string> Error;
  // The script line of the failing step.
  std::optional<std::int32_t> FailedLine;
  std::optional<std::vector<AutomationStepTrace>> Steps;
  // Named text values the plug-in reports back.
  std::optional<TextMap> Values;
  // The protocol version; only 2 is accepted.
  std::int32_t SchemaVersion = 0;

  // "AutomationResponse { Status = …, …, SchemaVersion = … }". Thread-safe.
  std::string ToString() const;

  friend bool operator==(const AutomationResponse&, const AutomationResponse&) = default;
};

}  // namespace quorb::automation
