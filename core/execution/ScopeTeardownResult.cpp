// The message of a failed scope teardown.
#include "core/execution/ScopeTeardownResult.h"

namespace quorb {

std::string ScopeTeardownResult::FailureMessage() const {
  try {
    std::rethrow_exception(Failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace quorb
