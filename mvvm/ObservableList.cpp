// The toolkit side of observable lists: the re-entrancy guard.
#include "mvvm/ObservableList.h"

namespace quorb {

ListModelBase::ChangeScope::ChangeScope(ListModelBase& list) : list_(list) {
  if (list_.changing_) throw InvalidOperationError("The list cannot be changed while it announces a change.");
  list_.changing_ = true;
}

}  // namespace quorb
