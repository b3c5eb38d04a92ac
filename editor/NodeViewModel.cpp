// NodeViewModel: the run-state texts, the badge summary and the reset of a node's activity.
#include "editor/NodeViewModel.h"

#include "editor/DisplayText.h"

#include <algorithm>
#include <limits>

namespace quorb::editor {

namespace {

// Holds one node's run state and derives the texts shown for it. Setters that feed StatusTip take
// a snapshot of its inputs before they write and compare it afterwards, because the tip is
// computed on demand and has no stored value to compare with. ElapsedText is stored instead and
// moves only in UpdateElapsed and ResetActivity, so a new start time, activation count or retry
// flag shows up at the next UpdateElapsed call.
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kTicksPerMinute = 60 * kTicksPerSecond;

}  // namespace

NodeViewModel::NodeViewModel(QString id, QString title, double x, double y)
    : id_(std::move(id)), title_(std::move(title)), location_(x, y) {}

NodeViewModel::~NodeViewModel() = default;

void NodeViewModel::SetBadges(const std::vector<ScopeBadgeViewModel>& badges) {
  // The editor sets every node's badges after each edit; most are what they were.
  if (badges == badges_.Items()) return;
  badges_.Clear();
  badges_.AppendRange(badges);
  SetProperty(hasBadges_, !badges.empty(), "HasBadges");
  const auto count = static_cast<std::int64_t>(badges.size());
  // Five badges give 2, three or fewer give 0; the upper bound keeps the narrowing cast below in
  // range.
  const std::int64_t overflow = std::min<std::int64_t>(std::max<std::int64_t>(count - 3, 0),
                                                      std::numeric_limits<std::int32_t>::max());
  SetProperty(overflowCount_, static_cast<std::int32_t>(overflow), "OverflowCount");
  // Reads the member stored just above, so it has to follow the OverflowCount update.
  SetProperty(hasOverflow_, overflowCount_ > 0, "HasOverflow");
  QString order;
  for (std::size_t i = 0; i < badges.size(); ++i) {
    if (i > 0) order += QStringLiteral(u" \u2192 ");
    order += badges[i].Display();
  }
  SetProperty(teardownOrder_, std::move(order), "TeardownOrder");
}

void NodeViewModel::SetStatus(NodeExecutionState status) {
  // These answers must be taken before status_ is overwritten, since they are computed from it and
  // the old ones could not be recovered later.
  const bool wasRunning = IsRunning();
  const bool wasPaused = IsPausedState();
  const TipInputs tipBefore = CurrentTipInputs();
  if (!SetProperty(status_, status, "Status")) return;
  if (status != NodeExecutionState::Running) SetGlowBright(false);
  if (IsRunning() != wasRunning) Announce("IsRunning");
  if (IsPausedState() != wasPaused) Announce("IsPausedState");
  AnnounceTipIfChanged(tipBefore);
}

void NodeViewModel::SetError(std::optional<QString> error) {
  const TipInputs tipBefore = CurrentTipInputs();
  if (SetProperty(error_, std::move(error), "Error")) AnnounceTipIfChanged(tipBefore);
}

void NodeViewModel::SetRunningSince(std::optional<DateTimeOffset> since) {
  SetProperty(runningSince_, since, "RunningSince");
}

void NodeViewModel::SetLastElapsedMs(std::optional<std::int64_t> milliseconds) {
  const TipInputs tipBefore = CurrentTipInputs();
  if (SetProperty(lastElapsedMs_, milliseconds, "LastElapsedMs")) AnnounceTipIfChanged(tipBefore);
}

NodeViewModel::TipInputs NodeViewModel::CurrentTipInputs() const {
  // Only what StatusTip reads, so the tip is built (a string) only when these differ.
  if (error_) return {error_, std::nullopt};
  // A duration counts only together with Success, so a node that runs again while still holding
  // its last duration has no tip.
  if (status_ == NodeExecutionState::Success && lastElapsedMs_) return {std::nullopt, lastElapsedMs_};
  return {};
}

void NodeViewModel::AnnounceTipIfChanged(const TipInputs& before) {
  const TipInputs after = CurrentTipInputs();
  if (after.error == before.error && after.completedMs == before.completedMs) return;
  // Different durations can read the same once shown with one decimal, so the finished texts
  // decide whether to announce.
  if (StatusTipOf(before) != StatusTipOf(after)) Announce("StatusTip");
}

std::optional<QString> NodeViewModel::StatusTipOf(const TipInputs& inputs) {
  if (inputs.error) return inputs.error;
  if (inputs.completedMs) {
    return QStringLiteral("Completed in ") + SecondsOneDecimal(*inputs.completedMs) + QStringLiteral(" s");
  }
  return std::nullopt;
}

std::optional<QString> NodeViewModel::StatusTip() const { return StatusTipOf(CurrentTipInputs()); }

void NodeViewModel::UpdateElapsed(const DateTimeOffset& now) {
  if (status_ != NodeExecutionState::Running) {
    SetElapsedText(std::nullopt);
  } else if (runningSince_) {
    // A start time later than `now` gives a negative difference, which FormatElapsed shows as
    // "0s".
    QString text = FormatElapsed(now.UtcTicks() - runningSince_->UtcTicks());
    if (openActivations_ >= 2) text += QStringLiteral(u" \u00D7") + QString::number(openActivations_);
    SetElapsedText(std::move(text));
  } else {
    SetElapsedText(retryPending_ ? std::optional<QString>(QStringLiteral(u"retry\u2026")) : std::nullopt);
  }
}

void NodeViewModel::ResetActivity() {
  // Leaving Success before the error is cleared keeps a "Completed in" tip from appearing for a
  // moment out of a leftover duration. SetStatus also turns the glow off here.
  SetStatus(NodeExecutionState::Idle);
  SetError(std::nullopt);
  SetLiveStatus(std::nullopt);
  SetRunningSince(std::nullopt);
  SetOpenActivations(0);
  SetRetryPending(false);
  SetLastElapsedMs(std::nullopt);
  SetLastOutcome(std::nullopt);
  // None of the setters above touches the stored text, so it is cleared explicitly.
  SetElapsedText(std::nullopt);
}

QString NodeViewModel::FormatElapsed(std::int64_t ticks) {
  ticks = std::max<std::int64_t>(ticks, 0);
  // Integer division drops the started second: 599,999,999 ticks still read "59s".
  const std::int64_t seconds = ticks / kTicksPerSecond;
  if (seconds < 60) return QString::number(seconds) + QLatin1Char('s');
  // For 37,250,000,000 ticks, seconds is 3725: 62 whole minutes and a remainder of 5, padded to
  // two digits, give "62m 05s".
  return QString::number(ticks / kTicksPerMinute) + QStringLiteral("m ") +
         QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0')) + QLatin1Char('s');
}

}  // namespace quorb::editor
