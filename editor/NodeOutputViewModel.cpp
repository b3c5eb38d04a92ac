// NodeOutputViewModel: de-duplicating appends, the header and the placeholder texts.
#include "editor/NodeOutputViewModel.h"

#include "editor/DisplayText.h"

#include <algorithm>

namespace quorb::editor {

// Turns one node's captured output and run state into what an output window displays. The
// constructor's snapshot and later chunks both go through Append, which compares sequence numbers
// with lastSeq_ so that overlapping deliveries add nothing twice. Header and placeholder texts are
// computed on request from the node and the line list, and the node watch only announces that they
// may have changed. Reset has to come before the lines of a new session, because lastSeq_ would
// otherwise filter out their restarted numbers.
NodeOutputViewModel::NodeOutputViewModel(std::shared_ptr<NodeViewModel> node, const OutputSnapshot& snapshot)
    : node_(std::move(node)) {
  Append(snapshot.Lines, snapshot.Dropped, snapshot.FirstSeq);
  watch_ = node_->WhenAnyChanged([this](const QString& name) {
    if (name == u"Status" || name == u"ElapsedText" || name == u"LastOutcome" || name == u"LastElapsedMs" ||
        name == u"RetryPending" || name == u"RunningSince") {
      Announce("Header");
      Announce("EmptyText");
    }
  });
}

NodeOutputViewModel::~NodeOutputViewModel() { Dispose(); }

QString NodeOutputViewModel::Title() const { return QStringLiteral(u"Output \u2014 ") + node_->Title(); }

QString NodeOutputViewModel::Header() const {
  const NodeViewModel& node = *node_;
  switch (node.Status()) {
    case NodeExecutionState::Running:
      // The status alone does not tell a pending retry from active work, so a missing start time
      // together with the pending flag selects the retry text.
      if (!node.RunningSince() && node.RetryPending()) return QStringLiteral(u"Retrying\u2026");
      return QStringLiteral(u"\u25CF Running ") + node.ElapsedText().value_or(QStringLiteral("0s"));
    case NodeExecutionState::Paused: return QStringLiteral("Paused");
    default: break;
  }
  // For statuses other than Running and Paused the last outcome wins over the status: an idle node
  // whose last outcome is Failed still reads "Failed".
  if (const auto outcome = node.LastOutcome()) {
    switch (*outcome) {
      case ActivationOutcome::Completed:
        if (node.LastElapsedMs()) {
          return QStringLiteral("Completed in ") + SecondsOneDecimal(*node.LastElapsedMs()) + QStringLiteral(" s");
        }
        return QStringLiteral("Completed");
      case ActivationOutcome::Failed: return QStringLiteral("Failed");
      case ActivationOutcome::Retrying: return QStringLiteral(u"Retrying\u2026");
      case ActivationOutcome::Canceled: return QStringLiteral("Cancelled");
      case ActivationOutcome::Abandoned: return QStringLiteral("Abandoned (did not stop in time)");
    }
  }
  // With no outcome recorded, Idle and Skipped both end up as "Not run".
  switch (node.Status()) {
    case NodeExecutionState::Success: return QStringLiteral("Completed");
    case NodeExecutionState::Failed: return QStringLiteral("Failed");
    default: return QStringLiteral("Not run");
  }
}

std::optional<QString> NodeOutputViewModel::EmptyText() const {
  if (!lines_.Empty()) return std::nullopt;
  if (node_->Status() == NodeExecutionState::Running) return QStringLiteral(u"Waiting for output\u2026");
  if (node_->Status() == NodeExecutionState::Idle && !node_->LastOutcome()) return QStringLiteral("No output yet");
  return QStringLiteral("No output captured");
}

std::optional<QString> NodeOutputViewModel::DroppedText() const {
  if (droppedCount_ <= 0) return std::nullopt;
  return QLatin1Char('[') + GroupedCount(droppedCount_) + QStringLiteral(" earlier lines dropped]");
}

QString NodeOutputViewModel::AllText() const {
  QString text;
  for (std::size_t i = 0; i < lines_.Count(); ++i) {
    if (i > 0) text += QLatin1Char('\n');
    text += lines_[i].Text;
  }
  return text;
}

void NodeOutputViewModel::Append(const std::vector<Sequenced<OutputLine>>& lines, std::int64_t dropped,
                                 std::int64_t firstSeq) {
  // Lines come oldest first, and only the newest kMaxLines can stay: older ones are not even made into rows.
  const std::size_t from = lines.size() > kMaxLines ? lines.size() - kMaxLines : 0;
  std::vector<OutputLineViewModel> rows;
  rows.reserve(lines.size() - from);
  for (std::size_t i = from; i < lines.size(); ++i) {
    // lastSeq_ does not move during the loop. If it is 10, a chunk numbered 9, 10, 11 adds only
    // 11.
    if (lines[i].Seq > lastSeq_) rows.push_back({lines[i].Seq, lines[i].Item.Kind, lines[i].Item.Text});
  }
  // Relies on the last line having the chunk's highest number. The max keeps the mark from moving
  // back when an older chunk arrives.
  if (!lines.empty()) lastSeq_ = std::max(lastSeq_, lines.back().Seq);
  // Rows are in ascending order, so counting stops at the first one still held: rows 1 to 6 with
  // firstSeq 4 give 3 evictions.
  std::size_t evicted = 0;
  while (evicted < lines_.Count() && lines_[evicted].Seq < firstSeq) ++evicted;
  lines_.AddRangeBounded(std::move(rows), kMaxLines, evicted);
  SetDroppedCount(dropped);
  Announce("HasLines");
  Announce("EmptyText");
}

void NodeOutputViewModel::Reset() {
  lines_.Clear();
  SetDroppedCount(0);
  lastSeq_ = 0;
  Announce("HasLines");
  Announce("EmptyText");
}

void NodeOutputViewModel::Dispose() {
  // The watch callback captures this, so it must end before the object does; the destructor calls
  // Dispose for that reason.
  watch_.Dispose();
  closeRequested_.Dispose();
  closed_.Dispose();
}

void NodeOutputViewModel::SetDroppedCount(std::int64_t count) {
  if (SetProperty(droppedCount_, count, "DroppedCount")) Announce("DroppedText");
}

}  // namespace quorb::editor
