// The questions asked before a deletion splits a lifecycle-scope pair or the flow contract.
#pragma once

#include <QString>

#include <cstdint>

namespace quorb::editor {

// Words the question asked before deleting selected scope boundaries; the answer is the dialog's yes or no.
// Immutable; thread-safe.
class ScopeDeleteConfirmViewModel {
public:
  explicit ScopeDeleteConfirmViewModel(std::int32_t count) : count_(count) {}

  // The number of scope pairs the deletion would split.
  std::int32_t Count() const noexcept { return count_; }

  // The singular question for 1, else the plural one with the count in decimal (0 included).
  QString Message() const;

private:
  std::int32_t count_;
};

// The question asked before deleting a flow-contract node. Immutable; thread-safe.
class FlowContractDeleteConfirmViewModel {
public:
  QString Message() const;
};

}  // namespace quorb::editor
