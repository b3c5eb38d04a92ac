// Zip unpacking over libzip.
#include "infrastructure/update/PackageExtractor.h"

#include "infrastructure/update/UpdateError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace quorb::update {
namespace {

// Unpacks a zip package into a new folder in two passes. The first pass reads every entry's name
// and attributes, rejects the whole package on a bad one and collects the rest as Entry records;
// the second creates the target and writes those records in archive order. Small owners close the
// archive, the entry streams and the output files on every path, including a throw. Limits apply
// to the entry count up front and to the unpacked bytes as they appear. A throw in the second pass
// leaves the target partly filled, so the caller has to discard it.
struct ArchiveCloser {
  void operator()(zip_t* archive) const noexcept { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* file) const noexcept { zip_fclose(file); }
};

// Owns one descriptor and closes it once; copying is deleted because two owners would close the
// same number twice.
class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const noexcept { return fd_; }
  // Closes now so a failing close (a full disk) is seen.
  bool Close() noexcept {
    const int fd = fd_;
    // Cleared before closing so that the destructor does not close the number again, when it may
    // already belong to another file.
    fd_ = -1;
    return ::close(fd) == 0;
  }

private:
  int fd_;
};

// What the second pass needs from the first. Name has lost its trailing slash, so IsDirectory is
// the only sign of a folder.
struct Entry {
  zip_uint64_t Index;
  std::string Name;
  bool IsDirectory;
  bool IsExecutable;
};

}  // namespace

// Judges the name part by part: "bin/app" passes, "a/../b" fails at its second part and "a//b" at
// the empty one. One trailing slash is allowed, as it marks a folder.
bool PackageExtractor::IsSafeEntryName(std::string_view name) noexcept {
  if (name.empty() || name.front() == '/') return false;
  if (name.back() == '/') name.remove_suffix(1);
  if (name.empty()) return false;
  std::size_t start = 0;
  // The bound includes size() so that an empty last part is still seen: "a//" becomes "a/", whose
  // second part starts at 2, the very end, and is refused.
  while (start <= name.size()) {
    const std::size_t slash = name.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? name.size() : slash;
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

void PackageExtractor::Extract(const std::filesystem::path& package, const std::filesystem::path& target,
                               const ExtractLimits& limits) {
  int openError = 0;
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(package.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &openError));
  if (!archive) throw UpdateError("The package is not a readable zip file.");
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0 || static_cast<std::uint64_t>(count) > limits.MaxEntries) {
    throw UpdateError("The package has too many entries.");
  }

  // Every name is judged before the first byte is written.
  std::vector<Entry> entries;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    // Raw means the stored bytes without conversion, so the name judged here is the one later used
    // on disk.
    const char* raw = zip_get_name(archive.get(), i, ZIP_FL_ENC_RAW);
    if (raw == nullptr) throw UpdateError("The package has an unreadable entry.");
    std::string name(raw);
    if (!IsSafeEntryName(name)) throw UpdateError("The package has an entry outside its folder: '" + name + "'.");
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(archive.get(), i, 0, &system, &attributes);
    // Unix archives keep the file mode in the upper 16 bits: 0x81ED0000 gives 0100755, a regular
    // file with execute bits. For other systems the mode is 0, so their files are written as 0644.
    const mode_t mode = system == ZIP_OPSYS_UNIX ? static_cast<mode_t>(attributes >> 16) : 0;
    // Links, devices and the like are refused. A Unix mode without type bits is accepted, and then
    // the trailing slash decides whether it is a folder.
    if (system == ZIP_OPSYS_UNIX && (S_ISLNK(mode) || ((mode & S_IFMT) != 0 && !S_ISREG(mode) && !S_ISDIR(mode)))) {
      throw UpdateError("The package has an entry that is not a plain file or folder: '" + name + "'.");
    }
    const bool isDirectory = name.back() == '/' || S_ISDIR(mode);
    if (name.back() == '/') name.pop_back();
    entries.push_back(Entry{i, std::move(name), isDirectory, (mode & 0111) != 0});
  }

  std::error_code error;
  // create_directory returns false for a folder that already exists, so the target must be new and
  // its parent must be present.
  if (!std::filesystem::create_directory(target, error) || error) {
    throw UpdateError("The folder '" + target.string() + "' cannot be created.");
  }
  std::uint64_t total = 0;
  std::array<char, 64 * 1024> buffer{};
  for (const Entry& entry : entries) {
    const std::filesystem::path path = target / entry.Name;
    if (entry.IsDirectory) {
      std::filesystem::create_directories(path, error);
      if (error) throw UpdateError("The folder '" + entry.Name + "' cannot be created.");
      continue;
    }
    // Archives need not list their folders, so parents are created on demand; existing ones are no
    // error.
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) throw UpdateError("The folder of '" + entry.Name + "' cannot be created.");
    // O_EXCL: an entry listed twice (or a file where a folder was) is refused, never overwritten.
    FileDescriptor out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              entry.IsExecutable ? 0755 : 0644));
    if (out.Get() < 0) throw UpdateError("The file '" + entry.Name + "' cannot be written.");
    std::unique_ptr<zip_file_t, EntryCloser> in(zip_fopen_index(archive.get(), entry.Index, 0));
    if (!in) throw UpdateError("The entry '" + entry.Name + "' cannot be read.");
    while (true) {
      const zip_int64_t got = zip_fread(in.get(), buffer.data(), buffer.size());
      if (got < 0) throw UpdateError("The entry '" + entry.Name + "' is damaged.");
      if (got == 0) break;
      total += static_cast<std::uint64_t>(got);
      // Counts bytes actually unpacked, across all entries and before writing them. With a limit
      // of 100000, a first block of 65536 is written, and a second one brings the total to 131072
      // and is refused.
      if (total > limits.MaxTotalBytes) throw UpdateError("The package unpacks to more than its limit.");
      // A write may take only part of the block, so the rest is offered again from where it
      // stopped.
      for (zip_int64_t done = 0; done < got;) {
        const ssize_t wrote = ::write(out.Get(), buffer.data() + done, static_cast<std::size_t>(got - done));
        if (wrote < 0) throw UpdateError("The file '" + entry.Name + "' cannot be written.");
        done += wrote;
      }
    }
    // Exact modes whatever the umask: execute bits are what make the new version start.
    if (::fchmod(out.Get(), entry.IsExecutable ? 0755 : 0644) != 0 || ::fsync(out.Get()) != 0 || !out.Close()) {
      throw UpdateError("The file '" + entry.Name + "' cannot be written.");
    }
  }
}

}  // namespace quorb::update
