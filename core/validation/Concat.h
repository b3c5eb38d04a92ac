// Concat: builds the checks' message texts from pieces in one allocation.
#pragma once

#include <string>
#include <string_view>

namespace quorb::validation_detail {

// The pieces joined; each piece is anything a std::string_view can be made from. Thread-safe.
template <class... Pieces>
std::string Concat(const Pieces&... pieces) {
  const std::string_view views[] = {std::string_view(pieces)...};
  std::size_t size = 0;
  for (std::string_view view : views) size += view.size();
  std::string text;
  text.reserve(size);
  for (std::string_view view : views) text += view;
  return text;
}

}  // namespace quorb::validation_detail
