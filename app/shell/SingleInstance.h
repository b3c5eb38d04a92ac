// Lazily created single instances and the ledger that releases them in reverse creation order.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace quorb {

// Remembers, in creation order, how to release each single instance a composition root created. A single
// records itself once its object is complete, so objects it asked for while being built come before it and
// are released after it. The owner calls ReleaseAll while the singles still exist; destroying the ledger
// releases nothing (each single releases its own object when it goes).
class InstanceLedger {
public:
  InstanceLedger() = default;
  InstanceLedger(const InstanceLedger&) = delete;
  InstanceLedger& operator=(const InstanceLedger&) = delete;
  ~InstanceLedger() = default;

  // Notes a created instance and how to release it. Thread-safe.
  void Record(std::string name, std::function<void()> release) {
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{std::move(name), std::move(release)});
  }

  // The names of the instances created so far, oldest first. Thread-safe.
  std::vector<std::string> Names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const Entry& entry : entries_) names.push_back(entry.name);
    return names;
  }

  // Releases every recorded instance, newest first; each release runs without the ledger's lock held.
  // Not concurrently with requests for instances (the owner's teardown).
  void ReleaseAll() {
    for (;;) {
      Entry entry;
      {
        std::lock_guard lock(mutex_);
        if (entries_.empty()) return;
        entry = std::move(entries_.back());
        entries_.pop_back();
      }
      entry.release();
    }
  }

private:
  struct Entry {
    std::string name;
    std::function<void()> release;
  };

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

// One object, created on the first request by the factory given with it and kept until the ledger releases
// it. Two threads asking at once get the same object; a factory that throws leaves the slot empty for the
// next request. The slot's lock is held while its factory runs, which is what makes the object single; a
// factory may therefore ask other singles, but never, through a cycle, its own.
template <class T>
class Single {
public:
  explicit Single(std::string name) : name_(std::move(name)) {}
  Single(const Single&) = delete;
  Single& operator=(const Single&) = delete;

  // The object, created by `create` on the first call. Thread-safe.
  template <class Factory>
  std::shared_ptr<T> Get(InstanceLedger& ledger, Factory&& create) {
    std::lock_guard lock(mutex_);
    if (!created_) {
      value_ = create();
      created_ = true;
      ledger.Record(name_, [this] {
        std::lock_guard releasing(mutex_);
        value_.reset();
      });
    }
    return value_;
  }

private:
  std::string name_;
  std::mutex mutex_;  // before the ledger's
  bool created_ = false;
  std::shared_ptr<T> value_;
};

}  // namespace quorb
