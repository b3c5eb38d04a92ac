// The deletion questions' texts.
#include "editor/DeletePrompts.h"

namespace quorb::editor {

// The text is built from the stored count on each call. Only exactly 1 gets the singular wording,
// so 0 reads "This deletes 0 scope pairs."
QString ScopeDeleteConfirmViewModel::Message() const {
  if (count_ == 1) return QStringLiteral("This is a scope pair. Delete both process.start and process.kill?");
  return QStringLiteral("This deletes ") + QString::number(count_) +
         QStringLiteral(" scope pairs. Delete both boundaries of each?");
}

QString FlowContractDeleteConfirmViewModel::Message() const {
  return QStringLiteral("Flow Input and Flow Result form one contract pair. Delete both?");
}

}  // namespace quorb::editor
