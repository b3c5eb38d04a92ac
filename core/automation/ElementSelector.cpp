// Printed form and hash of a resolved selector.
#include "core/automation/ElementSelector.h"

#include "core/abstractions/HashCombine.h"
#include "core/automation/RecordText.h"

namespace quorb::automation {

// Unset fields keep their place with nothing after the equals sign: with only Name set to OK, the
// text starts "ElementSelector { AutomationId = , Name = OK, Index = , " and ends "IsEmpty = False
// }".
std::string ElementSelector::ToString() const {
  return detail::RecordPrinter("ElementSelector")
      .Member("AutomationId", AutomationId)
      .Member("Name", Name)
      .Member("Index", Index)
      .Member("Enabled", Enabled)
      .Member("Checked", Checked)
      .Member("Visible", Visible)
      .Member("IsEmpty", IsEmpty())
      .Finish();
}

}  // namespace quorb::automation

std::size_t std::hash<quorb::automation::ElementSelector>::operator()(
    const quorb::automation::ElementSelector& selector) const noexcept {
  std::size_t seed = 0;
  // Mixes in the six fields that the defaulted equality compares, so equal selectors hash alike;
  // IsEmpty follows from two of them and adds nothing.
  quorb::HashCombine(seed, selector.AutomationId);
  quorb::HashCombine(seed, selector.Name);
  quorb::HashCombine(seed, selector.Index);
  quorb::HashCombine(seed, selector.Enabled);
  quorb::HashCombine(seed, selector.Checked);
  quorb::HashCombine(seed, selector.Visible);
  return seed;
}
