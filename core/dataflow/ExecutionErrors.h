// The errors a run can end with: refusals while the scheduler is built and failures while it runs.
#pragma once

#include "core/common/Error.h"

#include <cstdint>
#include <string>

namespace quorb {

// The dependencies of the graph (connections and template references) form a cycle.
class GraphCycleException : public Error {
public:
  static constexpr const char* kMessage = "The graph contains a cycle and cannot be executed.";
  GraphCycleException() : Error(kMessage) {}
};

// An option or a graph that cannot run, found while the scheduler is built or by the loop checks.
class InvalidGraphException : public Error {
public:
  using Error::Error;
};

// The run launched more activations than its step cap allows.
class StepCapExceededException : public Error {
public:
  explicit StepCapExceededException(std::int32_t cap);
  std::int32_t Cap() const noexcept { return cap_; }

private:
  std::int32_t cap_;
};

// The values given for the flow's inputs do not fit its contract.
class FlowInvocationException : public Error {
public:
  using Error::Error;
};

// A parameter template that cannot be resolved; `Reference` is the reference text it is about.
class TemplateResolutionException : public Error {
public:
  TemplateResolutionException(const std::string& message, std::string reference)
      : Error(message), reference_(std::move(reference)) {}
  const std::string& Reference() const noexcept { return reference_; }

private:
  std::string reference_;
};

}  // namespace quorb
