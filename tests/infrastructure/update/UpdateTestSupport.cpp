// Test-time keys, packages, installs and feed servers.
#include "infrastructure/update/UpdateTestSupport.h"

#include "infrastructure/http/TestCertificates.h"
#include "infrastructure/http/TestHttpServer.h"
#include "infrastructure/update/InstallLayout.h"

#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

// Handed to `posix_spawn`, so the started program sees the mark path set with `setenv`.
extern char** environ;

namespace quorb::updatetest {
namespace fs = std::filesystem;
using namespace quorb::testing;

namespace {

// Gives two lower-case digits per byte, high half first: 0xAF becomes "af". A 32-byte digest thus
// has 64 characters and a 64-byte signature 128, the lengths the feed tests use.
std::string Hex(const unsigned char* data, std::size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(kHex[data[i] >> 4]);
    out.push_back(kHex[data[i] & 0xF]);
  }
  return out;
}

std::string Sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return Hex(digest, length);
}

// The stream is closed before the mode is set, and setting it explicitly makes the result
// independent of the umask.
void WriteFile(const fs::path& path, const std::string& content, fs::perms perms) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
  fs::permissions(path, perms);
}

}  // namespace

struct SigningKey::Key {
  EVP_PKEY* Pkey = nullptr;
};

// Makes a new key pair per object, so a second `SigningKey` can play the wrong signer.
SigningKey::SigningKey() : key_(std::make_unique<Key>()) {
  key_->Pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (key_->Pkey == nullptr) throw std::runtime_error("Ed25519 key generation failed");
}

// `Key` holds a bare pointer and frees nothing itself, so the OpenSSL key is released here.
SigningKey::~SigningKey() { EVP_PKEY_free(key_->Pkey); }

std::string SigningKey::PublicKeyHex() const {
  unsigned char raw[32];
  std::size_t length = sizeof raw;
  EVP_PKEY_get_raw_public_key(key_->Pkey, raw, &length);
  return Hex(raw, length);
}

// Signs the text from `SignedStatement`, which leaves out `release.Signature`; whatever that field
// holds has no effect.
std::string SigningKey::Sign(const update::ReleaseEntry& release) const {
  const std::string message = update::ReleaseFeed::SignedStatement(release);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char signature[64];
  // Goes in as the size of the buffer and comes back as the number of bytes written.
  std::size_t length = sizeof signature;
  // No digest is named because Ed25519 does its own hashing; OpenSSL takes the whole message in
  // one call.
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_->Pkey);
  EVP_DigestSign(ctx, signature, &length, reinterpret_cast<const unsigned char*>(message.data()), message.size());
  EVP_MD_CTX_free(ctx);
  return Hex(signature, length);
}

// Builds the archive in a temporary folder and returns its bytes. Names go in raw, so tests can
// store ones like `../outside.txt`. They must not be empty, because the last character picks
// between folder and file.
std::string MakeZip(const std::vector<ZipEntry>& entries) {
  TempFolder folder;
  const fs::path path = folder.Path() / "package.zip";
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open failed");
  for (const ZipEntry& entry : entries) {
    // libzip keeps the buffer until zip_close; the entries outlive it.
    zip_source_t* source = zip_source_buffer(archive, entry.Content.data(), entry.Content.size(), 0);
    const zip_int64_t index =
        entry.Name.back() == '/' ? zip_dir_add(archive, entry.Name.c_str(), ZIP_FL_ENC_RAW)
                                 : zip_file_add(archive, entry.Name.c_str(), source, ZIP_FL_ENC_RAW);
    // `zip_file_add` takes over the source when it succeeds. A folder entry does not use it, so it
    // has to be freed here.
    if (entry.Name.back() == '/') zip_source_free(source);
    if (index < 0) throw std::runtime_error("zip add failed: " + entry.Name);
    // For Unix entries the mode sits in the upper 16 bits of the attributes: 0100755 is 0x81ED and
    // is stored as 0x81ED0000.
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(entry.Mode) << 16);
  }
  // libzip writes the archive on closing, so the file can be read back only after this.
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The packaged program is a shell script that writes its version to the file named by
// `QUORB_TEST_MARK`. That is how the tests tell which version really ran.
std::string MakeAppPackage(const std::string& version) {
  return MakeZip({
      {"bin/", "", 040755},
      {"bin/quorb-desktop", "#!/bin/sh\nprintf '%s' '" + version + "' > \"$QUORB_TEST_MARK\"\n", 0100755},
      {"share/readme.txt", "Quorb " + version + "\n", 0100644},
  });
}

