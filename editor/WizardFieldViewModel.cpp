// WizardFieldViewModel: the field base and the single-value kinds (text, number, flag, choice, path, slider,
// port count).
#include "editor/WizardFieldViewModel.h"

#include "editor/WizardFieldNumbers.h"

#include <algorithm>

namespace quorb::editor {

namespace {

// Keeps each wizard parameter as optional text and lets the field kinds derive numbers, flags,
// choices or port rows from it on demand. Constructors settle the starting text, some from the
// parameter's default or a fixed fallback, without announcing anything. Later edits go through
// SetValue, which stores the text, announces it and then calls OnValueChanged so that a kind can
// announce what it derives. Typed setters format their argument and take the same path, so the
// text remains the single source of truth.
QString ToQ(const std::string& text) { return QString::fromStdString(text); }

// The given value, else the parameter's default.
WizardFieldViewModel::Text OrDefault(WizardFieldViewModel::Text value, const ParameterDescriptor& parameter) {
  // Only an absent value falls back to the default; a present but empty text is kept as the user's
  // own.
  if (value) return value;
  if (parameter.Default) return ToQ(*parameter.Default);
  return std::nullopt;
}

}  // namespace

// ---- base ----

WizardFieldViewModel::WizardFieldViewModel(ParameterDescriptor parameter, Text value)
    : parameter_(std::move(parameter)), name_(ToQ(parameter_.Name)), value_(std::move(value)) {
  // A label of nothing but blanks counts as missing, though a usable label is kept untrimmed.
  const bool blankLabel = !parameter_.Label || QString::fromStdString(*parameter_.Label).trimmed().isEmpty();
  label_ = blankLabel ? name_ : ToQ(*parameter_.Label);
  if (parameter_.Description) description_ = ToQ(*parameter_.Description);
}

WizardFieldViewModel::~WizardFieldViewModel() = default;

void WizardFieldViewModel::SetValue(Text value) {
  // Setting an equal text ends here, so a listener that writes the same value back does not start
  // another round of announcements.
  if (value == value_) return;
  value_ = std::move(value);
  Announce("Value");
  Announce("IsValid");
  // Runs last because overrides read the value already stored, and their announcements must follow
  // "Value" and "IsValid".
  OnValueChanged();
}

bool WizardFieldViewModel::IsValid() const { return !Required() || HasText(); }

TextFieldViewModel::TextFieldViewModel(ParameterDescriptor parameter, Text value)
    : WizardFieldViewModel(std::move(parameter), std::move(value)) {}

MultilineFieldViewModel::MultilineFieldViewModel(ParameterDescriptor parameter, Text value)
    : WizardFieldViewModel(std::move(parameter), std::move(value)) {}

SecretFieldViewModel::SecretFieldViewModel(ParameterDescriptor parameter, Text value)
    : WizardFieldViewModel(std::move(parameter), std::move(value)) {}

// ---- number ----

NumberFieldViewModel::NumberFieldViewModel(ParameterDescriptor parameter, Text value)
    : WizardFieldViewModel(parameter, OrDefault(std::move(value), parameter)) {}

// Emptiness is judged first, so an optional field may be blank. A template reference is accepted
// before parsing because its number is not known yet. Otherwise "0" passes, while "-1" and "2.5"
// fail.
bool NumberFieldViewModel::IsValid() const {
  if (!HasText()) return !Required();
  if (HoldsTemplateReference(*Value())) return true;
  const std::optional<int> number = ParseWizardInteger(*Value());
  return number && *number >= 0;
}

// ---- flag ----

namespace {

WizardFieldViewModel::Text FlagInitial(WizardFieldViewModel::Text value, const ParameterDescriptor& parameter) {
  value = OrDefault(std::move(value), parameter);
  // Without a value or default the field starts as "false". Other text is kept as given, so "yes"
  // stays stored although Flag reads it as false.
  return value ? value : QStringLiteral("false");
}

}  // namespace

BoolFieldViewModel::BoolFieldViewModel(ParameterDescriptor parameter, Text value)
    : WizardFieldViewModel(parameter, FlagInitial(std::move(value), parameter)) {}

bool BoolFieldViewModel::Flag() const {
  return Value() && Value()->compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
}

// The stored text is normalised: setting true over "TRUE" still changes the value to "true" and
// announces it.
void BoolFieldViewModel::SetFlag(bool flag) { SetValue(flag ? QStringLiteral("true") : QStringLiteral("false")); }

// ---- choice ----

ChoiceFieldViewModel::ChoiceFieldViewModel(ParameterDescriptor parameter, Text value)
    : WizardFieldViewModel(parameter, OrDefault(std::move(value), parameter)) {
  // Without a list of choices, choices_ stays empty and IsValid refuses whatever the value is.
  if (Parameter().Choices) {
    for (const std::string& choice : *Parameter().Choices) choices_.append(ToQ(choice));
  }
}

// Required plays no part here: an optional choice with no value is invalid too.
bool ChoiceFieldViewModel::IsValid() const { return Value() && choices_.contains(*Value(), Qt::CaseSensitive); }

// ---- path ----

PathFieldViewModel::PathFieldViewModel(ParameterDescriptor parameter, Text value, FileRequest request)
    : WizardFieldViewModel(std::move(parameter), std::move(value)),
      request_(std::move(request)),
      browse_([this](const Unit&) {
        if (!request_) return;
        // An empty result means nothing was chosen, so the old path stays; passing it on would
        // clear the field.
        if (std::optional<QString> path = request_()) SetValue(std::move(path));
      }) {}

// ---- slider ----

namespace {

WizardFieldViewModel::Text SliderInitial(WizardFieldViewModel::Text value, const ParameterDescriptor& parameter) {
  value = OrDefault(std::move(value), parameter);
  // The fallback is the lower bound as text, so a slider without Min starts at "0".
  return value ? value : FormatWizardNumber(parameter.Min.value_or(0.0));
}

}  // namespace

SliderFieldViewModel::SliderFieldViewModel(ParameterDescriptor parameter, Text value)
    : WizardFieldViewModel(parameter, SliderInitial(std::move(value), parameter)),
      min_(Parameter().Min.value_or(0.0)),
      max_(Parameter().Max.value_or(1.0)),
      step_(Parameter().Step.value_or(0.1)) {}

double SliderFieldViewModel::Number() const {
  if (!Value()) return min_;
  // Unreadable text shows as min_, but the stored text is untouched. A readable number outside the
  // bounds is returned unclamped.
  return ParseWizardNumber(*Value()).value_or(min_);
}

// The number is neither clamped nor snapped to step_; IsValid judges the bounds afterwards.
void SliderFieldViewModel::SetNumber(double number) { SetValue(FormatWizardNumber(number)); }

bool SliderFieldViewModel::IsValid() const {
  if (!Value()) return false;
  if (HoldsTemplateReference(*Value())) return true;
  const std::optional<double> number = ParseWizardNumber(*Value());
  // Only the bounds are checked, so with the default range and step 0.25 is valid although it
  // falls between steps.
  return number && *number >= min_ && *number <= max_;
}

// ---- port count ----

namespace {

WizardFieldViewModel::Text PortCountInitial(WizardFieldViewModel::Text value, const ParameterDescriptor& parameter) {
  // The text is rewritten as the count it reads as: "05" becomes "5", while "1", "abc" or no text
  // becomes "2".
  return QString::number(PortListFieldViewModel::ReadCount(OrDefault(std::move(value), parameter)));
}

}  // namespace

PortListFieldViewModel::PortListFieldViewModel(ParameterDescriptor parameter, Text value,
                                               std::vector<std::string> connected)
    : WizardFieldViewModel(parameter, PortCountInitial(std::move(value), parameter)),
      add_([this](const Unit&) { SetCount(Count() + 1); }),
      remove_([this](const Unit&) {
        // The condition is checked again when the command runs, so the count cannot drop below two
        // or lose a connected last port this way.
        if (CanRemove()) SetCount(Count() - 1);
      }, &canRemove_) {
  for (const std::string& port : connected) connected_.insert(ToQ(port));
  // Must follow the filling of connected_; computed earlier, a connected last port would look
  // removable.
  canRemove_.Set(ComputeCanRemove());
}

int PortListFieldViewModel::ReadCount(const Text& text) {
  if (!text) return 2;
  const std::optional<int> count = ParseWizardInteger(*text);
  return count && *count > 1 ? *count : 2;
}

void PortListFieldViewModel::SetCount(int count) { SetValue(QString::number(std::max(count, 2))); }

QStringList PortListFieldViewModel::Rows() const {
  QStringList rows;
  const int count = Count();
  for (int i = 1; i <= count; ++i) rows.append(QStringLiteral("in") + QString::number(i));
  return rows;
}

bool PortListFieldViewModel::ComputeCanRemove() const {
  const int count = Count();
  // Ports are numbered without gaps, so only the highest can go. With three ports, a connection on
  // "in3" blocks removal, while one on "in2" does not.
  return count > 2 && !connected_.contains(QStringLiteral("in") + QString::number(count));
}

void PortListFieldViewModel::OnValueChanged() {
  // Updated before the announcements, so a listener to "CanRemove" reads the state for the new
  // count.
  canRemove_.Set(ComputeCanRemove());
  Announce("Count");
  Announce("Rows");
  Announce("CanRemove");
}

}  // namespace quorb::editor
