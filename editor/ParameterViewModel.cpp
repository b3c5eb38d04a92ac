// ParameterViewModel: the displayed value.
#include "editor/ParameterViewModel.h"

namespace quorb::editor {

// Keeps one parameter's value and works out its displayed text on each request, so SetValue has to
// announce DisplayValue itself.
ParameterViewModel::ParameterViewModel(QString name, QString label, std::optional<QString> value, bool isSecret)
    : name_(std::move(name)), label_(std::move(label)), value_(std::move(value)), isSecret_(isSecret) {}

void ParameterViewModel::SetValue(std::optional<QString> value) {
  if (SetProperty(value_, std::move(value), "Value")) Announce("DisplayValue");
}

QString ParameterViewModel::DisplayValue() const {
  const bool hasText = value_.has_value() && !value_->isEmpty();
  // An empty secret is not masked but falls through to the dash, so the row still shows whether
  // one is set.
  if (isSecret_ && hasText) return QStringLiteral(u"\u2022\u2022\u2022\u2022\u2022\u2022");
  if (hasText) return *value_;
  return QStringLiteral(u"\u2014");
}

}  // namespace quorb::editor
