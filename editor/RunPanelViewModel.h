// RunPanelViewModel and RunLogRowViewModel: the run-log strip under a flow's canvas.
#pragma once

// The meta-object compiler reads only the class below; the engine's headers use language features it
// does not parse.
#ifndef Q_MOC_RUN
#include "editor/BatchObservableCollection.h"
#include "editor/RunActivity.h"
#include "editor/Sequenced.h"
#include "mvvm/Command.h"
#include "mvvm/ObservableObject.h"
#endif

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quorb::editor {

// One row of the run log: the store's entry and the title its node had when the row was made. Equal when
// both are. Thread-safe.
class RunLogRowViewModel {
public:
  RunLogRowViewModel() = default;
  RunLogRowViewModel(RunLogEntry entry, std::optional<QString> nodeTitle)
      : entry_(std::move(entry)), nodeTitle_(std::move(nodeTitle)) {}

  const RunLogEntry& Entry() const noexcept { return entry_; }
  const std::optional<QString>& NodeTitle() const noexcept { return nodeTitle_; }
  const QString& Level() const noexcept { return entry_.Level; }
  const std::optional<QString>& NodeId() const noexcept { return entry_.NodeId; }
  const QString& Message() const noexcept { return entry_.Message; }

  // The entry's time in local time, "HH:mm:ss.fff". Thread-safe.
  QString Time() const;
  // "✗" for "error", "!" for "warn", "·" for anything else. Thread-safe.
  QString Glyph() const;
  // Time, a blank, the level padded with blanks to five characters (never cut), a blank, the message.
  // Thread-safe.
  QString CopyText() const;

  friend bool operator==(const RunLogRowViewModel&, const RunLogRowViewModel&) = default;

private:
  RunLogEntry entry_;
  std::optional<QString> nodeTitle_;
};

// The run panel of one editor: the log entries of its runs as rows (the newest 10,000), what the store's cap
// dropped since the last clear, following the newest row, clearing, copying and revealing a row's node.
// The editor feeds it from its refresh (Append) and resets it when a whole-flow run begins (Reset); log
// sequence numbers rise across runs, so an entry is never shown twice.
//
// Owned by its editor; UI thread only. Announces "Follow", "DroppedCount" and "DroppedText"; Rows announce
// themselves.
class RunPanelViewModel final : public ObservableObject {
  Q_OBJECT

public:
  static constexpr std::size_t kMaxRows = 10'000;

  using TitleFunction = std::function<std::optional<QString>(const QString& nodeId)>;
  using RevealAction = std::function<void(const QString& nodeId)>;

  // `title` gives a node's current title (none when there is no such node); `reveal` brings a node into view.
  // UI thread only.
  RunPanelViewModel(TitleFunction title, RevealAction reveal);
  ~RunPanelViewModel() override;

  BatchObservableCollection<RunLogRowViewModel>& Rows() noexcept { return rows_; }
  const BatchObservableCollection<RunLogRowViewModel>& Rows() const noexcept { return rows_; }

  bool Follow() const noexcept { return follow_; }
  void SetFollow(bool follow) { SetProperty(follow_, follow, "Follow"); }

  std::int64_t DroppedCount() const noexcept { return droppedCount_; }
  // None below 1, else "1,234 earlier rows dropped" (the count grouped in the current locale). UI thread only.
  std::optional<QString> DroppedText() const;
  // Every row's CopyText joined by "\n"; empty for no rows. UI thread only.
  QString AllText() const;

  // Runs Clear; always enabled. UI thread only.
  Command<Unit>& ClearCommand() noexcept { return clearCommand_; }
  // Reveals the row's node when the row has one; always enabled. UI thread only.
  Command<RunLogRowViewModel>& RevealNodeCommand() noexcept { return revealNodeCommand_; }

  // Adds the entries not shown yet (sequence number above the highest received) as rows, keeping the newest
  // 10,000 in one removal and one insertion, and sets DroppedCount from the store's dropped count less what
  // earlier clears accounted for. UI thread only.
  void Append(const std::vector<Sequenced<RunLogEntry>>& entries, std::int64_t storeDropped);

  // Empties the rows and forgets the dropped count, for a new whole-flow run. UI thread only.
  void Reset();

  // Empties the rows; the dropped text then counts only what the store drops from now on. UI thread only.
  void Clear();

private:
  void SetDroppedCount(std::int64_t count);

  TitleFunction title_;
  RevealAction reveal_;
  BatchObservableCollection<RunLogRowViewModel> rows_;
  bool follow_ = true;
  std::int64_t droppedCount_ = 0;
  std::int64_t lastSeq_ = 0;
  std::int64_t clearedBase_ = 0;
  Command<Unit> clearCommand_;
  Command<RunLogRowViewModel> revealNodeCommand_;
};

}  // namespace quorb::editor
