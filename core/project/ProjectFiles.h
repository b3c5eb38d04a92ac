// Paths of the project model: the recursive walk of a project folder and the path helpers every part shares.
#pragma once

#include "core/abstractions/IFileSystem.h"
#include "core/common/Ordinal.h"

#include <string>
#include <string_view>

namespace quorb {

class ProjectFiles {
public:
  // The project's state folder, skipped by every walk (ASCII letters compared case-insensitively).
  static constexpr std::string_view kStateFolderName = ".quorb";

  // The full paths of the files under `root` whose names match `pattern` ("*" any run of characters,
  // case-sensitive): depth first, pre-order — a directory's own files, then its subdirectories in the order
  // the file system lists them. Lazy; empty when root is not a directory; a directory that vanishes meanwhile
  // contributes nothing. With skipStateFolder, folders named ".quorb" are not entered at any depth. The walk
  // enters only real directories (the file service lists no links), so it stays under root and ends also
  // when a link leads back to an ancestor. An unreadable directory throws while the sequence is read.
  // `fileSystem` must outlive the sequence. Thread-safe (each sequence: one thread at a time).
  static PathSequence EnumerateRecursive(const IFileSystem& fileSystem, const std::string& root,
                                         std::string_view pattern, bool skipStateFolder);

  // The order of paths everywhere in the project model: ordinal and case-sensitive.
  using PathComparer = OrdinalLess;

  // The absolute, lexically normalised form of a path ("." and ".." resolved, separators collapsed, no
  // trailing separator except for "/"), relative paths taken from the current directory. Reads no file.
  // Thread-safe.
  static std::string FullPath(std::string_view path);

  // The path of the parent folder ("/a/b" for "/a/b/c.x"). Thread-safe.
  static std::string DirectoryOf(std::string_view path);

  // The last element of the path ("c.x" for "/a/b/c.x"). Thread-safe.
  static std::string FileName(std::string_view path);

  // The last element without its extension (the text from its last "."): "c" for "/a/b/c.x", "" for
  // ".quorbflow". Thread-safe.
  static std::string FileNameWithoutExtension(std::string_view path);

  // `relative` resolved against `directory` and made full; a path that is already absolute only made full.
  // Thread-safe.
  static std::string Resolve(std::string_view directory, std::string_view relative);

  // The two paths joined with one separator. Thread-safe.
  static std::string Combine(std::string_view directory, std::string_view name);
};

}  // namespace quorb
