// Messages of the run errors that carry values.
#include "core/dataflow/ExecutionErrors.h"

namespace quorb {

StepCapExceededException::StepCapExceededException(std::int32_t cap)
    : Error("Step cap " + std::to_string(cap) + " exceeded \xE2\x80\x94 possible runaway loop."), cap_(cap) {}

}  // namespace quorb
