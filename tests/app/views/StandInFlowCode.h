// A stand-in for a flow tab's source text with the members and notifications the source view binds: Text
// announces only a changed value, IsReadOnly announces StatusText, Error announces HasError.
#pragma once

#include "app/views/IFlowCodeViewModel.h"

namespace quorb::views::testing {

class StandInFlowCode final : public ObservableObject, public IFlowCodeViewModel {
public:
  explicit StandInFlowCode(FlowFormat format, QString text = {}) : format_(format), text_(std::move(text)) {}

  FlowFormat Format() const override { return format_; }
  QString Text() const override { return text_; }
  void SetText(const QString& text) override {
    ++setTextCalls;
    SetProperty(text_, text, "Text");
  }
  bool IsReadOnly() const override { return readOnly_; }
  void SetIsReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    Announce("IsReadOnly");
    Announce("StatusText");
  }
  QString StatusText() const override {
    return QStringLiteral("%1 · %2").arg(format_ == FlowFormat::Json ? "JSON" : "YAML",
                                         readOnly_ ? "read-only" : "canonical");
  }
  QString Error() const override { return error_; }
  void SetError(const QString& error) {
    error_ = error;
    Announce("Error");
    Announce("HasError");
  }
  // Stands in for an error that is kept while no longer current.
  void SetHasError(bool hasError) {
    hasError_ = hasError;
    Announce("HasError");
  }
  bool HasError() const override { return hasError_ && !error_.isEmpty(); }
  ObservableObject& Notifier() override { return *this; }

  // Announces "Text" again without a change.
  void AnnounceText() { Announce("Text"); }

  int setTextCalls = 0;

private:
  FlowFormat format_;
  QString text_;
  bool readOnly_ = false;
  QString error_;
  bool hasError_ = true;
};

}  // namespace quorb::views::testing
