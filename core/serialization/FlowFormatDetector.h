// Tells the two flow-file syntaxes apart by the first significant character.
#pragma once

#include <string_view>

#include "core/serialization/FlowDocument.h"

namespace quorb {

struct FlowFormatDetector {
  // Json when the first character after any byte order marks (U+FEFF), tabs, line feeds, carriage returns and
  // spaces — and no other characters: a form feed or vertical tab stops the scan — is `{`; Yaml otherwise,
  // also for a text that is empty or holds only those characters. Never fails. Thread-safe.
  static FlowFormat Detect(std::string_view text) noexcept;
};

}  // namespace quorb
