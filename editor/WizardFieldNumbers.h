// WizardFieldNumbers: how wizard fields read numbers the user typed and write numbers into parameter text.
#pragma once

#include <QString>

#include <optional>

namespace quorb::editor {

// Reads a whole 32-bit signed integer: blanks around it and one leading sign allowed, nothing else (no group
// separators, no decimals). None when the text is not such a number or leaves the 32-bit range. Thread-safe.
std::optional<int> ParseWizardInteger(const QString& text);

// Reads a finite floating-point number: blanks around it, a leading sign, a decimal point and an exponent
// allowed, no group separators. The invariant form ("0.5") is tried first, then the current locale's
// ("0,5" under a comma-decimal locale), so what a flow file holds reads the same everywhere while users may
// type their own form. Thread-safe.
std::optional<double> ParseWizardNumber(const QString& text);

// Whether the text holds a parameter template reference ("{{var.timeout}}"). The engine resolves references
// before a node reads its parameters, so a typed field takes such a text as it stands. Thread-safe.
bool HoldsTemplateReference(const QString& text);

// The shortest text that reads back as `value`, in the invariant form ("0.5", never "0,5"): parameter
// values are stored in flow files, which must run the same under every locale. Thread-safe.
QString FormatWizardNumber(double value);

}  // namespace quorb::editor
