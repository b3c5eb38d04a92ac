// NodeOutputViewModel: the live output window of one node.
#pragma once

// The meta-object compiler reads only the class below; the engine's headers use language features it
// does not parse.
#ifndef Q_MOC_RUN
#include "editor/BatchObservableCollection.h"
#include "editor/NodeViewModel.h"
#include "editor/RunActivity.h"
#include "editor/Sequenced.h"
#include "mvvm/Disposable.h"
#include "mvvm/Observable.h"
#include "mvvm/ObservableObject.h"
#endif

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quorb::editor {

// One line in an output window. Equal when all members are.
struct OutputLineViewModel {
  std::int64_t Seq = 0;
  OutputLineKind Kind = OutputLineKind::StdOut;
  QString Text;
  friend bool operator==(const OutputLineViewModel&, const OutputLineViewModel&) = default;
};

// The output window of one node: its newest 5,000 output lines, a header saying the node's run state in words,
// a placeholder for an empty window, the count of lines lost to the caps, and the follow and wrap switches.
// The editor makes it from the store's snapshot of the node's output, keeps it under the node's id while the
// window is open, appends each chunk for the node at every refresh and resets it at each session that covers
// the node. Lines are told apart by the store's sequence numbers, so a line that arrives twice (in the
// snapshot and again in the next chunk) is shown once.
//
// Announces "Header" and "EmptyText" whenever the node announces a change of its run state, "HasLines" and
// "EmptyText" after every append or reset, "DroppedCount" and "DroppedText", "Follow" and "Wrap".
// UI thread only.
class NodeOutputViewModel final : public ObservableObject {
  Q_OBJECT

public:
  static constexpr std::size_t kMaxLines = 5'000;

  // Seeds the window with `snapshot` and starts watching `node`. UI thread only.
  NodeOutputViewModel(std::shared_ptr<NodeViewModel> node, const OutputSnapshot& snapshot);
  ~NodeOutputViewModel() override;

  const std::shared_ptr<NodeViewModel>& Node() const noexcept { return node_; }

  // "Output — " and the node's title. UI thread only.
  QString Title() const;
  // The run state in words: "● Running 12s", "Retrying…", "Paused", "Completed in 1.2 s", "Failed",
  // "Cancelled", "Abandoned (did not stop in time)", "Completed" or "Not run". UI thread only.
  QString Header() const;
  // None while there are lines; else "Waiting for output…" while running, "No output yet" for a node that
  // never ran, "No output captured" otherwise. UI thread only.
  std::optional<QString> EmptyText() const;

  BatchObservableCollection<OutputLineViewModel>& Lines() noexcept { return lines_; }
  const BatchObservableCollection<OutputLineViewModel>& Lines() const noexcept { return lines_; }
  bool HasLines() const noexcept { return !lines_.Empty(); }

  std::int64_t DroppedCount() const noexcept { return droppedCount_; }
  // None when nothing was dropped, else "[1,200 earlier lines dropped]" (grouped in the current locale).
  // UI thread only.
  std::optional<QString> DroppedText() const;

  bool Follow() const noexcept { return follow_; }
  void SetFollow(bool follow) { SetProperty(follow_, follow, "Follow"); }
  bool Wrap() const noexcept { return wrap_; }
  void SetWrap(bool wrap) { SetProperty(wrap_, wrap, "Wrap"); }

  // Every line's text joined by "\n". UI thread only.
  QString AllText() const;

  // Raised by the editor when the window should close (its node is gone or the editor is disposed).
  // UI thread only.
  EventSubject<Unit>& CloseRequested() noexcept { return closeRequested_; }
  // Raised by the main window once the window has closed. UI thread only.
  EventSubject<Unit>& Closed() noexcept { return closed_; }

  // Adds the lines not shown yet; first drops the shown lines the store no longer holds (sequence number below
  // `firstSeq`), then as many of the oldest as keep the window at 5,000, in one removal and one insertion;
  // DroppedCount := `dropped`. UI thread only.
  void Append(const std::vector<Sequenced<OutputLine>>& lines, std::int64_t dropped, std::int64_t firstSeq);

  // Empties the window for a new session of its node, whose lines the store numbers from 1 again.
  // UI thread only.
  void Reset();

  // Stops watching the node and completes both signals. Idempotent. UI thread only.
  void Dispose();

private:
  void SetDroppedCount(std::int64_t count);

  std::shared_ptr<NodeViewModel> node_;
  BatchObservableCollection<OutputLineViewModel> lines_;
  std::int64_t droppedCount_ = 0;
  std::int64_t lastSeq_ = 0;
  bool follow_ = true;
  bool wrap_ = false;
  EventSubject<Unit> closeRequested_;
  EventSubject<Unit> closed_;
  Disposable watch_;
};

}  // namespace quorb::editor
