// Parsing Delay durations.
#include "core/execution/DurationParser.h"

#include "core/common/NumberText.h"
#include "core/common/UnicodeText.h"

#include <cctype>
#include <cmath>
#include <cstdint>

namespace quorb {

namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

bool DurationParser::TryParse(std::string_view text, Duration& duration) {
  duration = Duration::zero();
  text = Trim(text);
  if (text.empty()) return false;

  double factor = 1000.0;
  if (text.size() >= 2 && Lower(text[text.size() - 2]) == 'm' && Lower(text.back()) == 's') {
    factor = 1.0;
    text.remove_suffix(2);
  } else {
    switch (Lower(text.back())) {
      case 's': factor = 1000.0; text.remove_suffix(1); break;
      case 'm': factor = 60000.0; text.remove_suffix(1); break;
      case 'h': factor = 3600000.0; text.remove_suffix(1); break;
      default: break;
    }
  }

  // The reader also takes "NaN" and "Infinity"; the finiteness test refuses them.
  const std::optional<double> number = ParseDoubleInvariant(text);
  if (!number || !std::isfinite(*number) || !(*number > 0)) return false;
  const double milliseconds = *number * factor;
  if (!std::isfinite(milliseconds) || milliseconds > kMaxMilliseconds) return false;
  // At most 2147483647 ms, so the tick count fits easily; the cast cuts off fractions of a tick.
  duration = Duration(static_cast<std::int64_t>(milliseconds * 10000.0));
  return true;
}

}  // namespace quorb
