// FlowCodeViewModel: the source text of one flow tab in source mode, its baseline, status line and last error.
//
// Owned by its flow document and used on the UI thread only; holds no lock. The source view binds it (through
// the views' adapter) and the shell loads, applies and reverts it.
#pragma once

#include "core/serialization/FlowDocument.h"
#include "mvvm/Observable.h"
#include "mvvm/ObservableObject.h"
#include "mvvm/Unit.h"

#include <QString>

#include <optional>

namespace quorb {

// Announces "Text", "Baseline", "IsModified", "IsReadOnly", "StatusText", "Error" and "HasError".
class FlowCodeViewModel final : public ObservableObject {
public:
  // Empty text and baseline, no error, editable. UI thread only.
  explicit FlowCodeViewModel(FlowFormat format);
  ~FlowCodeViewModel() override;

  FlowFormat Format() const noexcept { return format_; }

  // The text being edited. UI thread only.
  const QString& Text() const noexcept { return text_; }
  // Stores the text, announces "IsModified", and (unless a load is under way) publishes on TextEdited — on
  // every call, also when the text did not change. UI thread only.
  void SetText(const QString& text);

  // The text as last loaded or applied. UI thread only.
  const QString& Baseline() const noexcept { return baseline_; }
  // Text differs from Baseline. UI thread only.
  bool IsModified() const noexcept { return text_ != baseline_; }

  // The tab's run is active: editing is blocked. UI thread only.
  bool IsReadOnly() const noexcept { return isReadOnly_; }
  void SetIsReadOnly(bool readOnly);

  // The last apply or render error. UI thread only.
  const std::optional<QString>& Error() const noexcept { return error_; }
  void SetError(std::optional<QString> error);
  bool HasError() const noexcept { return error_.has_value() && !error_->isEmpty(); }

  // "JSON" or "YAML". UI thread only.
  QString FormatLabel() const;
  // The label and what the view's state means for the text. UI thread only.
  QString StatusText() const;

  // One event per edit of Text by anyone but Load; completes with Dispose. UI thread only.
  EventSubject<Unit>& TextEdited() noexcept { return textEdited_; }

  // Text and baseline become `text` and the error is cleared, without an edit event. UI thread only.
  void Load(const QString& text);
  // The baseline becomes the text and the error is cleared. UI thread only.
  void MarkApplied();

  // Completes the edit stream. Idempotent. UI thread only.
  void Dispose();

private:
  void SetBaseline(const QString& baseline);

  FlowFormat format_;
  QString text_;
  QString baseline_;
  bool isReadOnly_ = false;
  std::optional<QString> error_;
  bool loading_ = false;
  EventSubject<Unit> textEdited_;
};

}  // namespace quorb
