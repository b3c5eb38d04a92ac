// The secret store's cross-process lock: an exclusive advisory lock on a file in a private directory.
#pragma once

#include "secrets/ISecretMutationLock.h"

#include <chrono>
#include <string>
#include <string_view>

namespace quorb {

// The programs the ownership check starts: the directory owner's numeric id comes from `Stat` ("-c", "%u",
// directory), the current user's from `Id` ("-u").
struct SecretLockTools {
  std::string Stat;
  std::string Id;

  // "/usr/bin/<tool>" when that file exists, else "/bin/<tool>" when it exists, else the bare name (looked up
  // on the search path when started); resolved once per process. Thread-safe.
  static const SecretLockTools& Resolved();

  bool operator==(const SecretLockTools&) const = default;
};

// An exclusive lock on `secrets.lock` in a directory that belongs to the current user and only to them.
//
// Construction prepares the directory: created with mode 0700 when missing (missing parents with the default
// mode), refused when it is a symbolic link or when `stat` says another user owns it, then set to mode 0700.
// The lock file is created with mode 0600 on the first Acquire and never deleted; its content is never read
// or written. Exclusion comes from flock(2) on an open file, so a process that ends releases its lock.
class SecretMutationLock final : public ISecretMutationLock {
public:
  static constexpr std::chrono::milliseconds kDefaultBudget{5000};
  // The longest an ownership tool may run before it is killed and the check is skipped.
  static constexpr int kToolTimeoutMilliseconds = 2000;

  // The default path and budget. Throws as the next constructor does. Thread-safe.
  SecretMutationLock();

  // Prepares the lock directory (the parent of `path`). Throws SecretStoreException (store name: the
  // directory) for a symbolic link or a directory owned by another user, std::filesystem::filesystem_error
  // when the directory cannot be created or is not a directory. A missing, failing, slow or unreadable `stat`
  // or `id` skips the ownership check. Thread-safe.
  SecretMutationLock(std::string path, std::chrono::milliseconds budget);

  // As above with the given ownership tools in place of the resolved ones. Thread-safe.
  SecretMutationLock(std::string path, std::chrono::milliseconds budget, SecretLockTools tools);

  // `$HOME/.local/state/quorb/secrets.lock`; the account's home directory when HOME is unset or empty.
  // Thread-safe.
  static std::string DefaultLockPath();

  // The lock file's path. Thread-safe.
  const std::string& Path() const noexcept { return path_; }

  // Takes the lock without blocking, retrying after 10, 20, 40, 80 and then every 100 ms until the budget is
  // spent; then throws SecretStoreException (store name: the lock path) "could not acquire the secret lock
  // within <seconds>s" with the last open or lock error inside. Blocks the calling thread. Thread-safe.
  Held Acquire() override;

private:
  std::string path_;
  std::chrono::milliseconds budget_;
};

}  // namespace quorb
