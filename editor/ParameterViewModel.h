// ParameterViewModel: one parameter row of the inspector, masking secrets.
#pragma once

#include "mvvm/ObservableObject.h"

#include <QString>

#include <optional>

namespace quorb::editor {

// The editor makes one row per visible parameter of a node, in the node type's order, and finds a row again by
// Name when the value changes. Notifies "Value" and then "DisplayValue". UI thread only.
class ParameterViewModel final : public ObservableObject {
  Q_OBJECT

public:
  ParameterViewModel(QString name, QString label, std::optional<QString> value, bool isSecret);

  const QString& Name() const noexcept { return name_; }
  const QString& Label() const noexcept { return label_; }
  bool IsSecret() const noexcept { return isSecret_; }
  const std::optional<QString>& Value() const noexcept { return value_; }

  // Stores the value; announces Value and DisplayValue when it changed. UI thread only.
  void SetValue(std::optional<QString> value);

  // Six bullets for a secret with a non-empty value (whatever its length), else the non-empty value, else "—".
  // UI thread only.
  QString DisplayValue() const;

private:
  QString name_;
  QString label_;
  std::optional<QString> value_;
  bool isSecret_;
};

}  // namespace quorb::editor
