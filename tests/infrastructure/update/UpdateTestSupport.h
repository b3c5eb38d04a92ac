// Signing keys, zip packages, fake installs and a release feed over TLS, all made at test time.
#pragma once

#include "infrastructure/update/ReleaseFeed.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quorb::updatetest {

// A fresh Ed25519 key pair; the private half never leaves the test process.
class SigningKey {
public:
  SigningKey();
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  std::string PublicKeyHex() const;
  // The release's signature over its signed statement, as 128 hex digits.
  std::string Sign(const update::ReleaseEntry& release) const;

private:
  struct Key;
  std::unique_ptr<Key> key_;
};

struct ZipEntry {
  std::string Name;
  std::string Content;
  unsigned Mode = 0100644;  // Unix mode stored in the entry's external attributes
};

// The bytes of a zip file holding `entries` in order.
std::string MakeZip(const std::vector<ZipEntry>& entries);

// A package of the application at `version`: bin/quorb-desktop writes the version into $QUORB_TEST_MARK.
std::string MakeAppPackage(const std::string& version);

// A release entry describing `body`, signed by `key`.
update::ReleaseEntry DescribeRelease(const std::string& version, const std::string& file, const std::string& body,
                                     const SigningKey& key);

// The feed text listing `releases`.
std::string FeedText(const std::vector<update::ReleaseEntry>& releases);

// A temporary folder removed with everything in it.
class TempFolder {
public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

private:
  std::filesystem::path path_;
};

// Installs the fake application of `version` under `root` as the first install would: its version folder,
// `current` pointing at it, and the launcher. Returns the application's path.
std::filesystem::path InstallFakeApp(const std::filesystem::path& root, const std::string& version);

// Runs `program` with QUORB_TEST_MARK set to `mark`, waits for it (bounded), and returns what it wrote there;
// empty when it did not run.
std::string RunAndReadMark(const std::filesystem::path& program, const std::filesystem::path& mark);

// Waits (bounded) for `file` to exist with content and returns it; empty on time-out.
std::string WaitForFile(const std::filesystem::path& file, std::chrono::seconds limit = std::chrono::seconds(20));

// Files served over TLS on 127.0.0.1 by a separate process, so the test process itself keeps no threads and may
// fork. Paths are "/name"; anything else answers 404. The authority's certificate is CertificatePem().
class FeedServerProcess {
public:
  explicit FeedServerProcess(std::map<std::string, std::string> files);
  ~FeedServerProcess();
  FeedServerProcess(const FeedServerProcess&) = delete;
  FeedServerProcess& operator=(const FeedServerProcess&) = delete;

  std::string BaseUrl() const;
  const std::string& CertificatePem() const { return certificatePem_; }

private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string certificatePem_;
};

}  // namespace quorb::updatetest
