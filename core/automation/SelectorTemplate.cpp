// Computed members, printed form and hash of a selector template.
#include "core/automation/SelectorTemplate.h"

#include "core/abstractions/HashCombine.h"
#include "core/automation/RecordText.h"

namespace quorb::automation {

// Derives the variable test, the printed form and the hash of a selector from its seven optional
// fields. Each function names those fields by hand, so a field added to the struct must be added
// in all three places, while the defaulted equality picks it up by itself.
bool SelectorTemplate::HasVars() const noexcept {
  for (const auto* field : {&Scalar, &Id, &Name, &Index, &Enabled, &Checked, &Visible}) {
    // The presence test comes first because dereferencing an empty optional is undefined.
    if (*field && (*field)->HasVars()) return true;
  }
  return false;
}

std::string SelectorTemplate::ToString() const {
  return detail::RecordPrinter("SelectorTemplate")
      .Member("Scalar", Scalar)
      .Member("Id", Id)
      .Member("Name", Name)
      .Member("Index", Index)
      .Member("Enabled", Enabled)
      .Member("Checked", Checked)
      .Member("Visible", Visible)
      .Member("IsScalar", IsScalar())
      .Member("HasVars", HasVars())
      .Finish();
}

}  // namespace quorb::automation

std::size_t std::hash<quorb::automation::SelectorTemplate>::operator()(
    const quorb::automation::SelectorTemplate& selector) const noexcept {
  // Folds in the same fields that equality compares, so equal selectors get equal hashes.
  std::size_t seed = 0;
  for (const auto* field : {&selector.Scalar, &selector.Id, &selector.Name, &selector.Index, &selector.Enabled,
                            &selector.Checked, &selector.Visible}) {
    quorb::HashCombine(seed, *field);
  }
  return seed;
}
