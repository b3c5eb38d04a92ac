// The metadata keys the engine owns.
#pragma once

#include <string>
#include <string_view>

namespace quorb {

class ReservedKeys {
public:
  ReservedKeys() = delete;

  // MessageId; recomputed by every merge, so always the first entry of merged metadata.
  static constexpr std::string_view kMessageId = "msg:id";
  // int64, the run's message sequence number; never survives a merge.
  static constexpr std::string_view kSequence = "msg:seq";
  // PartsFrame of a scatter's part.
  static constexpr std::string_view kParts = "parts";
  // The indices of the parts a gather did not receive, ascending.
  static constexpr std::string_view kMergePartial = "merge:partial";
  // Followed by a loop node's id: LoopFrame.
  static constexpr std::string_view kLoopPrefix = "loop:";
  // Followed by a scope id: ScopeMarker.
  static constexpr std::string_view kScopePrefix = "scope:";

  // True for the four exact keys and every key that begins with "loop:" or "scope:", compared ordinally (so
  // "Loop:x" and "msg:ID" are not reserved). Thread-safe.
  static bool IsReserved(std::string_view key) noexcept;

  // "loop:" followed by the loop node's id. Thread-safe.
  static std::string LoopKey(std::string_view loopNodeId);

  // "scope:" followed by the scope id. Thread-safe.
  static std::string ScopeKey(std::string_view scopeId);
};

}  // namespace quorb
