// RunPanelViewModel: rows from log entries, the dropped count across clears, and the row texts.
#include "editor/RunPanelViewModel.h"

#include "editor/DisplayText.h"

#include <algorithm>

namespace quorb::editor {

// Turns batches of sequenced log entries into a bounded list of rows and works out how many
// dropped entries to report. Append filters out what was already received, and Clear and Reset
// empty the rows but treat the dropped count differently. lastSeq_ and clearedBase_ carry over
// between batches, so a batch must arrive oldest first.
QString RunLogRowViewModel::Time() const { return LocalTimeText(entry_.At, true); }

QString RunLogRowViewModel::Glyph() const {
  if (entry_.Level == u"error") return QStringLiteral(u"\u2717");
  if (entry_.Level == u"warn") return QStringLiteral("!");
  return QStringLiteral(u"\u00B7");
}

QString RunLogRowViewModel::CopyText() const {
  return Time() + QLatin1Char(' ') + entry_.Level.leftJustified(5, QLatin1Char(' ')) + QLatin1Char(' ') +
         entry_.Message;
}

RunPanelViewModel::RunPanelViewModel(TitleFunction title, RevealAction reveal)
    : title_(std::move(title)),
      reveal_(std::move(reveal)),
      clearCommand_([this](const Unit&) { Clear(); }),
      revealNodeCommand_([this](const RunLogRowViewModel& row) {
        if (row.NodeId()) reveal_(*row.NodeId());
      }) {}

RunPanelViewModel::~RunPanelViewModel() = default;

std::optional<QString> RunPanelViewModel::DroppedText() const {
  if (droppedCount_ < 1) return std::nullopt;
  return GroupedCount(droppedCount_) + QStringLiteral(" earlier rows dropped");
}

QString RunPanelViewModel::AllText() const {
  QString text;
  for (std::size_t i = 0; i < rows_.Count(); ++i) {
    if (i > 0) text += QLatin1Char('\n');
    text += rows_[i].CopyText();
  }
  return text;
}

void RunPanelViewModel::Append(const std::vector<Sequenced<RunLogEntry>>& entries, std::int64_t storeDropped) {
  // Entries come oldest first, and only the newest kMaxRows can survive the append: older ones are not even
  // made into rows.
  const std::size_t from = entries.size() > kMaxRows ? entries.size() - kMaxRows : 0;
  std::vector<RunLogRowViewModel> rows;
  rows.reserve(entries.size() - from);
  for (std::size_t i = from; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    // Batches may overlap: with lastSeq_ at 40, a batch holding 38 to 43 adds only 41, 42 and 43.
    if (entry.Seq <= lastSeq_) continue;
    std::optional<QString> title;
    if (entry.Item.NodeId) title = title_(*entry.Item.NodeId);
    rows.emplace_back(entry.Item, std::move(title));
  }
  // The last entry has the highest number in an ordered batch; max keeps the mark from falling
  // when an old batch comes again.
  if (!entries.empty()) lastSeq_ = std::max(lastSeq_, entries.back().Seq);
  rows_.AddRangeBounded(std::move(rows), kMaxRows, 0);
  SetDroppedCount(std::max<std::int64_t>(storeDropped - clearedBase_, 0));
}

// lastSeq_ stays as it is, so entries received before the reset are still skipped.
void RunPanelViewModel::Reset() {
  rows_.Clear();
  clearedBase_ = 0;
  SetDroppedCount(0);
}

void RunPanelViewModel::Clear() {
  // Must run before the count is zeroed. With 120 dropped at the clear, a later store count of 150
  // shows as 30.
  clearedBase_ += droppedCount_;
  rows_.Clear();
  SetDroppedCount(0);
}

void RunPanelViewModel::SetDroppedCount(std::int64_t count) {
  if (SetProperty(droppedCount_, count, "DroppedCount")) Announce("DroppedText");
}

}  // namespace quorb::editor