update::ReleaseEntry DescribeRelease(const std::string& version, const std::string& file, const std::string& body,
                                     const SigningKey& key) {
  // Size and digest come from `body`, so the entry is true for exactly these bytes. The signature
  // is filled in last because it covers the other fields.
  update::ReleaseEntry entry{version, file, body.size(), Sha256(body), ""};
  entry.Signature = key.Sign(entry);
  return entry;
}

// Values are inserted without escaping, so they must not contain quotes or backslashes.
std::string FeedText(const std::vector<update::ReleaseEntry>& releases) {
  std::ostringstream out;
  out << "{\"releases\": [";
  for (std::size_t i = 0; i < releases.size(); ++i) {
    const update::ReleaseEntry& r = releases[i];
    out << (i ? ", " : "") << "{\"version\": \"" << r.Version << "\", \"file\": \"" << r.File
        << "\", \"size\": " << r.Size << ", \"sha256\": \"" << r.Sha256 << "\", \"signature\": \"" << r.Signature
        << "\"}";
  }
  out << "]}";
  return out.str();
}

TempFolder::TempFolder() {
  std::random_device random;
  path_ = fs::temp_directory_path() / ("quorb-update-test-" + std::to_string(random()) + std::to_string(random()));
  fs::create_directories(path_);
}

TempFolder::~TempFolder() {
  // The error code overload keeps a failed clean-up from throwing out of a destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// Writes the version folder first, then the launcher, and switches `current` last, when there is
// something to point at. The returned path serves as `ExecutablePath`.
fs::path InstallFakeApp(const fs::path& root, const std::string& version) {
  const update::InstallLayout layout(root);
  const fs::path app = layout.VersionFolder(version) / update::InstallLayout::kExecutable;
  WriteFile(app, "#!/bin/sh\nprintf '%s' '" + version + "' > \"$QUORB_TEST_MARK\"\n", fs::perms(0755));
  layout.EnsureLauncher();
  layout.SwitchCurrent(version);
  return app;
}

std::string WaitForFile(const fs::path& file, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(file, std::ios::binary);
    std::string content(std::istreambuf_iterator<char>(in), {});
    // The shell creates the file before `printf` fills it, so an empty file means not ready yet.
    // When time runs out, the caller gets an empty string.
    if (!content.empty()) return content;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

// Removes the old mark first, so the text returned can only come from this run. The program has
// ended by the time the mark is read, which is why a second is enough. A failed start gives an
// empty string.
std::string RunAndReadMark(const fs::path& program, const fs::path& mark) {
  std::error_code ignored;
  fs::remove(mark, ignored);
  ::setenv("QUORB_TEST_MARK", mark.c_str(), 1);
  const std::string path = program.string();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) return {};
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WaitForFile(mark, std::chrono::seconds(1));
}

// The authority and the server identity are made before the fork, so the certificate the parent
// hands out is the one that signed the child's identity. The child then serves until killed and
// reports its port through a pipe.
FeedServerProcess::FeedServerProcess(std::map<std::string, std::string> files) {
  TestCertificateAuthority authority("Quorb update test authority");
  certificatePem_ = authority.CertificatePem();
  const ServerIdentity identity = authority.IssueServerIdentity();
  int ports[2];
  if (::pipe(ports) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::close(ports[0]);
    // Created after the fork, so the server and its threads exist in the child only.
    TestHttpServer server(
        [files](const ReceivedRequest& request) {
          const auto found = files.find(request.Target);
          ServerReply reply;
          if (found == files.end()) {
            reply.Status = 404;
          } else {
            reply.Body = found->second;
          }
          return reply;
        },
        &identity);
    const int port = server.Port();
    if (::write(ports[1], &port, sizeof port) != sizeof port) ::_exit(1);
    while (true) ::pause();
  }
  ::close(ports[1]);
  // The parent's write end is closed by now. If the child dies early, the read therefore ends with
  // 0 bytes instead of blocking, and the constructor throws.
  const bool read = ::read(ports[0], &port_, sizeof port_) == sizeof port_;
  ::close(ports[0]);
  if (!read) throw std::runtime_error("the feed server did not start");
}

FeedServerProcess::~FeedServerProcess() {
  // `kill` with 0 or -1 would signal a whole group of processes. The wait afterwards reaps the
  // child.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::string FeedServerProcess::BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

}  // namespace quorb::updatetest
