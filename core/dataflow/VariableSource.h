// Flow variables as templates read them: the lookup contract and its map-backed implementation.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorb {

// Where `{{var.NAME}}` templates read their values.
class IVariableSource {
public:
  virtual ~IVariableSource() = default;

  // The value of variable `name` (case-sensitive), or nothing when it is not defined. Thread-safe.
  virtual std::optional<std::string> TryGet(std::string_view name) const = 0;
};

// Variables from its own copy of a name → text map taken at construction.
class DictionaryVariableSource final : public IVariableSource {
public:
  using Map = std::map<std::string, std::string, std::less<>>;

  explicit DictionaryVariableSource(Map variables) : variables_(std::move(variables)) {}

  // The shared source with no variables. Thread-safe.
  static const std::shared_ptr<const DictionaryVariableSource>& Empty();

  // Ordinal, case-sensitive lookup. Thread-safe.
  std::optional<std::string> TryGet(std::string_view name) const override;

private:
  Map variables_;
};

}  // namespace quorb
