// The map-backed variable source.
#include "core/dataflow/VariableSource.h"

namespace quorb {

// The local static is built once, even when threads race to the first call.
const std::shared_ptr<const DictionaryVariableSource>& DictionaryVariableSource::Empty() {
  static const auto instance = std::make_shared<const DictionaryVariableSource>(Map{});
  return instance;
}

std::optional<std::string> DictionaryVariableSource::TryGet(std::string_view name) const {
  // The transparent comparator searches by view without building a string.
  auto it = variables_.find(name);
  if (it == variables_.end()) return std::nullopt;
  return it->second;
}

}  // namespace quorb
