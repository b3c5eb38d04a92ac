// Template reference checks over the hand-written reference scanner.
#include "core/automation/ScriptTemplate.h"

#include "core/automation/ScriptPatterns.h"

namespace quorb::automation {

// Checks script text in two passes and returns the first fault as a message. The first pass judges
// the name in each reference the scanner matched, skipping escaped ones; the second looks for an
// opening that no later brace can close. Both only read the text.
TemplateCheck ScriptTemplate::ValidateSyntax(std::string_view text) {
  for (const ReferenceMatch& match : FindReferences(text)) {
    if (match.Escaped || IsNamePattern(match.Name)) continue;
    return TemplateCheck{false, "invalid template '" + std::string(text.substr(match.Offset, match.Length)) +
                                    "' \xE2\x80\x94 a reference must be ${name} (letter/underscore then "
                                    "letters/digits/underscore)"};
  }
  if (HasUnclosedReference(text)) return TemplateCheck{false, "unclosed '${' in template"};
  return TemplateCheck{};
}

bool ScriptTemplate::HasUnclosedReference(std::string_view text) noexcept {
  const std::size_t lastBrace = text.rfind('}');
  for (std::size_t p = text.find("${"); p != std::string_view::npos; p = text.find("${", p + 2)) {
    if (p > 0 && text[p - 1] == '\\') continue;
    // One search for the last brace serves every opening: in "a} ${b" it sits at 1, before 3 + 2,
    // so nothing closes the reference.
    if (lastBrace == std::string_view::npos || lastBrace < p + 2) return true;
  }
  return false;
}

}  // namespace quorb::automation
