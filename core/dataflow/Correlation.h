// Correlation: which logical copy of a message flow (loop iterations, scatter part) a message belongs to.
#pragma once

#include "core/abstractions/LoopFrame.h"
#include "core/abstractions/PartsFrame.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorb {

struct Message;

// An immutable value: loop frames keyed by the loop node's id, sorted by key in ordinal order with unique keys,
// and the parts frame of a scattered message or none. A cheap handle to shared state: copies share it, the
// hash is computed once, and the empty correlation (Root) allocates nothing. Operations that keep a
// correlation unchanged return the same instance (see SameAs).
class Correlation {
public:
  using Frame = std::pair<std::string, LoopFrame>;

  // The root correlation: no frames, no parts. Thread-safe.
  Correlation() noexcept = default;

  // The shared empty correlation. Thread-safe.
  static const Correlation& Root() noexcept;

  // Sorts the frames by key (ordinal, stable); Root when there is no frame and no parts. Keys are expected to be
  // unique. Thread-safe.
  static Correlation Of(std::vector<Frame> frames, std::optional<PartsFrame> parts);

  // The loop frames under "loop:<key>" and the parts frame under "parts" of a message's metadata; entries of
  // other keys, or of those keys with values of another type, are ignored. Thread-safe.
  static Correlation FromMessage(const Message& message);
  // Whether FromMessage(message).WithoutSelf(key) is the root (no loop frame but `key`'s, no parts), found
  // without building either. Thread-safe.
  static bool IsRootWithout(const Message& message, std::string_view key) noexcept;
  // Whether FromMessage(message) equals `correlation`, found without building a correlation. Thread-safe.
  static bool MessageMatches(const Message& message, const Correlation& correlation) noexcept;
  // Whether FromMessage(message).WithoutSelf(key) equals `correlation`, found without building a correlation.
  // Thread-safe.
  static bool MessageMatchesWithout(const Message& message, std::string_view key,
                                    const Correlation& correlation) noexcept;
  // FromMessage(message), sharing `likely` when the message's correlation equals it: the messages a node
  // emits carry, as a rule, the correlation it ran at. Thread-safe.
  static Correlation FromMessage(const Message& message, const Correlation& likely);

  // The frames in key order. Thread-safe.
  const std::vector<Frame>& Frames() const noexcept;
  // The parts frame, or none. Thread-safe.
  const std::optional<PartsFrame>& Parts() const noexcept;
  // True for a correlation with no frames and no parts. Thread-safe.
  bool IsRoot() const noexcept { return data_ == nullptr; }

  // The frame stored under `key` (ordinal), or none. Thread-safe.
  std::optional<LoopFrame> TryGetFrame(std::string_view key) const;

  // Whether a frame is stored under `key` (ordinal). Thread-safe.
  bool HasFrame(std::string_view key) const noexcept;

  // This correlation with the frame under `key` added or replaced; the parts are kept. Thread-safe.
  Correlation With(std::string key, LoopFrame frame) const;

  // Without the frame under `key` (parts kept); this very instance when there is no such frame. Thread-safe.
  Correlation WithoutSelf(std::string_view key) const;

  // Only the frames whose key `keys` contains (anything with contains(key), such as a set of strings); the
  // parts are always dropped. Thread-safe.
  template <class KeySet>
  Correlation RestrictTo(const KeySet& keys) const {
    return RestrictWhere([&keys](const std::string& key) { return keys.contains(key); });
  }

  // The hash computed at construction. Thread-safe.
  std::size_t Hash() const noexcept { return data_ ? data_->hash : 0; }

  // "none" for the root; otherwise key:instance#iteration for each frame joined by ",", then "+" (only after
  // frames) and parts:id#index/count when there is a parts frame: "n_a:i1#2+parts:p#0/3". Thread-safe.
  std::string ToString() const;

  // True when both handles share the same state (the same instance). Thread-safe.
  bool SameAs(const Correlation& other) const noexcept { return data_ == other.data_; }

  // Value equality: the same instance, or frame count and hash first, then parts, then keys and frames in
  // order. Thread-safe.
  friend bool operator==(const Correlation& a, const Correlation& b) noexcept {
    return a.data_ == b.data_ || EqualValues(a, b);
  }

private:
  struct Data {
    std::vector<Frame> frames;
    std::optional<PartsFrame> parts;
    std::size_t hash = 0;
  };

  static bool EqualValues(const Correlation& a, const Correlation& b) noexcept;

  explicit Correlation(std::shared_ptr<const Data> data) noexcept : data_(std::move(data)) {}
  Correlation RestrictWhere(const std::function<bool(const std::string&)>& keep) const;

  std::shared_ptr<const Data> data_;
};

}  // namespace quorb

template <>
struct std::hash<quorb::Correlation> {
  std::size_t operator()(const quorb::Correlation& correlation) const noexcept { return correlation.Hash(); }
};
