// Concat: builds the checks' message texts from fragments in one allocation.
#pragma once

#include <string>
#include <string_view>

namespace quorb::validation_detail {

// The fragments joined; each fragment is anything a std::string_view can be made from. Thread-safe.
template <class... Fragments>
std::string Concat(const Fragments&... fragments) {
  const std::string_view views[] = {std::string_view(fragments)...};
  std::size_t size = 0;
  for (std::string_view view : views) size += view.size();
  std::string text;
  text.reserve(size);
  for (std::string_view view : views) text += view;
  return text;
}

}  // namespace quorb::validation_detail
