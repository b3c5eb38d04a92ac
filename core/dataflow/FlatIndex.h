// FlatIndex: an open-addressing index from hashes to positions in a table kept elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorb {

// Finds a position (in whatever table the owner keeps: a deque, a vector) by its key's hash, and asks the owner
// whether the key there is the one looked for. Each position costs eight bytes and keeps its hash, so a probe
// neither chases a pointer nor hashes a key again, which the run's growing tables (a loop of many iterations
// adds rows, outcomes and values per iteration) otherwise do on every lookup. Positions are never removed.
// Not thread-safe: one owner thread.
class FlatIndex {
public:
  // The position stored under `hash` for which `matches(position)` holds, or -1. Owner thread only.
  template <class Matches>
  std::int64_t Find(std::size_t hash, const Matches& matches) const {
    return FindTag(TagOf(hash), matches);
  }

  // Adds `position` under `hash`; the caller knows that no position with an equal key is stored. Owner thread
  // only.
  void Insert(std::size_t hash, std::uint32_t position) { InsertTag(TagOf(hash), position); }

  // The 32-bit tag a hash is filed under: its bucket is taken from the tag's top bits. Thread-safe.
  static std::uint32_t TagOf(std::size_t hash) noexcept {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(hash) * 0x9E3779B97F4A7C15ULL) >> 32);
  }

  // Find and Insert by a tag the caller made: keys whose tags differ by a little land in neighbouring buckets,
  // so a caller that looks up related keys together (one correlation at many nodes) can keep them on one
  // cache line. Owner thread only.
  template <class Matches>
  std::int64_t FindTag(std::uint32_t tag, const Matches& matches) const {
    if (count_ == 0) return -1;
    for (std::size_t i = Home(tag);; i = (i + 1) & mask_) {
      const Bucket& bucket = buckets_[i];
      if (bucket.Position == 0) return -1;
      if (bucket.Tag == tag && matches(static_cast<std::size_t>(bucket.Position - 1))) return bucket.Position - 1;
    }
  }

  // Calls `visit(position)` for every position filed under `tag`, in probe order (not insertion order); the
  // caller tells keys that merely share the tag apart. Owner thread only.
  template <class Visit>
  void ForEachTag(std::uint32_t tag, const Visit& visit) const {
    if (count_ == 0) return;
    // Positions are never removed, so every position filed under a tag lies between its home and the next
    // empty bucket.
    for (std::size_t i = Home(tag);; i = (i + 1) & mask_) {
      const Bucket& bucket = buckets_[i];
      if (bucket.Position == 0) return;
      if (bucket.Tag == tag) visit(static_cast<std::size_t>(bucket.Position - 1));
    }
  }

  void InsertTag(std::uint32_t tag, std::uint32_t position) {
    // At most seven eighths full, so probes stay short.
    if ((count_ + 1) * 8 > buckets_.size() * 7) Grow();
    Place(Bucket{tag, position + 1});
    ++count_;
  }

  // Forgets every position. Owner thread only.
  void Clear() {
    buckets_.clear();
    count_ = 0;
    mask_ = 0;
    shift_ = 32;
  }

  std::size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }

private:
  struct Bucket {
    // TagOf(hash), or the caller's own tag: the bucket is taken from its top bits, so growing needs no key.
    std::uint32_t Tag = 0;
    // The position plus one; zero marks an empty bucket.
    std::uint32_t Position = 0;
  };

  std::size_t Home(std::uint32_t tag) const noexcept { return shift_ >= 32 ? 0 : static_cast<std::size_t>(tag >> shift_); }

  void Place(const Bucket& placed) {
    std::size_t i = Home(placed.Tag);
    while (buckets_[i].Position != 0) i = (i + 1) & mask_;
    buckets_[i] = placed;
  }

  void Grow() {
    const std::size_t size = buckets_.empty() ? 16 : buckets_.size() * 2;
    std::vector<Bucket> old(size);
    old.swap(buckets_);
    mask_ = size - 1;
    shift_ = 32;
    for (std::size_t s = size; s > 1; s >>= 1) --shift_;
    for (const Bucket& bucket : old) {
      if (bucket.Position != 0) Place(bucket);
    }
  }

  std::vector<Bucket> buckets_;
  std::size_t count_ = 0;
  std::size_t mask_ = 0;
  // 32 minus the number of bucket bits.
  unsigned shift_ = 32;
};

}  // namespace quorb
