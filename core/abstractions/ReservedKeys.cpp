// The reserved metadata keys.
#include "core/abstractions/ReservedKeys.h"

namespace quorb {

bool ReservedKeys::IsReserved(std::string_view key) noexcept {
  // The first four must match whole, so "parts2" is not reserved, while a bare "loop:" with no id
  // is.
  return key == kMessageId || key == kSequence || key == kParts || key == kMergePartial ||
         key.starts_with(kLoopPrefix) || key.starts_with(kScopePrefix);
}

std::string ReservedKeys::LoopKey(std::string_view loopNodeId) {
  // An empty id yields just the prefix, which IsReserved still accepts.
  std::string key(kLoopPrefix);
  key += loopNodeId;
  return key;
}

std::string ReservedKeys::ScopeKey(std::string_view scopeId) {
  std::string key(kScopePrefix);
  key += scopeId;
  return key;
}

}  // namespace quorb
