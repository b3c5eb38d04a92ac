// The cross-process lock that makes the secret store's read-modify-write changes exclusive for one user.
#pragma once

#include <utility>

namespace quorb {

// Serializes the secret store's changes across every process of the same user.
class ISecretMutationLock {
public:
  // The lock while it is held: owns the open lock file (or nothing, for a lock that needs no file). Closing the
  // file releases the lock, so a process that ends while holding it releases it too.
  class Held {
  public:
    Held() noexcept = default;
    explicit Held(int fd) noexcept : fd_(fd) {}
    ~Held() { Dispose(); }
    Held(Held&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Held& operator=(Held&& other) noexcept {
      if (this != &other) {
        Dispose();
        fd_ = std::exchange(other.fd_, -1);
      }
      return *this;
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    // Releases the lock; a second call does nothing. One thread at a time.
    void Dispose() noexcept;

    // Whether this object still holds an open lock file. One thread at a time.
    bool HoldsFile() const noexcept { return fd_ >= 0; }

  private:
    int fd_ = -1;
  };

  virtual ~ISecretMutationLock() = default;

  // Blocks until the lock is held or the lock's budget is spent; throws SecretStoreException on time-out.
  // Thread-safe.
  virtual Held Acquire() = 0;
};

}  // namespace quorb
