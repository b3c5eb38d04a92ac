// Naming, locking and sweeping the temporary siblings of a file being written.
#include "core/common/TemporarySiblings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quorb {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kRandomDigits = 24;
constexpr std::size_t kDigits = 32;

// FNV-1a over the random digits, salted so that it is ours alone.
std::uint32_t Check(std::string_view digits) {
  std::uint32_t hash = 2166136261u;
  for (const char c : std::string_view("quorb-temporary:")) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  for (const char c : digits) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

void AppendCheck(std::string& out, std::string_view digits) {
  const std::uint32_t check = Check(digits);
  for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(check >> shift) & 0xF];
}

bool IsLowerHex(std::string_view text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd = -1;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::string TemporarySiblings::PathFor(std::string_view target, const std::array<std::uint8_t, 12>& random) {
  std::string path(target);
  path += '.';
  const std::size_t digitsAt = path.size();
  for (const std::uint8_t byte : random) {
    path += kHex[byte >> 4];
    path += kHex[byte & 0xF];
  }
  AppendCheck(path, std::string_view(path).substr(digitsAt, kRandomDigits));
  path += kSuffix;
  return path;
}

bool TemporarySiblings::IsSiblingName(std::string_view fileName, std::string_view targetName) {
  if (fileName.size() != targetName.size() + 1 + kDigits + kSuffix.size()) return false;
  if (!fileName.starts_with(targetName) || fileName[targetName.size()] != '.' || !fileName.ends_with(kSuffix)) {
    return false;
  }
  const std::string_view digits = fileName.substr(targetName.size() + 1, kDigits);
  if (!IsLowerHex(digits)) return false;
  std::string check;
  AppendCheck(check, digits.substr(0, kRandomDigits));
  return digits.substr(kRandomDigits) == check;
}

int TemporarySiblings::Create(const std::string& path, unsigned mode) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW,
                                static_cast<mode_t>(mode));
    if (fd < 0) return -1;
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // A sweep may have removed the name between the creation and the lock: then the file is no longer ours
    // to write under it, and the name is made again.
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino) {
      return fd;
    }
    ::close(fd);
  }
  errno = EAGAIN;
  return -1;
}

void TemporarySiblings::RemoveStale(const std::string& target) noexcept {
  try {
    const std::size_t slash = target.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const std::string_view name = slash == std::string::npos ? std::string_view(target)
                                                             : std::string_view(target).substr(slash + 1);
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) return;
    const int directoryFd = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
      if (!IsSiblingName(entry->d_name, name)) continue;
      const int fd = ::openat(directoryFd, entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
      if (fd < 0) continue;
      struct stat opened {};
      struct stat named {};
      // Only a regular file that no writer holds, and that still has the name it was opened by.
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
          ::fstatat(directoryFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
        ::unlinkat(directoryFd, entry->d_name, 0);
      }
      ::close(fd);
    }
    ::closedir(listing);
  } catch (...) {
    // Out of memory: the stale files wait for the next write.
  }
}

}  // namespace quorb
