// NodeViewModel: one node card on the canvas and the node shown in the inspector.
#pragma once

// The meta-object compiler reads only the class below; the engine's headers use language features it
// does not parse.
#ifndef Q_MOC_RUN
#include "core/common/DateTimeOffset.h"
#include "core/execution/ExecutionEvent.h"
#include "editor/NodeExecutionState.h"
#include "editor/ParameterViewModel.h"
#include "editor/PortRowViewModel.h"
#include "editor/ScopeBadgeViewModel.h"
#include "mvvm/ObservableList.h"
#include "mvvm/ObservableObject.h"
#endif

#include <QPointF>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quorb::editor {

class ConnectorViewModel;
class MenuItemViewModel;

// The editor builds one per node of its flow, fills its connectors, parameter and port rows, badges and menu,
// writes the node's run activity into it at every refresh and calls UpdateElapsed; the canvas writes Location
// and IsSelected back. The node derives its own texts from that state (ElapsedText, StatusTip, the badge
// summary). Every property is announced by name when its value changes, an equal value announcing nothing;
// the computed ones (IsRunning, IsPausedState, StatusTip) are announced by the setters they depend on, and
// likewise only when their value changes.
//
// Owned by the editor (shared with open output windows); lives and is used on the UI thread only.
class NodeViewModel final : public ObservableObject {
  Q_OBJECT

public:
  NodeViewModel(QString id, QString title, double x, double y);
  ~NodeViewModel() override;

  const QString& Id() const noexcept { return id_; }

  const QString& Title() const noexcept { return title_; }
  void SetTitle(QString title) { SetProperty(title_, std::move(title), "Title"); }

  QPointF Location() const noexcept { return location_; }
  void SetLocation(QPointF location) { SetProperty(location_, location, "Location"); }

  bool IsSelected() const noexcept { return isSelected_; }
  void SetIsSelected(bool selected) { SetProperty(isSelected_, selected, "IsSelected"); }

  // One connector per input and per output port, filled by the editor. UI thread only.
  ObservableList<std::shared_ptr<ConnectorViewModel>>& Input() noexcept { return input_; }
  ObservableList<std::shared_ptr<ConnectorViewModel>>& Output() noexcept { return output_; }
  // The inspector's rows: parameters in the node type's order, ports inputs first. UI thread only.
  ObservableList<std::shared_ptr<ParameterViewModel>>& Parameters() noexcept { return parameters_; }
  ObservableList<PortRowViewModel>& Ports() noexcept { return ports_; }
  // The node's context menu, filled by the editor. UI thread only.
  ObservableList<std::shared_ptr<MenuItemViewModel>>& ContextMenuItems() noexcept { return contextMenuItems_; }

  // The scope badges in the editor's order and their summary, all written by SetBadges. UI thread only.
  const ObservableList<ScopeBadgeViewModel>& Badges() const noexcept { return badges_; }
  bool HasBadges() const noexcept { return hasBadges_; }
  std::int32_t OverflowCount() const noexcept { return overflowCount_; }
  bool HasOverflow() const noexcept { return hasOverflow_; }
  const QString& TeardownOrder() const noexcept { return teardownOrder_; }

  // Replaces the badges by `badges` (all of them, in order; nothing is announced when they are the same);
  // HasBadges, OverflowCount (badges beyond the first three), HasOverflow and TeardownOrder (every Display
  // joined by " → ") follow. UI thread only.
  void SetBadges(const std::vector<ScopeBadgeViewModel>& badges);

  // --- run activity, written by the editor ---

  NodeExecutionState Status() const noexcept { return status_; }
  // Stores the state; a state other than Running turns GlowBright off; IsRunning, IsPausedState and StatusTip
  // are announced with it when they change. UI thread only.
  void SetStatus(NodeExecutionState status);

  const std::optional<QString>& Error() const noexcept { return error_; }
  // Stores the error text (announcing StatusTip with it when that changes). UI thread only.
  void SetError(std::optional<QString> error);

  const std::optional<QString>& LiveStatus() const noexcept { return liveStatus_; }
  void SetLiveStatus(std::optional<QString> status) { SetProperty(liveStatus_, std::move(status), "LiveStatus"); }

  bool GlowBright() const noexcept { return glowBright_; }
  void SetGlowBright(bool bright) { SetProperty(glowBright_, bright, "GlowBright"); }

