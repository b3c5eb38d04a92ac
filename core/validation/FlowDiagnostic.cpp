// Flow diagnostics: names and printing.
#include "core/validation/FlowDiagnostic.h"

namespace quorb {

// Gives a severity its name and prints a diagnostic as text, with the stream operator going
// through the same printing.
std::string_view ToString(DiagnosticSeverity severity) noexcept {
  switch (severity) {
    case DiagnosticSeverity::Error: return "Error";
    case DiagnosticSeverity::Warning: return "Warning";
  }
  // Reached only by a value outside the enumerators, which then reads as an error.
  return "Error";
}

std::string FlowDiagnostic::ToString() const {
  std::string text = "FlowDiagnostic { Severity = ";
  // Qualified because the plain name would find the member function, which takes no argument.
  text += quorb::ToString(Severity);
  text += ", Code = ";
  text += Code;
  text += ", NodeId = ";
  text += NodeId.value_or(std::string());
  text += ", Port = ";
  text += Port.value_or(std::string());
  text += ", Message = ";
  text += Message;
  text += " }";
  return text;
}

std::ostream& operator<<(std::ostream& out, const FlowDiagnostic& diagnostic) { return out << diagnostic.ToString(); }

}  // namespace quorb
