// What the source view reads and writes of a flow tab's source text: the members it binds, behind an interface
// so the view does not depend on the shell's types, and an adapter for any view model that has those members.
#pragma once

#include "core/serialization/FlowDocument.h"
#include "mvvm/ObservableObject.h"

#include <QString>

#include <optional>
#include <type_traits>

namespace quorb::views {

// A flow tab's source text as the source view binds it. The notifier announces "Text", "IsReadOnly",
// "StatusText", "Error" and "HasError" by name when they change. UI thread only.
class IFlowCodeViewModel {
public:
  virtual ~IFlowCodeViewModel() = default;

  virtual FlowFormat Format() const = 0;
  virtual QString Text() const = 0;
  virtual void SetText(const QString& text) = 0;
  virtual bool IsReadOnly() const = 0;
  virtual QString StatusText() const = 0;
  // The last error's text; empty when there is none.
  virtual QString Error() const = 0;
  virtual bool HasError() const = 0;
  // Announces the members above by name; the view stops binding when it is destroyed.
  virtual ObservableObject& Notifier() = 0;
};

// Binds any view model that is an ObservableObject and has the members Format(), Text(), SetText(text),
// IsReadOnly(), StatusText(), Error() (a text, or an optional text) and HasError(). It refers to the view model
// without owning it. UI thread only.
template <class ViewModel>
class FlowCodeViewModelAdapter final : public IFlowCodeViewModel {
public:
  explicit FlowCodeViewModelAdapter(ViewModel& viewModel) : viewModel_(viewModel) {}

  FlowFormat Format() const override { return viewModel_.Format(); }
  QString Text() const override { return viewModel_.Text(); }
  void SetText(const QString& text) override { viewModel_.SetText(text); }
  bool IsReadOnly() const override { return viewModel_.IsReadOnly(); }
  QString StatusText() const override { return viewModel_.StatusText(); }
  QString Error() const override {
    const auto error = viewModel_.Error();
    if constexpr (std::is_same_v<std::decay_t<decltype(error)>, std::optional<QString>>) {
      return error.value_or(QString());
    } else {
      return error;
    }
  }
  bool HasError() const override { return viewModel_.HasError(); }
  ObservableObject& Notifier() override { return viewModel_; }

private:
  ViewModel& viewModel_;
};

}  // namespace quorb::views
