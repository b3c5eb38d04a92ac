// The source text of one flow tab: edits, loads, applies, read-only state and the status line.
#include "app/shell/FlowCodeViewModel.h"

#include <utility>

namespace quorb {

// Keeps an edited text beside a baseline and derives the modified state by comparing the two.
// Edits come in through SetText and go out on the edit stream; Load uses the same setter with
// loading_ raised, so the stream stays quiet. MarkApplied moves only the baseline, up to the
// current text.
FlowCodeViewModel::FlowCodeViewModel(FlowFormat format) : format_(format) {}

FlowCodeViewModel::~FlowCodeViewModel() { Dispose(); }

void FlowCodeViewModel::SetText(const QString& text) {
  SetProperty(text_, text, "Text");
  Announce("IsModified");
  if (!loading_) textEdited_.Publish(Unit{});
}

void FlowCodeViewModel::SetBaseline(const QString& baseline) {
  if (SetProperty(baseline_, baseline, "Baseline")) Announce("IsModified");
}

void FlowCodeViewModel::SetIsReadOnly(bool readOnly) {
  SetProperty(isReadOnly_, readOnly, "IsReadOnly");
  Announce("StatusText");
}

void FlowCodeViewModel::SetError(std::optional<QString> error) {
  SetProperty(error_, std::move(error), "Error");
  Announce("HasError");
}

QString FlowCodeViewModel::FormatLabel() const {
  return format_ == FlowFormat::Json ? QStringLiteral("JSON") : QStringLiteral("YAML");
}

QString FlowCodeViewModel::StatusText() const {
  return FormatLabel() + (isReadOnly_ ? QStringLiteral(" · read-only while the flow is running")
                                      : QStringLiteral(" · canonical (formatting and comments are normalized on apply)"));
}

void FlowCodeViewModel::Load(const QString& text) {
  // The destructor lowers the flag, so an exception on the way out cannot leave loading_ set and
  // silence later edits.
  struct LoadScope {
    bool& flag;
    explicit LoadScope(bool& f) : flag(f) { flag = true; }
    ~LoadScope() { flag = false; }
  } scope(loading_);
  SetText(text);
  // Until this runs, IsModified compares the new text with the previous baseline.
  SetBaseline(text);
  SetError(std::nullopt);
}

void FlowCodeViewModel::MarkApplied() {
  SetBaseline(text_);
  SetError(std::nullopt);
}

void FlowCodeViewModel::Dispose() { textEdited_.Dispose(); }

}  // namespace quorb
