// RunActivityStore: the event fold, the bounded output and log, and the deltas.
#include "editor/RunActivityStore.h"

#include "core/runs/RunLogFormatter.h"
#include "editor/AnsiCsi.h"

#include <QDateTime>

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

namespace quorb::editor {
namespace {

// Folds engine and debugger events into per-node state, output lines, a log and one pending
// run-level change, which TakeDelta drains. An engine event goes through Prepare, which converts
// text without the lock, and then through Apply, which changes the maps and buffers under it. Node
// changes are found by a dirty mark, output and log lines by comparing sequence numbers with a
// cursor, so the two travel independently. Private helpers such as EntryFor, AppendLogLocked,
// AppendOutput and MergePause expect the caller to hold the mutex, which is not recursive.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// Passes the length explicitly, so a null character inside the text does not end the conversion
// early.
QString ToQString(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Keeps "no text" apart from "empty text": a missing value stays missing instead of becoming an
// empty string.
std::optional<QString> ToQString(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return ToQString(*text);
}

// The first `units` of `text`, one fewer when the last would be a high surrogate.
QStringView Head(QStringView text, qsizetype units) {
  // The caller must pass no more units than the text holds. For a letter followed by one surrogate
  // pair (three units), asking for 2 finds the high surrogate at index 1 and returns just the
  // letter.
  if (units > 0 && text[units - 1].isHighSurrogate()) --units;
  return text.first(units);
}

// "── activation n · HH:mm:ss ──", the time in local time.
QString SeparatorText(std::int32_t activation, DateTimeOffset at) {
  // Log entries keep the UTC stamp itself; only this text converts it, so the same moment reads
  // differently under another time zone setting.
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(at.ToUnixMilliseconds(), Qt::LocalTime);
  return u"\u2500\u2500 activation "_qs + QString::number(activation) + u" \u00B7 "_qs +
         local.toString(u"HH:mm:ss"_qs) + u" \u2500\u2500"_qs;
}

// Two bytes per UTF-16 unit, so the 2,097,152 limit is reached at 1,048,576 units of text. The
// separator lines count towards it as well.
std::int64_t LineSize(const OutputLine& line) { return 2 * static_cast<std::int64_t>(line.Text.size()); }

}  // namespace

// Filled by Prepare and consumed by Apply, which moves the strings and the result out; an instance
// therefore serves for one Apply call.
struct RunActivityStore::Prepared {
  struct Row {
    QString level;
    std::optional<QString> nodeId;
    QString message;
  };
  std::vector<Row> rows;
  QString nodeId;
  // The cleaned output line, the status text or the error, by event kind.
  std::optional<QString> text;
  // Set for GraphCompleted alone, as a copy, because the event is received by const reference.
  std::optional<ExecutionResult> result;
};

const QString& RunActivityStore::TruncationMarker() {
  static const QString marker = u"\u2026[quorb: line truncated]"_qs;
  return marker;
}

RunActivityStore::NodeEntry::NodeEntry() : Output(kOutputMaxLines, kOutputMaxSize, &LineSize) {}

// Builds the outward view from the stored fields without changing them; clearing the dirty mark is
// left to TakeDelta.
NodeActivity RunActivityStore::NodeEntry::Snapshot(const QString& nodeId) const {
  NodeActivity activity;
  activity.NodeId = nodeId;
  // Open work masks the stored state. A node stored as Success with activation 2 still open is
  // shown as Running, and shows Success again once that activation closes, because ActivationEnded
  // rewrites the state only when it is Running.
  activity.State = (!Open.empty() || RetryPending > 0) ? NodeExecutionState::Running : State;
  activity.Error = Error;
  activity.LiveStatus = LiveStatus;
  activity.OpenActivations = static_cast<std::int32_t>(Open.size());
  // With one activation open and another waiting for its retry this is false, although the counter
  // is 1; the flag means that nothing but a retry is outstanding.
  activity.RetryPending = Open.empty() && RetryPending > 0;
  if (!Open.empty()) {
    // The map is ordered by activation number, not by time, so the earliest start has to be
    // searched for. The emptiness check above is what makes dereferencing the result valid; while
    // only a retry is pending, RunningSince stays empty.
    activity.RunningSince =
        std::min_element(Open.begin(), Open.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
            ->second;
  }
  activity.LastElapsedMs = LastElapsedMs;
  activity.LastOutcome = LastOutcome;
  return activity;
}

// Leaves Output, OutputCursor and LastActivation alone: lines not yet taken still reach the next
// delta, and the separator logic continues from the last line held. Clearing Dirty also discards a
// node change that no delta has delivered yet.
void RunActivityStore::NodeEntry::ResetState() {
  State = NodeExecutionState::Idle;
  Error.reset();
  LiveStatus.reset();
  Open.clear();
  RetryPending = 0;
  ActivityReported = false;
  LastElapsedMs.reset();
  LastOutcome.reset();
  Dirty = false;
}

// Log entries are given size 0 against the largest possible size limit, so only the entry count
// can cause eviction.
RunActivityStore::RunActivityStore(Clock clock)
    : clock_(std::move(clock)),
      log_(kLogMaxEntries, std::numeric_limits<std::int64_t>::max(), [](const RunLogEntry&) { return 0; }) {}

RunActivityStore::RunActivityStore() : RunActivityStore([] { return DateTimeOffset::UtcNow(); }) {}

// Cuts before stripping so that the cost of the stripping is bounded, then cuts again by what is
// left. A 40,000-unit line with no control sequences is cut to 32,768, then to 16,384, and gets
// one marker.
QString RunActivityStore::CleanLine(QStringView line) {
  const bool rawCut = line.size() > kRawLineMaxUnits;
  const QStringView head = rawCut ? Head(line, kRawLineMaxUnits) : line;
  QString cleaned = AnsiCsi::RemoveAll(head);
  if (cleaned.size() > kLineMaxUnits) {
    const QStringView kept = Head(cleaned, kLineMaxUnits);
    QString out;
    out.reserve(kept.size() + TruncationMarker().size());
    out.append(kept).append(TruncationMarker());
    return out;
  }
  // Reached when stripping brought the line within the limit. Text past the first cut is still
  // lost, so the marker is needed: 32,768 kept units that strip down to 900 end as 900 plus the
  // marker.
  if (rawCut) cleaned.append(TruncationMarker());
  return cleaned;
}

QString RunActivityStore::CleanLine(std::string_view utf8) {
  // A UTF-8 sequence of at most four bytes decodes to at least one unit, so this many bytes hold more units
  // than the first cut keeps; the slack keeps the decoder's handling of the broken last sequence well past the
  // cut. Anything odd (fewer units than expected) falls back to decoding the whole text.
  constexpr std::size_t kDecodeBytes = 4 * static_cast<std::size_t>(kRawLineMaxUnits) + 64;
  if (utf8.size() > kDecodeBytes) {
    const QString prefix = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(kDecodeBytes));
    // The prefix must exceed the first cut, or the other overload would see no raw cut and leave
    // out the marker. The limits work out as 131,136 bytes decoded and more than 32,776 units
    // required.
    if (prefix.size() > kRawLineMaxUnits + 8) return CleanLine(QStringView(prefix));
  }
  const QString whole = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  return CleanLine(QStringView(whole));
}

// Touches no member state, which is why it can run on several worker threads at once without the
// lock.
RunActivityStore::Prepared RunActivityStore::Prepare(const ExecutionEvent& event) {
  Prepared prepared;
  for (auto& row : RunLogFormatter::Format(event)) {
    prepared.rows.push_back({ToQString(row.Level), ToQString(row.NodeId), ToQString(row.Message)});
  }
  std::visit(Overloaded{
                 [&](const NodeStarted& e) { prepared.nodeId = ToQString(e.NodeId); },
                 [&](const ActivationStarted& e) { prepared.nodeId = ToQString(e.NodeId); },
                 [&](const NodeOutputReceived& e) {
                   prepared.nodeId = ToQString(e.NodeId);
                   prepared.text = CleanLine(std::string_view(e.Text));
                 },
                 [&](const ActivationEnded& e) {
                   prepared.nodeId = ToQString(e.NodeId);
                   prepared.text = ToQString(e.Error);
                 },
                 [&](const NodeCompleted& e) { prepared.nodeId = ToQString(e.NodeId); },
                 [&](const NodeFailed& e) {
                   prepared.nodeId = ToQString(e.NodeId);
                   prepared.text = ToQString(e.Error);
                 },
                 [&](const NodeStatusReported& e) {
                   prepared.nodeId = ToQString(e.NodeId);
                   prepared.text = ToQString(e.Status);
                 },
                 [&](const GraphCompleted& e) {
                   const ExecutionResult& r = e.Result;
                   // Gives texts such as "Succeeded in 1250 ms" or "Failed at load: timeout"; a
                   // missing node id or error becomes an empty part.
                   prepared.text = r.Status == ExecutionStatus::Success
                                       ? u"Succeeded in "_qs + QString::number(r.ElapsedMs) + u" ms"_qs
                                       : u"Failed at "_qs + ToQString(r.FailedNodeId.value_or(std::string())) +
                                             u": "_qs + ToQString(r.Error.value_or(std::string()));
                   prepared.result = r;
                 },
                 [](const ScopeTeardownStarted&) {},
                 [](const ScopeTeardownCompleted&) {},
                 [](const ScopeTeardownFailed&) {},
             },
             event);
  return prepared;
}

void RunActivityStore::IntakeExecution(const ExecutionEvent& event) {
  Prepared prepared = Prepare(event);
  std::lock_guard lock(mutex_);
  Apply(event, prepared);
}

void RunActivityStore::IntakeDebug(const DebugEvent& event) {
  // Each branch takes the lock itself instead of one lock around the visit, because the
  // DebugActivity branch calls IntakeExecution, which locks the same mutex and would otherwise
  // deadlock.
  std::visit(Overloaded{
                 [&](const BreakpointHit& e) {
                   const QString nodeId = ToQString(e.NodeId);
                   PauseState pause{nodeId, e.Inputs};
                   QString message = u"paused at breakpoint on "_qs + nodeId;
                   QString status = u"Paused at "_qs + nodeId;
                   std::lock_guard lock(mutex_);
                   const DateTimeOffset now = clock_();
                   NodeEntry& entry = EntryFor(nodeId);
                   entry.State = NodeExecutionState::Paused;
                   entry.Dirty = true;
                   AppendLogLocked(now, u"info"_qs, nodeId, std::move(message));
                   MergePause(std::move(pause), std::move(status));
                 },
                 [&](const Resumed& e) {
                   const QString nodeId = ToQString(e.NodeId);
                   std::lock_guard lock(mutex_);
                   NodeEntry& entry = EntryFor(nodeId);
                   entry.State = NodeExecutionState::Running;
                   entry.Dirty = true;
                   MergePause(std::nullopt, std::nullopt);
                 },
                 [&](const Stepped& e) {
                   const QString nodeId = ToQString(e.NodeId);
                   std::lock_guard lock(mutex_);
                   NodeEntry& entry = EntryFor(nodeId);
                   entry.State = NodeExecutionState::Running;
                   entry.Dirty = true;
                   MergePause(std::nullopt, std::nullopt);
                 },
                 [&](const Aborted&) {
                   std::lock_guard lock(mutex_);
                   const DateTimeOffset now = clock_();
                   // Must come before MergePause, which clears pausedNodeId_. The Paused check
                   // keeps a state that another event has set since the pause.
                   if (pausedNodeId_) {
                     // Only an existing entry still paused there returns to Idle; none is created.
                     if (auto it = nodes_.find(*pausedNodeId_);
                         it != nodes_.end() && it->second.State == NodeExecutionState::Paused) {
                       it->second.State = NodeExecutionState::Idle;
                       it->second.Dirty = true;
                     }
                   }
                   AppendLogLocked(now, u"warn"_qs, std::nullopt, u"run aborted"_qs);
                   MergePause(std::nullopt, u"Aborted"_qs);
                 },
                 [&](const DebugActivity& e) { IntakeExecution(e.Event); },
             },
             event);
}

void RunActivityStore::Apply(const ExecutionEvent& event, Prepared& prepared) {
  // One clock reading serves the whole event, so its log rows, activation start and separator
  // carry the same time.
  const DateTimeOffset now = clock_();
  for (auto& row : prepared.rows) {
    AppendLogLocked(now, std::move(row.level), std::move(row.nodeId), std::move(row.message));
  }
  std::visit(Overloaded{
                 [&](const NodeStarted&) {
                   NodeEntry& entry = EntryFor(prepared.nodeId);
                   entry.State = NodeExecutionState::Running;
                   entry.Error.reset();
                   entry.Dirty = true;
                 },
                 [&](const ActivationStarted& e) {
                   NodeEntry& entry = EntryFor(prepared.nodeId);
                   entry.ActivityReported = true;
                   // Keyed by activation number, so a retry that reuses the number gets a fresh
                   // start time.
                   entry.Open[e.Activation] = now;
                   // The attempt check keeps a first attempt of another activation from using up a
                   // pending retry, and the counter check keeps the count from going below zero.
                   if (e.Attempt > 1 && entry.RetryPending > 0) --entry.RetryPending;
                   entry.Dirty = true;
                 },
                 [&](const NodeOutputReceived& e) {
                   // New lines are found through the buffer's sequence numbers, not the dirty mark.
                   NodeEntry& entry = EntryFor(prepared.nodeId);
                   // Dereferencing the text is valid because Prepare sets it for every
                   // NodeOutputReceived, even when the cleaned line is empty.
                   AppendOutput(entry, e.Activation,
                                e.Stream == OutputStream::StdErr ? OutputLineKind::StdErr : OutputLineKind::StdOut,
                                std::move(*prepared.text), now);
                 },
                 [&](const ActivationEnded& e) {
                   NodeEntry& entry = EntryFor(prepared.nodeId);
                   entry.Open.erase(e.Activation);
                   // Has to precede the check below. When attempt 1 ends Retrying the counter
                   // becomes 1 and the node stays Running; attempt 2 brings it back to 0, and its
                   // Completed outcome then gives Success. Counting later would drop the node to
                   // Idle between attempts.
                   if (e.Outcome == ActivationOutcome::Retrying) ++entry.RetryPending;
                   entry.LastOutcome = e.Outcome;
                   entry.LastElapsedMs = e.ElapsedMs;
                   // The state settles only when the last open activation closes with no retry
                   // waiting. A state already set by NodeCompleted, NodeFailed or a pause is not
                   // overwritten.
                   if (entry.Open.empty() && entry.RetryPending == 0 && entry.State == NodeExecutionState::Running) {
                     if (e.Outcome == ActivationOutcome::Completed) {
                       entry.State = NodeExecutionState::Success;
                     } else if (e.Outcome == ActivationOutcome::Failed) {
                       entry.State = NodeExecutionState::Failed;
                       entry.Error = std::move(prepared.text);
                     } else {
                       // Retrying cannot arrive here, since it has just raised the counter; this
                       // is for the remaining outcomes.
                       entry.State = NodeExecutionState::Idle;
                     }
                   }
                   entry.Dirty = true;
                 },
                 [&](const NodeCompleted& e) {
                   NodeEntry& entry = EntryFor(prepared.nodeId);
                   entry.State = NodeExecutionState::Success;
                   // With activity events on, the activation's own elapsed time stands.
                   if (!entry.ActivityReported) entry.LastElapsedMs = e.ElapsedMs;
                   entry.Dirty = true;
                 },
                 [&](const NodeFailed&) {
                   NodeEntry& entry = EntryFor(prepared.nodeId);
                   entry.State = NodeExecutionState::Failed;
                   entry.Error = std::move(prepared.text);
                   entry.Dirty = true;
                 },
                 [&](const NodeStatusReported&) {
                   NodeEntry& entry = EntryFor(prepared.nodeId);
                   entry.LiveStatus = std::move(prepared.text);
                   entry.Dirty = true;
                 },
                 [&](const GraphCompleted& e) {
                   if (e.Result.SkippedNodeIds) {
                     for (const std::string& id : *e.Result.SkippedNodeIds) {
                       NodeEntry& entry = EntryFor(ToQString(id));
                       // Only nodes still Idle become Skipped, so one that already has an outcome
                       // keeps it. EntryFor creates entries here for nodes that produced no
                       // earlier event.
                       if (entry.State == NodeExecutionState::Idle) {
                         entry.State = NodeExecutionState::Skipped;
                         entry.Dirty = true;
                       }
                     }
                   }
                   // Carries over a pause change that has not been taken yet. Without this,
                   // completing right after a resume would replace the pending record and the
                   // editor would not learn that the pause ended.
                   const bool pauseChanged = pendingRun_ && pendingRun_->PauseChanged;
                   std::optional<PauseState> pause = pendingRun_ ? std::move(pendingRun_->Pause) : std::nullopt;
                   pendingRun_ = RunStateDelta{std::move(prepared.text), std::move(prepared.result), pauseChanged,
                                               std::move(pause)};
                 },
                 [](const ScopeTeardownStarted&) {},
                 [](const ScopeTeardownCompleted&) {},
                 [](const ScopeTeardownFailed&) {},
             },
             event);
}

// The reference stays valid when other nodes are added, since unordered_map does not move its
// elements on rehash; erasing the node or clearing the map ends it.
RunActivityStore::NodeEntry& RunActivityStore::EntryFor(const QString& nodeId) {
  auto it = nodes_.find(nodeId);
  if (it == nodes_.end()) it = nodes_.try_emplace(nodeId).first;
  return it->second;
}

void RunActivityStore::AppendLogLocked(DateTimeOffset at, QString level, std::optional<QString> nodeId,
                                       QString message) {
  log_.Add(RunLogEntry{at, std::move(level), std::move(nodeId), std::move(message)});
}

void RunActivityStore::AppendOutput(NodeEntry& entry, std::int32_t activation, OutputLineKind kind, QString text,
                                    DateTimeOffset now) {
  // A node's first activation gets no separator; one whose output starts at a later activation does.
  if (activation != entry.LastActivation && (entry.LastActivation != 0 || activation > 1)) {
    entry.Output.Add(OutputLine{OutputLineKind::Separator, SeparatorText(activation, now)});
  }
  entry.LastActivation = activation;
  entry.Output.Add(OutputLine{kind, std::move(text)});
}

void RunActivityStore::MergePause(std::optional<PauseState> pause, std::optional<QString> status) {
  // Several changes between two takes collapse into one: the latest status, the result once set, the latest
  // pause.
  pausedNodeId_ = pause ? std::optional<QString>(pause->NodeId) : std::nullopt;
  // A caller without a status of its own keeps the waiting one, so a completion text survives when
  // EndSession then clears the pause.
  if (!status && pendingRun_) status = std::move(pendingRun_->Status);
  std::optional<ExecutionResult> result = pendingRun_ ? std::move(pendingRun_->CompletedResult) : std::nullopt;
  // PauseChanged is set even when the pause is empty; that pair is how a delta reports that the
  // run is no longer paused.
  pendingRun_ = RunStateDelta{std::move(status), std::move(result), true, std::move(pause)};
}

std::int64_t RunActivityStore::BeginSession(const std::optional<QString>& nodeId) {
  std::lock_guard lock(mutex_);
  ++session_;
  if (nodeId) {
    // Erasing drops the node's buffer and cursor together, so its output numbering starts afresh
    // with the next entry. The log and the pending run change stay.
    nodes_.erase(*nodeId);
  } else {
    nodes_.clear();
    log_.Clear();
    // Moves the cursor to the last number issued, so the next delta holds only entries added after
    // the clear.
    logCursor_ = log_.LastSeq();
    pendingRun_.reset();
    pausedNodeId_.reset();
  }
  return session_;
}

void RunActivityStore::EndSession() {
  std::lock_guard lock(mutex_);
  for (auto& [id, entry] : nodes_) {
    // Marks only nodes that really change, so finished nodes are not sent again. Clearing the open
    // work also unmasks a stored outcome such as Success, which the second check leaves in place.
    if (!entry.Open.empty() || entry.RetryPending > 0) {
      entry.Open.clear();
      entry.RetryPending = 0;
      entry.Dirty = true;
    }
    if (entry.State == NodeExecutionState::Running || entry.State == NodeExecutionState::Paused) {
      entry.State = NodeExecutionState::Idle;
      entry.Dirty = true;
    }
  }
  // Skipped when no pause is recorded, so an ordinary end does not create an empty run-level
  // change.
  if (pausedNodeId_) MergePause(std::nullopt, std::nullopt);
}

void RunActivityStore::SetNodeOutcome(const QString& nodeId, NodeExecutionState state,
                                      const std::optional<QString>& error) {
  std::lock_guard lock(mutex_);
  NodeEntry& entry = EntryFor(nodeId);
  // Open activations and pending retries are not touched, so Snapshot keeps showing Running until
  // they are gone.
  entry.State = state;
  entry.Error = error;
  entry.Dirty = true;
}

void RunActivityStore::AppendLog(const QString& level, const std::optional<QString>& nodeId, const QString& message) {
  std::lock_guard lock(mutex_);
  AppendLogLocked(clock_(), level, nodeId, message);
}

void RunActivityStore::ResetNodeStates() {
  std::lock_guard lock(mutex_);
  for (auto& [id, entry] : nodes_) entry.ResetState();
}

OutputSnapshot RunActivityStore::SnapshotOutput(const QString& nodeId) const {
  std::lock_guard lock(mutex_);
  const auto it = nodes_.find(nodeId);
  // Looks the node up with find rather than EntryFor, so asking about an unknown node does not
  // create an entry.
  if (it == nodes_.end()) return OutputSnapshot::Empty();
  const BoundedBuffer<OutputLine>& output = it->second.Output;
  return OutputSnapshot{output.Since(0), output.Dropped(), output.FirstSeq()};
}

ActivityDelta RunActivityStore::TakeDelta() {
  std::lock_guard lock(mutex_);
  ActivityDelta delta;
  for (auto& [id, entry] : nodes_) {
    if (entry.Dirty) {
      delta.Nodes.push_back(entry.Snapshot(id));
      entry.Dirty = false;
    }
    // Checked apart from the dirty mark, so a node that only printed lines appears in Output
    // without an entry in Nodes.
    if (entry.Output.LastSeq() > entry.OutputCursor) {
      delta.Output.push_back(
          OutputChunk{id, entry.Output.Since(entry.OutputCursor), entry.Output.Dropped(), entry.Output.FirstSeq()});
      entry.OutputCursor = entry.Output.LastSeq();
    }
  }
  delta.Log = log_.Since(logCursor_);
  logCursor_ = log_.LastSeq();
  delta.LogDropped = log_.Dropped();
  // The exchange leaves the member empty; moving from the optional alone would leave it engaged,
  // and the next delta would report a run change again.
  delta.Run = std::exchange(pendingRun_, std::nullopt);
  delta.Session = session_;
  return delta;
}

}  // namespace quorb::editor
