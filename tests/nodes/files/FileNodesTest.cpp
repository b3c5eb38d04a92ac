// The file.read and file.write nodes over the real file service in a temporary folder.
#include "nodes/files/FileReadNode.h"
#include "nodes/files/FileWriteNode.h"

#include "core/common/TemporarySiblings.h"
#include "core/concurrency/Cancellation.h"
#include "infrastructure/filesystem/SystemFileSystem.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace quorb {
namespace {

namespace fs = std::filesystem;

// Runs the file reading and writing nodes on real files and checks their outputs, their exact
// error texts and what is left on disk. The fixture gives each test a new temporary folder, and
// its Read and Write helpers build the input, create a fresh node from a factory and execute it.
// Files are prepared and inspected with plain streams, so a fault in one node cannot hide behind
// the other. Some tests change process-wide state, such as the current folder or the file size
// limit, which has to be put back before other tests run.
Message TextMessage(std::string text) { return Message{Value(std::move(text)), MessageMetadata::Empty()}; }

// Gives nothing when the port is missing or does not hold exactly one message, so comparing the
// result with a string fails the check instead of reading past the end. An empty text is still a
// value and differs from nothing.
std::optional<std::string> OutputText(const NodeResult& result, const std::string& port) {
  const auto it = result.Outputs.find(port);
  if (it == result.Outputs.end() || it->second.size() != 1) return std::nullopt;
  return it->second.front().Payload.AsText();
}

// A file that cannot be opened also reads as the empty string, so a check for "" needs a success
// check on the write beside it.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held. The stream closes when the function returns, so the content has
// been flushed before a node looks at the file.
void WriteFile(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// The file service with its reads refused, as a disk error would; a refused read cannot be made on demand
// with a real file when the tests run as root.
class ReadRefusingFileSystem final : public IFileSystem {
public:
  // Existence, length and the other calls go to the real service, so the node gets through its
  // checks on the path and fails at the read itself.
  bool FileExists(const std::string& path) const override { return real_.FileExists(path); }
  bool DirectoryExists(const std::string& path) const override { return real_.DirectoryExists(path); }
  std::int64_t GetFileLength(const std::string& path) const override { return real_.GetFileLength(path); }
  PathSequence EnumerateFiles(const std::string& directory, std::string_view pattern) const override {
    return real_.EnumerateFiles(directory, pattern);
  }
  PathSequence EnumerateDirectories(const std::string& directory) const override {
    return real_.EnumerateDirectories(directory);
  }
  Bytes ReadAllBytesAsync(const std::string& path, std::stop_token) const override {
    // The exception carries the path and an I/O error code; the node is expected to turn it into a
    // failed result and not let it escape.
    throw FileAccessException(path, std::make_error_code(std::errc::io_error));
  }
  void WriteAllBytesAsync(const std::string& path, std::span<const std::uint8_t> bytes, bool append,
                          std::stop_token cancellation) const override {
    real_.WriteAllBytesAsync(path, bytes, append, std::move(cancellation));
  }
  void WriteNewFileAsync(const std::string& path, std::span<const std::uint8_t> bytes,
                         std::stop_token cancellation) const override {
    real_.WriteNewFileAsync(path, bytes, std::move(cancellation));
  }
  void CreateDirectory(const std::string& path) const override { real_.CreateDirectory(path); }

private:
  SystemFileSystem real_;
};

class FileNodesTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and
    // afterwards the same string holds the name of the folder it made.
    std::string pattern = (fs::temp_directory_path() / "quorb-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    // Several tests move into the temporary folder to try relative paths, so the starting folder
    // is kept for TearDown.
    previousDirectory = fs::current_path();
  }
  void TearDown() override {
    // Leaving the folder comes first, so that the process does not stay in a directory that is
    // about to be removed. The removal takes an error code, so a failure there does not throw.
    fs::current_path(previousDirectory);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  // Without wiredPath the port gets no message; an empty wiredPath does send one, with empty text.
  // The tests rely on that difference.
  NodeResult Read(ParameterMap parameters, std::optional<std::string> wiredPath = std::nullopt) {
    NodeExecutionInput input;
    input.Parameters = std::move(parameters);
    if (wiredPath) input.Inputs.emplace("path", TextMessage(*wiredPath));
    return readFactory.Create()->ExecuteAsync(input, {});
  }

  // No content leaves the port unwired, which the node refuses, while an empty Value() is sent as
  // a message and writes an empty file.
  NodeResult Write(ParameterMap parameters, std::optional<Value> content, std::stop_token cancellation = {}) {
    NodeExecutionInput input;
    input.Parameters = std::move(parameters);
    if (content) input.Inputs.emplace("content", Message{*content, MessageMetadata::Empty()});
    return writeFactory.Create()->ExecuteAsync(input, std::move(cancellation));
  }

  // The names in the folder that end in ".tmp".
  std::vector<std::string> TemporaryFiles() const {
    std::vector<std::string> names;
    // The search goes into subfolders because a temporary file lies beside its target, which may
    // be in a folder the node has just created. Only the last extension counts, so
    // big.txt.0123.tmp would be listed.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (entry.path().extension() == ".tmp") names.push_back(entry.path().string());
    }
    return names;
  }

  fs::path dir;
  fs::path previousDirectory;
  // Must stay declared above the two factories: members are initialized in declaration order, and
  // both factories receive this pointer.
  std::shared_ptr<SystemFileSystem> fileSystem = std::make_shared<SystemFileSystem>();
  FileReadNodeFactory readFactory{fileSystem};
  FileWriteNodeFactory writeFactory{fileSystem};
};

TEST_F(FileNodesTest, Definitions) {
  const NodeDefinition& read = readFactory.Definition();
  EXPECT_EQ(read.Descriptor,
            (NodeDescriptor{"file.read", "Read File",
                            "Reads a file from disk and outputs its content as text (utf-8) or base64 (binary).",
                            "File", "file-read"}));
  EXPECT_EQ(read.Inputs, (std::vector<PortDescriptor>{{"path", PortKind::Text, false, 1, false, 0}}));
  EXPECT_EQ(read.Outputs, (std::vector<PortDescriptor>{{"content", PortKind::Text, true, 1, false, 1}}));
  const std::string pathHelp = "Overridden by the path input port when wired.";
  EXPECT_EQ(read.Parameters,
            (std::vector<ParameterDescriptor>{
                {.Name = "path", .Label = "Path", .Description = pathHelp, .Editor = ParameterEditor::Path},
                {.Name = "encoding", .Default = "utf-8", .Label = "Encoding"},
            }));

  const NodeDefinition& write = writeFactory.Definition();
  EXPECT_EQ(write.Descriptor,
            (NodeDescriptor{"file.write", "Write File",
                            "Writes incoming content to a file (overwrite or append; utf-8 or base64). path='-' "
                            "passes content through to the result instead of touching disk.",
                            "File", "file-write"}));
  EXPECT_EQ(write.Inputs, (std::vector<PortDescriptor>{{"content", PortKind::Text, true, 1, false, 0},
                                                       {"path", PortKind::Text, false, 1, false, 0}}));
  // Both ports are declared, but a run fills just one of them: path after a write to disk, content
  // when the path is "-".
  EXPECT_EQ(write.Outputs, (std::vector<PortDescriptor>{{"path", PortKind::Text, true, 1, false, 0},
                                                        {"content", PortKind::Text, true, 1, false, 0}}));
  EXPECT_EQ(write.Parameters,
            (std::vector<ParameterDescriptor>{
                {.Name = "path", .Required = true, .Label = "Path", .Description = pathHelp,
                 .Editor = ParameterEditor::Path},
                {.Name = "append", .Default = "false", .Label = "Append", .Editor = ParameterEditor::Bool},
                {.Name = "createDirectories", .Default = "false", .Label = "Create directories",
                 .Editor = ParameterEditor::Bool},
                {.Name = "encoding", .Default = "utf-8", .Label = "Encoding"},
            }));
}

TEST_F(FileNodesTest, ReadFailures) {
  fs::create_directory(dir / "sub");
  // One byte over the limit of 10485760, which is 10 * 1024 * 1024.
  WriteFile(dir / "big.bin", std::string(10485761, 'x'));
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  struct Case {
    ParameterMap parameters;
    std::string error;
  };
  const std::string d = dir.string();
  // The order of the checks shows in the case that gives big.bin a wrong encoding: the encoding is
  // reported, not the size. Paths in the texts are normalized, so sub/../missing.txt is named as
  // missing.txt, while a trailing slash is kept.
  const Case cases[] = {
      {{}, "path is required"},
      {{{"path", " \t"}}, "path is required"},
      {{{"path", d + "/big.bin"}, {"encoding", "latin1"}}, "encoding must be 'utf-8' or 'base64', got 'latin1'"},
      {{{"path", d + "/sub/"}}, "path is a directory: " + d + "/sub/"},
      {{{"path", d + "/sub/../missing.txt"}}, "file not found: " + d + "/missing.txt"},
      {{{"path", d + "/big.bin"}}, "file too large: 10485761 bytes (max 10485760)"},
      // A FIFO is refused at once; opening it for reading would wait for a writer.
      {{{"path", d + "/pipe"}}, "not a regular file: " + d + "/pipe"},
      {{{"path", "/dev/null"}}, "not a regular file: /dev/null"},
  };
  for (const Case& c : cases) {
    const NodeResult result = Read(c.parameters);
    EXPECT_EQ(result.Status, NodeStatus::Failed) << c.error;
    EXPECT_EQ(result.Error, c.error);
    EXPECT_TRUE(result.Outputs.empty());
  }
}

TEST_F(FileNodesTest, ReadsUpToTheLimitAndDecodes) {
  // Exactly the limit must still be read, which together with the one-byte-larger file in
  // ReadFailures fixes the border.
  const std::string limit(10485760, 'a');
  WriteFile(dir / "limit.txt", limit);
  NodeResult result = Read({{"path", (dir / "limit.txt").string()}});
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  EXPECT_EQ(OutputText(result, "content"), limit);

  // A leading byte-order mark is dropped; each broken sequence becomes one U+FFFD.
  WriteFile(dir / "bom.txt", "\xEF\xBB\xBFh\xC3\xA9\xFF!\xE2\x82");
  // After the mark come h and the two bytes of é. The lone FF gives one replacement character, and
  // the cut-off E2 82 at the end gives one for its two bytes together. The encoding name is
  // trimmed and compared without regard to case.
  EXPECT_EQ(OutputText(Read({{"path", (dir / "bom.txt").string()}, {"encoding", " UTF-8 "}}), "content"),
            "h\xC3\xA9\xEF\xBF\xBD!\xEF\xBF\xBD");
  // Base64 returns the bytes untouched, mark included: 77u/ at the front is EF BB BF, and the ten
  // bytes of the file make sixteen characters with two of padding.
  EXPECT_EQ(OutputText(Read({{"path", (dir / "bom.txt").string()}, {"encoding", "Base64"}}), "content"),
            "77u/aMOp/yHigg==");
  WriteFile(dir / "empty", "");
  // An empty file still sends a message with empty text; a missing output would compare unequal
  // here.
  EXPECT_EQ(OutputText(Read({{"path", (dir / "empty").string()}, {"encoding", "base64"}}), "content"), "");
  // Just the first mark is taken off; a second one directly after it is content.
  EXPECT_EQ(FileReadNode::DecodeUtf8("\xEF\xBB\xBF\xEF\xBB\xBFx"), "\xEF\xBB\xBFx");
}

TEST_F(FileNodesTest, ReadPathFromThePortOrRelativeToTheCurrentFolder) {
  WriteFile(dir / "a.txt", "from a");
  WriteFile(dir / "b.txt", "from b");
  WriteFile(dir / "-", "dash");
  fs::current_path(dir);
  // A wired path beats the parameter, but wired empty text counts as no path, so the next read
  // falls back to a.txt.
  EXPECT_EQ(OutputText(Read({{"path", "a.txt"}}, "b.txt"), "content"), "from b");
  EXPECT_EQ(OutputText(Read({{"path", "a.txt"}}, ""), "content"), "from a");
  // There is no folder named sub here, so this works only because the ".." is resolved in the text
  // of the path before the disk is asked.
  EXPECT_EQ(OutputText(Read({{"path", "./sub/../a.txt"}}), "content"), "from a");
  // "-" is an ordinary file name for reading.
  EXPECT_EQ(OutputText(Read({{"path", "-"}}), "content"), "dash");
}

TEST_F(FileNodesTest, ReadRefusedByFakeFileService) {
  // The file has to exist; otherwise the node would stop at "file not found" and never reach the
  // refused read.
  WriteFile(dir / "a.txt", "x");
  FileReadNode node(std::make_shared<ReadRefusingFileSystem>());
  NodeExecutionInput input;
  input.Parameters = {{"path", (dir / "a.txt").string()}};
  const NodeResult result = node.ExecuteAsync(input, {});
  EXPECT_EQ(result.Error, "could not read file: " + (dir / "a.txt").string());
}

TEST_F(FileNodesTest, WriteFailures) {
  fs::create_directory(dir / "sub");
  // A regular file where a parent folder is needed, so that creating the directory fails even for
  // root.
  WriteFile(dir / "plain", "x");
  struct Case {
    ParameterMap parameters;
    std::optional<Value> content;
    std::string error;
  };
  const std::string d = dir.string();
  // The parameter texts are trimmed before they are judged and quoted, so " yes " is reported as
  // 'yes'. Base64 content is checked for the path "-" too, although nothing would be written. The
  // last case uses /proc because new files cannot be created there, even by root.
  const Case cases[] = {
      {{}, Value("x"), "path is required"},
      {{{"path", "  "}}, Value("x"), "path is required"},
      {{{"path", d + "/f"}, {"encoding", "latin1"}}, Value("x"), "encoding must be 'utf-8' or 'base64', got 'latin1'"},
      {{{"path", d + "/f"}, {"append", " yes "}}, Value("x"), "append must be 'true' or 'false', got 'yes'"},
      {{{"path", d + "/f"}, {"createDirectories", "1"}}, Value("x"),
       "createDirectories must be 'true' or 'false', got '1'"},
      {{{"path", d + "/f"}}, std::nullopt, "content input is required"},
      {{{"path", d + "/f"}, {"encoding", "base64"}}, Value("not base64!"), "content is not valid base64"},
      {{{"path", " - "}, {"encoding", "base64"}}, Value("abc"), "content is not valid base64"},
      {{{"path", d + "/sub"}}, Value("x"), "path is a directory: " + d + "/sub"},
      {{{"path", d + "/no/such/f.txt"}}, Value("x"), "parent directory does not exist: " + d + "/no/such"},
      {{{"path", d + "/plain/f.txt"}, {"createDirectories", "true"}}, Value("x"),
       "could not create directory: " + d + "/plain"},
      {{{"path", "/proc/quorb-no-such-file"}}, Value("x"), "could not write file: /proc/quorb-no-such-file"},
  };
  for (const Case& c : cases) {
    const NodeResult result = Write(c.parameters, c.content);
    EXPECT_EQ(result.Status, NodeStatus::Failed) << c.error;
    EXPECT_EQ(result.Error, c.error);
    EXPECT_TRUE(result.Outputs.empty());
  }
  // The refused writes aimed at f and below no, so neither may exist now: a failed check must not
  // leave an empty file or a half-made folder chain.
  EXPECT_FALSE(fs::exists(dir / "f"));
  EXPECT_FALSE(fs::exists(dir / "no"));
  EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(FileNodesTest, WritesReplacesAndAppends) {
  fs::current_path(dir);
  NodeResult result = Write({{"path", "out.txt"}}, Value("h\xC3\xA9llo"));
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  // The path went in relative and comes out absolute, resolved against the current folder.
  EXPECT_EQ(OutputText(result, "path"), (dir / "out.txt").string());
  EXPECT_FALSE(result.Outputs.contains("content"));
  EXPECT_EQ(ReadFile(dir / "out.txt"), "h\xC3\xA9llo");  // no byte-order mark

  // Appending adds the bytes as they are, with no separator; the line break in the result comes
  // from the content itself. The flag is trimmed and its case ignored.
  EXPECT_EQ(Write({{"path", "out.txt"}, {"append", " TRUE "}}, Value("\n2")).Status, NodeStatus::Success);
  EXPECT_EQ(ReadFile(dir / "out.txt"), "h\xC3\xA9llo\n2");
  EXPECT_EQ(Write({{"path", "out.txt"}, {"append", "False"}}, Value("new")).Status, NodeStatus::Success);
  EXPECT_EQ(ReadFile(dir / "out.txt"), "new");
  // Appending to a file that does not exist creates it.
  EXPECT_EQ(Write({{"path", "fresh.txt"}, {"append", "true"}}, Value("made")).Status, NodeStatus::Success);
  EXPECT_EQ(ReadFile(dir / "fresh.txt"), "made");

  // The line break inside the base64 text is skipped: AAH/ decodes to 00 01 FF and /g== to FE.
  EXPECT_EQ(Write({{"path", "bin"}, {"encoding", "base64"}}, Value("AAH/\n/g==")).Status, NodeStatus::Success);
  // The length is given because the first byte is zero, which would end the string at once if it
  // were measured as a C string.
  EXPECT_EQ(ReadFile(dir / "bin"), std::string("\x00\x01\xFF\xFE", 4));
  // Bytes arrive as their base64 text, so the base64 encoding writes them unchanged.
  EXPECT_EQ(Write({{"path", "bytes"}, {"encoding", "base64"}}, Value(Bytes{7, 0, 9})).Status, NodeStatus::Success);
  EXPECT_EQ(ReadFile(dir / "bytes"), std::string("\x07\x00\x09", 3));
  // The absent payload writes an empty file.
  EXPECT_EQ(Write({{"path", "none"}}, Value()).Status, NodeStatus::Success);
  EXPECT_EQ(ReadFile(dir / "none"), "");

  // Neither deep nor er exists yet, so the whole chain of parents has to be made.
  result = Write({{"path", "deep/er/f.txt"}, {"createDirectories", "TRUE"}}, Value("x"));
  EXPECT_EQ(OutputText(result, "path"), (dir / "deep/er/f.txt").string());
  EXPECT_EQ(ReadFile(dir / "deep/er/f.txt"), "x");

  // A wired path wins over the parameter.
  NodeExecutionInput input;
  input.Parameters = {{"path", "param.txt"}};
  input.Inputs.emplace("path", TextMessage("wired.txt"));
  input.Inputs.emplace("content", TextMessage("w"));
  EXPECT_EQ(writeFactory.Create()->ExecuteAsync(input, {}).Status, NodeStatus::Success);
  EXPECT_EQ(ReadFile(dir / "wired.txt"), "w");
  // The path from the parameter must not be touched as well; the wired one replaces it entirely.
  EXPECT_FALSE(fs::exists(dir / "param.txt"));
  EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(FileNodesTest, DashPassesTheContentThrough) {
  fs::current_path(dir);
  for (const auto& [encoding, content] : {std::pair{"utf-8", "text as is\n"}, std::pair{"base64", "AAH/"}}) {
    // The spaces around the dash are trimmed before it is recognized. For base64 the text is
    // checked but handed on undecoded, so AAH/ comes out as AAH/.
    const NodeResult result = Write({{"path", " - "}, {"encoding", encoding}}, Value(content));
    ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
    EXPECT_EQ(OutputText(result, "content"), content);
    EXPECT_FALSE(result.Outputs.contains("path"));
  }
  // The current folder is the temporary one, so a file literally named "-" would show up here.
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(FileNodesTest, ReplacingKeepsModeLinksAndHardLinks) {
  const fs::path file = dir / "mode.txt";
  WriteFile(file, "old");
  // Set explicitly so that the result does not depend on the umask, and the mode check below can
  // tell a kept mode from a default one.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_EQ(Write({{"path", file.string()}}, Value("new content")).Status, NodeStatus::Success);
  EXPECT_EQ(ReadFile(file), "new content");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permission, set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A link stays a link; the file it names gets the content.
  fs::create_symlink("mode.txt", dir / "link");
  // Renaming a new file over the link's own name would turn the link into a regular file, so the
  // write has to act on the file it points to.
  ASSERT_EQ(Write({{"path", (dir / "link").string()}}, Value("through link")).Status, NodeStatus::Success);
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(ReadFile(file), "through link");

  // A file with two names keeps being one file.
  fs::create_hard_link(file, dir / "second");
  // A rename would give this name a new file and leave "second" with the old content. Reading
  // through the other name proves that both still share one file.
  ASSERT_EQ(Write({{"path", file.string()}}, Value("both")).Status, NodeStatus::Success);
  EXPECT_EQ(ReadFile(dir / "second"), "both");
  EXPECT_TRUE(TemporaryFiles().empty());
}

// A write that fails half-way (the file size limit stops it, as a full disk would) leaves the old content
// whole and no temporary file behind.
TEST_F(FileNodesTest, FailedReplaceKeepsTheOldContent) {
  const fs::path file = dir / "keep.txt";
  WriteFile(file, "precious");
  struct rlimit previous {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  // Crossing the size limit raises SIGXFSZ, whose default action ends the process. Ignored, it
  // lets the write fail with an error the node can report.
  const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = previous;
  // Lowering just the soft limit allows an ordinary process to raise it again afterwards.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // 100000 bytes cannot fit under 4096, so the write must fail on size. The result is stored and
  // checked after the limit and the signal handler are restored, so the limit does not affect the
  // test's own output or later tests.
  const NodeResult result = Write({{"path", file.string()}}, Value(std::string(100000, 'z')));
  ::setrlimit(RLIMIT_FSIZE, &previous);
  ::signal(SIGXFSZ, previousHandler);

  EXPECT_EQ(result.Error, "could not write file: " + file.string());
  EXPECT_EQ(ReadFile(file), "precious");
  EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(FileNodesTest, StoppedWriteLeavesTheFileAlone) {
  const fs::path file = dir / "keep.txt";
  WriteFile(file, "precious");
  std::stop_source stop;
  // The stop is requested before the write starts, so the node receives a token that is already
  // stopped.
  stop.request_stop();
  for (const char* append : {"false", "true"}) {
    // Cancellation comes out as an exception, not as a failed result. Both modes are tried because
    // an append must leave the file alone just as a replacement must.
    EXPECT_THROW(Write({{"path", file.string()}, {"append", append}}, Value("x"), stop.get_token()),
                 OperationCanceledError);
  }
  EXPECT_EQ(ReadFile(file), "precious");
  EXPECT_TRUE(TemporaryFiles().empty());
}

// Leaves what a writer killed half-way leaves: a temporary file beside `target`, partly written, its writer
// gone. Returns its path.
std::string LeaveKilledWrite(const fs::path& target, std::uint8_t seed) {
  std::array<std::uint8_t, 12> random{};
  // The seed stands in for random bytes and makes the name predictable, so calls for the same
  // target need different seeds to get different names.
  random.fill(seed);
  const std::string temporary = TemporarySiblings::PathFor(target.string(), random);
  const pid_t writer = ::fork();
  if (writer == 0) {
    const int fd = TemporarySiblings::Create(temporary, 0600);
    // SIGKILL cannot be caught, so no cleanup code runs in the child and the four bytes stay on
    // disk. The exit below is reached only when creating or writing the file failed.
    if (fd >= 0 && ::write(fd, "half", 4) == 4) ::raise(SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(writer, &status, 0);
  // Waiting first means the writer is truly gone, and its descriptors closed, before a test goes
  // on. A child that exited normally never got to the kill, which this check reports.
  EXPECT_TRUE(WIFSIGNALED(status)) << "the writer did not create " << temporary;
  return temporary;
}

TEST_F(FileNodesTest, AKilledWritersTemporaryFileGoesWithTheNextWrite) {
  const fs::path file = dir / "big.txt";
  // One temporary file when the file is new, one when it is replaced.
  const std::string whileNew = LeaveKilledWrite(file, 1);
  // Makes sure the leftover is really there; otherwise the later check that it is gone would prove
  // nothing.
  ASSERT_TRUE(fs::exists(whileNew));
  WriteFile(dir / "other.txt", "");
  // Belongs to a different target in the same folder, so writes to big.txt must leave it, even
  // though its writer is dead.
  const std::string ofAnotherFile = LeaveKilledWrite(dir / "other.txt", 2);
  // Not ours: the same shape, but its digits do not carry our mark.
  const fs::path foreign = dir / "big.txt.0123456789abcdef0123456789abcdef.tmp";
  WriteFile(foreign, "someone else's");
  // Ours, but its writer still holds it.
  std::array<std::uint8_t, 12> random{};
  random.fill(3);
  const std::string live = TemporarySiblings::PathFor(file.string(), random);
  // The descriptor stays open until after the last check. That sets this file apart from the
  // leftovers, whose descriptors closed when their writers were killed.
  const int liveFd = TemporarySiblings::Create(live, 0600);
  ASSERT_GE(liveFd, 0);

  ASSERT_EQ(Write({{"path", file.string()}}, Value("first")).Status, NodeStatus::Success);
  EXPECT_FALSE(fs::exists(whileNew));
  // By now big.txt exists, so this leftover stands for a writer killed while replacing a file
  // rather than creating one.
  const std::string whileReplaced = LeaveKilledWrite(file, 4);
  ASSERT_EQ(Write({{"path", file.string()}}, Value("second")).Status, NodeStatus::Success);
  EXPECT_FALSE(fs::exists(whileReplaced));
  EXPECT_EQ(ReadFile(file), "second");

  // The cleanup has run twice by this point, and these three must have survived both: another
  // target's leftover, a file without the mark, and one still held open.
  EXPECT_TRUE(fs::exists(ofAnotherFile));
  EXPECT_TRUE(fs::exists(foreign));
  EXPECT_TRUE(fs::exists(live));
  ::close(liveFd);
}

}  // namespace
}  // namespace quorb
