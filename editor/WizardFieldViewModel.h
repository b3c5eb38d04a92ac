// WizardFieldViewModel: one parameter of a node in the node wizard, and the field kinds that edit a single value.
#pragma once

// The meta-object compiler reads only the classes below; the engine's headers use language features it
// does not parse.
#ifndef Q_MOC_RUN
#include "core/abstractions/ParameterDescriptor.h"
#include "mvvm/Command.h"
#include "mvvm/Observable.h"
#include "mvvm/ObservableObject.h"
#endif

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorb::editor {

// Asks the user for a file; the chosen file's path, or none.
using FileRequest = std::function<std::optional<QString>()>;

// One parameter of the node being added or edited. The value stays the text the node will store; typed
// fields (numbers, flags, sliders, port counts, declaration lists) offer a typed view of that text and write
// it back as text. Announces "Value" then "IsValid" on every change of the value, "IsVisible" and
// "IsReadOnly" on theirs, and the typed members named by each kind.
//
// Owned by the wizard that made it; lives and is used on the UI thread only.
class WizardFieldViewModel : public ObservableObject {
  Q_OBJECT

public:
  using Text = std::optional<QString>;

  ~WizardFieldViewModel() override;

  // The parameter's name, its label (the name when the label is blank), its help text (none without one)
  // and whether it must have a value. UI thread only.
  const QString& Name() const noexcept { return name_; }
  const QString& Label() const noexcept { return label_; }
  const std::optional<QString>& Description() const noexcept { return description_; }
  bool Required() const noexcept { return parameter_.Required; }
  const ParameterDescriptor& Parameter() const noexcept { return parameter_; }

  // The parameter's text, or none. Setting a different value announces "Value", then "IsValid", then what
  // the kind derives from it. UI thread only.
  const Text& Value() const noexcept { return value_; }
  void SetValue(Text value);

  // Shown in the wizard; the wizard hides parameters by their rules. Announces "IsVisible". UI thread only.
  bool IsVisible() const noexcept { return isVisible_; }
  void SetIsVisible(bool visible) { SetProperty(isVisible_, visible, "IsVisible"); }

  // Not editable by the user. Announces "IsReadOnly". UI thread only.
  bool IsReadOnly() const noexcept { return isReadOnly_; }
  void SetIsReadOnly(bool readOnly) { SetProperty(isReadOnly_, readOnly, "IsReadOnly"); }

  // Whether the value is acceptable: by default, an optional parameter always is, a required one when it has
  // a non-empty value (blanks count). Kinds refine it. UI thread only.
  virtual bool IsValid() const;

protected:
  WizardFieldViewModel(ParameterDescriptor parameter, Text value);

  // Runs after every change of the value, once "Value" and "IsValid" are out. UI thread only.
  virtual void OnValueChanged() {}

  // Whether a value is present and not empty.
  bool HasText() const noexcept { return value_.has_value() && !value_->isEmpty(); }

private:
  ParameterDescriptor parameter_;
  QString name_;
  QString label_;
  std::optional<QString> description_;
  Text value_;
  bool isVisible_ = true;
  bool isReadOnly_ = false;
};

// A single line of text.
class TextFieldViewModel final : public WizardFieldViewModel {
  Q_OBJECT
public:
  TextFieldViewModel(ParameterDescriptor parameter, Text value);
};

// Text of several lines.
class MultilineFieldViewModel final : public WizardFieldViewModel {
  Q_OBJECT
public:
  MultilineFieldViewModel(ParameterDescriptor parameter, Text value);
};

// A secret, shown masked.
class SecretFieldViewModel final : public WizardFieldViewModel {
  Q_OBJECT
public:
  SecretFieldViewModel(ParameterDescriptor parameter, Text value);
};

// A whole number of 0 or more, at most 2147483647, or a text holding a template reference, which the run
// resolves. Empty is acceptable only when the parameter is optional.
class NumberFieldViewModel final : public WizardFieldViewModel {
  Q_OBJECT
public:
  NumberFieldViewModel(ParameterDescriptor parameter, Text value);
  bool IsValid() const override;
};

// A yes/no value stored as "true" or "false"; always valid.
class BoolFieldViewModel final : public WizardFieldViewModel {
  Q_OBJECT
public:
  BoolFieldViewModel(ParameterDescriptor parameter, Text value);

  // True when the value is "true" in any letter case. Setting it stores "true" or "false"; "Flag" is
  // announced on every change of the value. UI thread only.
  bool Flag() const;
  void SetFlag(bool flag);

  bool IsValid() const override { return true; }

protected:
  void OnValueChanged() override { Announce("Flag"); }
};

// One of a fixed list; valid only with a value that is one of them (exactly).
class ChoiceFieldViewModel final : public WizardFieldViewModel {
  Q_OBJECT
public:
  ChoiceFieldViewModel(ParameterDescriptor parameter, Text value);
  const QStringList& Choices() const noexcept { return choices_; }
  bool IsValid() const override;

private:
  QStringList choices_;
};

// A path, typed or chosen with a file picker.
class PathFieldViewModel final : public WizardFieldViewModel {
  Q_OBJECT
public:
  PathFieldViewModel(ParameterDescriptor parameter, Text value, FileRequest request);

  // Asks for a file and takes its path; keeps the value when none is chosen (or nothing can ask). UI thread only.
  Command<Unit>& Browse() noexcept { return browse_; }

private:
  FileRequest request_;
  Command<Unit> browse_;
};

// A number between Min and Max (both included) in steps of Step, kept as text in the invariant form, or a text
// holding a template reference, kept as it is until the user moves the slider.
class SliderFieldViewModel final : public WizardFieldViewModel {
  Q_OBJECT
public:
  SliderFieldViewModel(ParameterDescriptor parameter, Text value);

  // The bounds and step: the parameter's, else 0, 1.0 and 0.1. UI thread only.
  double Min() const noexcept { return min_; }
  double Max() const noexcept { return max_; }
  double Step() const noexcept { return step_; }

  // The value read as a number, Min when it does not read (a template reference included). Setting it writes the number's shortest text;
  // "Number" is announced on every change of the value. UI thread only.
  double Number() const;
  void SetNumber(double number);

  bool IsValid() const override;

protected:
  void OnValueChanged() override { Announce("Number"); }

private:
  double min_;
  double max_;
  double step_;
};

// The number of numbered input ports ("in1" … "inN"), at least two, kept as digits. Always valid.
class PortListFieldViewModel final : public WizardFieldViewModel {
  Q_OBJECT
public:
  // `connected` are the node's input ports that have a connection.
  PortListFieldViewModel(ParameterDescriptor parameter, Text value, std::vector<std::string> connected);

  // The count read from a text: a whole number above 1, else 2. Thread-safe.
  static int ReadCount(const Text& text);

  // The count; setting it stores at least 2. UI thread only.
  int Count() const { return ReadCount(Value()); }
  void SetCount(int count);

  // "in1" … "in<Count>", made afresh. UI thread only.
  QStringList Rows() const;

  // Above two ports, and nothing connected to the highest one. Announced with "Count" and "Rows" on every
  // change of the value. UI thread only.
  bool CanRemove() const noexcept { return canRemove_.Get(); }

  // One port more; one port less while CanRemove. UI thread only.
  Command<Unit>& Add() noexcept { return add_; }
  Command<Unit>& Remove() noexcept { return remove_; }

  bool IsValid() const override { return true; }

protected:
  void OnValueChanged() override;

private:
  bool ComputeCanRemove() const;

  std::set<QString> connected_;
  ObservableValue<bool> canRemove_{false};
  Command<Unit> add_;
  Command<Unit> remove_;
};

}  // namespace quorb::editor
