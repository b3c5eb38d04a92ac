// What the deciding nodes share: the condition parameters, their reading and the two-way routing.
#pragma once

#include "core/abstractions/Fwd.h"
#include "core/abstractions/NodeResult.h"
#include "core/abstractions/ParameterDescriptor.h"
#include "core/abstractions/PortDescriptor.h"

#include <optional>
#include <string>
#include <vector>

namespace quorb {

class DecisionSupport {
public:
  DecisionSupport() = delete;

  // A Json port, MaxBurst 1, MinBurst 0, no back edge. Thread-safe.
  static PortDescriptor JsonPort(std::string name, bool required);

  // `operator` (a choice of the condition operators, default "isNotEmpty") and `compareTo` (shown for the
  // comparing operators). Thread-safe.
  static std::vector<ParameterDescriptor> ConditionParameters();

  // The condition of `parameters` (`operator` and `compareTo`, empty when missing) on `value`; nothing for
  // an unknown operator. Thread-safe.
  static std::optional<bool> Evaluate(const ParameterMap& parameters, const std::optional<std::string>& value);

  // "unknown operator '<operator>'." for the operator of `parameters`. Thread-safe.
  static NodeResult UnknownOperator(const ParameterMap& parameters);

  // Success with `payload` on `true` or `false` and an empty message list on the other, which the engine
  // takes as the skipped branch. Thread-safe.
  static NodeResult Route(const Value& payload, bool holds);
};

}  // namespace quorb
