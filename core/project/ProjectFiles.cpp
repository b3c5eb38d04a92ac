// The recursive project walk as a lazy cursor over the file service's listings, and the path helpers.
#include "core/project/ProjectFiles.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quorb {
namespace {

// Walks a folder tree one file at a time and does the path arithmetic on strings. The walk keeps a
// stack of folders still to visit and lists a folder only when the reader reaches it, so a reader
// may stop early without paying for the rest. FullPath gives a path one spelling, so that equal
// locations compare equal as text; the walk's root and Resolve go through it, while the other
// helpers only cut or join.
bool EqualsAsciiIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

class RecursiveCursor final : public IPathCursor {
public:
  RecursiveCursor(const IFileSystem& fileSystem, std::string root, std::string pattern, bool skipStateFolder)
      : fs_(fileSystem), root_(std::move(root)), pattern_(std::move(pattern)), skipStateFolder_(skipStateFolder) {}

  std::optional<std::string> Next() override {
    // The root is checked on the first call, not at construction. A missing root leaves the stack
    // empty, and the loop below ends at once.
    if (!started_) {
      started_ = true;
      if (fs_.DirectoryExists(root_)) pending_.push_back(root_);
    }
    for (;;) {
      if (files_) {
        if (std::optional<std::string> file = files_->Next()) return file;
        // Subfolders are pushed only after the folder's own files run out, while current_ still
        // names that folder. The next pop overwrites it.
        files_.reset();
        PushSubdirectories();
      }
      if (pending_.empty()) return std::nullopt;
      // The folder leaves the stack before it is listed, so if the listing throws, a further call
      // goes on with the next pending folder.
      current_ = std::move(pending_.back());
      pending_.pop_back();
      files_.emplace(fs_.EnumerateFiles(current_, pattern_));
    }
  }

private:
  // Pushed in reverse so that they are visited in the order the file system listed them.
  void PushSubdirectories() {
    std::vector<std::string> subdirectories;
    for (const std::string& directory : fs_.EnumerateDirectories(current_)) {
      if (skipStateFolder_ && EqualsAsciiIgnoreCase(ProjectFiles::FileName(directory), ProjectFiles::kStateFolderName)) {
        continue;
      }
      subdirectories.push_back(directory);
    }
    // With subfolders a and b, b is pushed first and a is popped first; a's own subfolders then
    // land above b, giving the order a, a/x, b.
    for (auto it = subdirectories.rbegin(); it != subdirectories.rend(); ++it) pending_.push_back(std::move(*it));
  }

  const IFileSystem& fs_;
  std::string root_;
  std::string pattern_;
  bool skipStateFolder_;
  bool started_ = false;
  std::vector<std::string> pending_;
  std::string current_;
  std::optional<PathSequence> files_;
};

}  // namespace

PathSequence ProjectFiles::EnumerateRecursive(const IFileSystem& fileSystem, const std::string& root,
                                              std::string_view pattern, bool skipStateFolder) {
  return PathSequence(std::make_unique<RecursiveCursor>(fileSystem, FullPath(root), std::string(pattern),
                                                        skipStateFolder));
}

std::string ProjectFiles::FullPath(std::string_view path) {
  std::filesystem::path p{std::string(path)};
  if (!p.is_absolute()) {
    std::error_code error;
    // The error code overload does not throw when the current directory cannot be read; the path
    // is then taken from "/".
    const std::filesystem::path current = std::filesystem::current_path(error);
    p = (error ? std::filesystem::path("/") : current) / p;
  }
  // Normalising keeps a trailing separator, so "/a/b/../" becomes "/a/" and the loop trims it to
  // "/a"; the size test preserves "/". The work is purely textual, so links are not followed.
  std::string full = p.lexically_normal().string();
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  return full;
}

std::string ProjectFiles::DirectoryOf(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return std::string();
  // For "/c.x" the text before the slash is empty, so the root is returned explicitly.
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string ProjectFiles::FileName(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ProjectFiles::FileNameWithoutExtension(std::string_view path) {
  std::string name = FileName(path);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

std::string ProjectFiles::Resolve(std::string_view directory, std::string_view relative) {
  if (!relative.empty() && relative.front() == '/') return FullPath(relative);
  return FullPath(Combine(directory, relative));
}

std::string ProjectFiles::Combine(std::string_view directory, std::string_view name) {
  std::string path(directory);
  // An empty directory gets no separator, which would otherwise turn a relative name into an
  // absolute path.
  if (!path.empty() && path.back() != '/' && !name.empty()) path += '/';
  path += name;
  return path;
}

}  // namespace quorb
