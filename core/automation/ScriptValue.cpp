// Printed form of a script value.
#include "core/automation/ScriptValue.h"

#include "core/automation/RecordText.h"

namespace quorb::automation {

std::string ScriptValue::ToString() const {
  return detail::RecordPrinter("ScriptValue").Member("Raw", Raw).Member("HasVars", HasVars()).Finish();
}

}  // namespace quorb::automation