  bool HasBreakpoint() const noexcept { return hasBreakpoint_; }
  void SetHasBreakpoint(bool set) { SetProperty(hasBreakpoint_, set, "HasBreakpoint"); }

  std::int32_t OpenActivations() const noexcept { return openActivations_; }
  void SetOpenActivations(std::int32_t count) { SetProperty(openActivations_, count, "OpenActivations"); }

  bool RetryPending() const noexcept { return retryPending_; }
  void SetRetryPending(bool pending) { SetProperty(retryPending_, pending, "RetryPending"); }

  const std::optional<DateTimeOffset>& RunningSince() const noexcept { return runningSince_; }
  void SetRunningSince(std::optional<DateTimeOffset> since);

  const std::optional<std::int64_t>& LastElapsedMs() const noexcept { return lastElapsedMs_; }
  // Stores the duration (announcing StatusTip with it when that changes). UI thread only.
  void SetLastElapsedMs(std::optional<std::int64_t> milliseconds);

  const std::optional<ActivationOutcome>& LastOutcome() const noexcept { return lastOutcome_; }
  void SetLastOutcome(std::optional<ActivationOutcome> outcome) {
    SetProperty(lastOutcome_, outcome, "LastOutcome");
  }

  // --- texts derived from the run activity ---

  // The running time under the title ("12s ×3"), "retry…" while a retry waits, none when not running.
  // UI thread only.
  const std::optional<QString>& ElapsedText() const noexcept { return elapsedText_; }
  bool IsRunning() const noexcept { return status_ == NodeExecutionState::Running; }
  bool IsPausedState() const noexcept { return status_ == NodeExecutionState::Paused; }
  // The error when there is one (even empty), else "Completed in 1.2 s" for a success with a duration, else
  // none. UI thread only.
  std::optional<QString> StatusTip() const;

  // Recomputes ElapsedText for the time `now`: the time since RunningSince while running (followed by " ×n"
  // for n ≥ 2 open activations), "retry…" while running without RunningSince but with a retry pending, none
  // otherwise. UI thread only.
  void UpdateElapsed(const DateTimeOffset& now);

  // Returns the run state to rest: Idle, no error, status, start time, activations, retry, duration, outcome
  // or elapsed text. UI thread only.
  void ResetActivity();

  // A duration in 100 ns ticks as "59s" under a minute, else "62m 05s" (whole minutes, hours not split off);
  // negative durations read "0s". Thread-safe.
  static QString FormatElapsed(std::int64_t ticks);

private:
  // What StatusTip is made of: the error when there is one, else the duration of a success.
  struct TipInputs {
    std::optional<QString> error;
    std::optional<std::int64_t> completedMs;
  };
  TipInputs CurrentTipInputs() const;
  static std::optional<QString> StatusTipOf(const TipInputs& inputs);
  // Announces StatusTip when it now reads otherwise than it did with `before`.
  void AnnounceTipIfChanged(const TipInputs& before);

  void SetElapsedText(std::optional<QString> text) { SetProperty(elapsedText_, std::move(text), "ElapsedText"); }

  QString id_;
  QString title_;
  QPointF location_;
  bool isSelected_ = false;

  ObservableList<std::shared_ptr<ConnectorViewModel>> input_;
  ObservableList<std::shared_ptr<ConnectorViewModel>> output_;
  ObservableList<std::shared_ptr<ParameterViewModel>> parameters_;
  ObservableList<PortRowViewModel> ports_;
  ObservableList<std::shared_ptr<MenuItemViewModel>> contextMenuItems_;
  ObservableList<ScopeBadgeViewModel> badges_;
  bool hasBadges_ = false;
  std::int32_t overflowCount_ = 0;
  bool hasOverflow_ = false;
  QString teardownOrder_;

  NodeExecutionState status_ = NodeExecutionState::Idle;
  std::optional<QString> error_;
  std::optional<QString> liveStatus_;
  std::optional<QString> elapsedText_;
  bool glowBright_ = false;
  bool hasBreakpoint_ = false;
  std::int32_t openActivations_ = 0;
  bool retryPending_ = false;
  std::optional<DateTimeOffset> runningSince_;
  std::optional<std::int64_t> lastElapsedMs_;
  std::optional<ActivationOutcome> lastOutcome_;
};

}  // namespace quorb::editor
