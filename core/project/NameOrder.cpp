// Case-insensitive ordinal name order over the C library's Unicode case table.
#include "core/project/NameOrder.h"

#include "core/common/Ordinal.h"
#include "core/common/UnicodeText.h"

#include <locale.h>
#include <wctype.h>

#include <string>

namespace quorb {
namespace {

// The language-neutral UTF-8 locale gives the Unicode simple case mapping; without it, ASCII only.
locale_t CaseLocale() {
  static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

std::string Upper(std::string_view text) {
  std::string upper;
  upper.reserve(text.size());
  const locale_t locale = CaseLocale();
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Sequence sequence = DecodeUtf8(text, i);
    if (!sequence.valid) {
      // Invalid bytes keep their own place in the order.
      upper.append(text.substr(i, sequence.length));
    } else {
      char32_t c = sequence.codePoint;
      if (locale != static_cast<locale_t>(nullptr)) {
        c = static_cast<char32_t>(::towupper_l(static_cast<wint_t>(c), locale));
      } else if (c >= U'a' && c <= U'z') {
        c = c - U'a' + U'A';
      }
      AppendUtf8(upper, c);
    }
    i += sequence.length;
  }
  return upper;
}

}  // namespace

int CompareOrdinalIgnoreCase(std::string_view a, std::string_view b) { return OrdinalCompare(Upper(a), Upper(b)); }

}  // namespace quorb
