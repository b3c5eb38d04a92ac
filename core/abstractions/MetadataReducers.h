// Merging the metadata of the messages one activation consumes, and the errors of frames that disagree.
#pragma once

#include "core/abstractions/MessageIdSource.h"
#include "core/abstractions/MessageMetadata.h"
#include "core/common/Error.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorb {

// Two merged messages carry different loop frames under one "loop:" key.
class LoopFrameMismatchException : public Error {
public:
  // "Cannot merge messages from different loop instances/iterations on '<key>': <first InstanceId>#<first
  // Iteration> vs <other InstanceId>#<other Iteration>." Thread-safe.
  LoopFrameMismatchException(std::string key, const LoopFrame& first, const LoopFrame& other);
  const std::string& Key() const noexcept { return key_; }

private:
  std::string key_;
};

// Two merged messages carry different scope markers under one "scope:" key.
class ScopeMarkerMismatchException : public Error {
public:
  // "Cannot merge messages carrying different scope markers on '<key>': <first ScopeId>/<first Pid> vs
  // <other ScopeId>/<other Pid>." Thread-safe.
  ScopeMarkerMismatchException(std::string key, const ScopeMarker& first, const ScopeMarker& other);
  const std::string& Key() const noexcept { return key_; }

private:
  std::string key_;
};

// Two merged messages are parts of different scatters or positions.
class PartsFrameMismatchException : public Error {
public:
  // "Cannot merge messages from different scatter parts: <first Id>#<first Index>/<first Count> vs <other
  // Id>#<other Index>/<other Count>." Thread-safe.
  PartsFrameMismatchException(const PartsFrame& first, const PartsFrame& other);
  const PartsFrame& First() const noexcept { return first_; }
  const PartsFrame& Other() const noexcept { return other_; }

private:
  PartsFrame first_;
  PartsFrame other_;
};

// Picks the one value a key keeps from its values across the merged messages (in message order).
using MetadataReducer = std::function<MetadataValue(const std::vector<MetadataValue>& values)>;

// The metadata merger of one run: the run's id source and a table of custom reducers by key (ordinal). The
// system registers no custom reducer; the table is only read after construction.
class MetadataReducers {
public:
  using ReducerTable = std::map<std::string, MetadataReducer, std::less<>>;

  // A merger with an empty custom-reducer table. Thread-safe.
  explicit MetadataReducers(std::shared_ptr<IMessageIdSource> ids);
  MetadataReducers(std::shared_ptr<IMessageIdSource> ids, ReducerTable reducers);

  // Merges the metadata of the messages one activation consumed (or the parts a gather reassembles), in the
  // given order: "msg:id" first (one input id kept; none or several make a new id, several with their ids as
  // parents), "msg:seq" dropped, then every other key in order of first appearance, valued by the frame rules
  // ("loop:", "scope:", "parts"), a custom reducer, or else the last value. Throws the three mismatch errors,
  // or InvalidOperationError when a "loop:" key or "parts" holds no frame at all; the inputs are never
  // changed. Thread-safe (reducers permitting).
  MessageMetadata Merge(std::span<const MessageMetadata> inputs) const;

  // Merge of a single input that keeps its id and needs no rule or custom reducer: none when Merge must decide.
  // Never makes an id and never calls a reducer. Thread-safe.
  std::optional<MessageMetadata> MergeSingle(const MessageMetadata& input) const;

private:
  MessageId MergeIds(std::span<const MessageMetadata> inputs) const;

  std::shared_ptr<IMessageIdSource> ids_;
  ReducerTable reducers_;
};

}  // namespace quorb
