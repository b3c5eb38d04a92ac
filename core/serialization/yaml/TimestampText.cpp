// Timestamp text of flow files, shared by both syntaxes.
#include "core/serialization/yaml/TimestampText.h"

namespace quorb {

std::string TimestampText::Format(const DateTimeOffset& time) { return time.ToIso8601(); }

}  // namespace quorb
