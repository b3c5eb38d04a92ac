// The error of a type id that has no registered factory.
#pragma once

#include "core/common/Error.h"

#include <string>
#include <utility>

namespace quorb {

class UnknownNodeTypeException : public Error {
public:
  // "No node is registered for typeId '<type id>'." Thread-safe.
  explicit UnknownNodeTypeException(std::string typeId)
      : Error("No node is registered for typeId '" + typeId + "'."), typeId_(std::move(typeId)) {}

  const std::string& TypeId() const noexcept { return typeId_; }

private:
  std::string typeId_;
};

}  // namespace quorb
