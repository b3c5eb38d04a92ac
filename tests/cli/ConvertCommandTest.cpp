// `quorb convert`: its command line, and the real executable converting, writing and refusing flow files.
#include "cli/ConvertCommand.h"
#include "cli/FlowFile.h"
#include "cli/FlowRunner.h"
#include "cli/QuorbProcess.h"
#include "core/serialization/GraphSerializer.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace quorb {
namespace {

namespace fs = std::filesystem;

// Tests conversion at two levels: ConvertArguments::Parse called directly with argument lists, and
// the built executable run through Quorb on files in a temporary folder. Expected output is not
// stored. Canonical reads the source file in the test's own process and serializes it in the
// wanted syntax, and the executable must match that byte for byte. ConvertEndToEnd gives each test
// a fresh folder, whose entries show whether a run left anything extra behind.
const std::string kHello = std::string(QUORB_SOURCE_DIR) + "/examples/hello.quorbflow";
// Usage errors print this after their own message and exit with 2, while a conversion that fails
// exits with 1 and prints no usage.
constexpr const char* kUsage = "usage: quorb convert FILE --to json|yaml [--output PATH]\n";

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as empty
// text.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary, closed at the end of the statement, so the text is on disk before a
// child process reads it. An existing file is truncated.
void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// What the serializer itself writes for the flow file at `path` in `format`.
std::string Canonical(const std::string& path, FlowFormat format) {
  const GraphSerializer serializer;
  FlowDocument document = serializer.Deserialize(FlowFile::Read(path), FlowRunner::BuiltinRegistry(std::make_shared<SystemProcessRunner>()));
  // Only the syntax is switched; the graph stays as it was read.
  document.Format = format;
  return serializer.Serialize(document);
}

// A fresh folder of its own, removed with the test.
class ConvertEndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quorb-convert-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs a writable buffer. If it
    // fails, the assertion in SetUp keeps the test body from running.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The names of the folder's entries.
  std::set<std::string> Entries() const {
    // A set, because directory iteration has no fixed order.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename().string());
    return names;
  }

  fs::path dir_;
};

// The option may stand before or after the file, and its value may follow as its own argument or
// after an equals sign.
TEST(ConvertArguments, ReadsTheFileTheSyntaxAndTheOutput) {
  const struct {
    std::vector<std::string> arguments;
    ConvertArguments parsed;
  } cases[] = {
      {{"a.quorbflow", "--to", "json"}, {"a.quorbflow", FlowFormat::Json, std::nullopt}},
      {{"--to=yaml", "b.quorbflow"}, {"b.quorbflow", FlowFormat::Yaml, std::nullopt}},
      {{"a.quorbflow", "--to", "yaml", "--output", "out.quorbflow"}, {"a.quorbflow", FlowFormat::Yaml, "out.quorbflow"}},
      {{"--output=o.json", "a.quorbflow", "--to", "json"}, {"a.quorbflow", FlowFormat::Json, "o.json"}},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(ConvertArguments::Parse(c.arguments, error), c.parsed) << testing::PrintToString(c.arguments);
    EXPECT_EQ(error, "");
  }
}

// A missing file is reported before a missing --to, as the empty command line shows. An option
// with no argument after it "needs a value", while an equals sign with nothing behind it counts as
// an empty path. Syntax names are case-sensitive.
TEST(ConvertArguments, SaysWhyItRefusesACommandLine) {
  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } cases[] = {
      {{}, "no flow file given"},
      {{"a.quorbflow"}, "--to json or --to yaml is required"},
      {{"--to", "json"}, "no flow file given"},
      {{"a.quorbflow", "--to", "xml"}, "--to takes json or yaml, not 'xml'"},
      {{"a.quorbflow", "--to", "JSON"}, "--to takes json or yaml, not 'JSON'"},
      {{"a.quorbflow", "--to"}, "--to needs a value"},
      {{"a.quorbflow", "--to", "json", "--to", "yaml"}, "--to is given twice"},
      {{"a.quorbflow", "--to", "json", "--output"}, "--output needs a value"},
      {{"a.quorbflow", "--to", "json", "--output="}, "--output needs a path"},
      {{"a.quorbflow", "--to", "json", "--output", "x", "--output", "y"}, "--output is given twice"},
      {{"a.quorbflow", "b.quorbflow", "--to", "json"}, "one flow file at a time (also got 'b.quorbflow')"},
      {{"a.quorbflow", "--to", "json", "--force"}, "unknown option '--force'"},
      {{"", "--to", "json"}, "the flow file is an empty path"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(ConvertArguments::Parse(c.arguments, error), std::nullopt) << testing::PrintToString(c.arguments);
    EXPECT_EQ(error, c.error) << testing::PrintToString(c.arguments);
  }
}

TEST_F(ConvertEndToEnd, HelloToJsonAndBackIsTheCanonicalYaml) {
  const Outcome json = Quorb({"convert", kHello, "--to", "json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(json.out, Canonical(kHello, FlowFormat::Json));
  // An opening brace shows the output is in the JSON syntax. The ASSERT stops the test before that
  // text is used as the next input.
  ASSERT_EQ(json.out.front(), '{');
  WriteText(dir_ / "hello.json.quorbflow", json.out);

  // No option names the source syntax, so the reader has to recognise JSON in a .quorbflow file.
  const Outcome yaml = Quorb({"convert", (dir_ / "hello.json.quorbflow").string(), "--to", "yaml"});
  ASSERT_EQ(yaml.exitCode, 0) << yaml.err;
  // Compared with the YAML made straight from the example, so a detail lost on the way through
  // JSON would show.
  EXPECT_EQ(yaml.out, Canonical(kHello, FlowFormat::Yaml));
  WriteText(dir_ / "hello.yaml.quorbflow", yaml.out);

  // Both forms run as the original does.
  for (const std::string input : {"", "Ada", R"({"name": "Grace"})"}) {
    const auto run = [&input](const std::string& flow) { return Quorb({"run", flow, "--output-format", "json"}, input); };
    const Outcome original = run(kHello);
    // Without this, two runs that fail alike would count as equal.
    ASSERT_EQ(original.exitCode, 0) << original.err;
    for (const char* converted : {"hello.json.quorbflow", "hello.yaml.quorbflow"}) {
      const Outcome outcome = run((dir_ / converted).string());
      EXPECT_EQ(outcome.exitCode, 0) << converted << ": " << outcome.err;
      EXPECT_EQ(outcome.out, original.out) << converted << " < " << input;
    }
  }
}

TEST_F(ConvertEndToEnd, OutputCreatesOrReplacesOnlyTheFileNamed) {
  const fs::path source = dir_ / "flow.quorbflow";
  const std::string yaml = ReadText(kHello);
  // Works on a copy, as the last step overwrites its own source.
  WriteText(source, yaml);
  const fs::path target = dir_ / "flow.json";

  Outcome outcome = Quorb({"convert", source.string(), "--to", "json", "--output", target.string()});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  // With --output the document goes to the file alone, and standard output stays empty.
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(ReadText(target), Canonical(kHello, FlowFormat::Json));
  EXPECT_EQ(ReadText(source), yaml);

  // An existing file is replaced whole, and no temporary file stays beside it.
  WriteText(target, std::string(100000, 'x'));
  outcome = Quorb({"convert", source.string(), "--to=json", "--output=" + target.string()});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  // The old content was 100000 bytes of x, so writing over it without truncating would leave a
  // tail.
  EXPECT_EQ(ReadText(target), Canonical(kHello, FlowFormat::Json));
  EXPECT_EQ(Entries(), (std::set<std::string>{"flow.quorbflow", "flow.json"}));

  // Converting in place is writing the file asked for.
  outcome = Quorb({"convert", source.string(), "--to", "yaml", "--output", source.string()});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  // The expected text is the serializer's own layout, which need not equal the hand-written file.
  EXPECT_EQ(ReadText(source), Canonical(kHello, FlowFormat::Yaml));
  EXPECT_EQ(Entries(), (std::set<std::string>{"flow.quorbflow", "flow.json"}));
}

TEST_F(ConvertEndToEnd, FailuresSayWhyAndWriteNothing) {
  const fs::path target = dir_ / "kept.json";
  // The first two cases name this file as their output, so its text survives only if a failed read
  // leaves the target alone.
  WriteText(target, "kept");
  const std::string malformed = std::string(QUORB_SOURCE_DIR) + "/tests/cli/flows/missing-nodes.quorbflow";
  const std::string missing = (dir_ / "no-such.quorbflow").string();
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    std::string err;
  } cases[] = {
      {"a file the reader refuses", {"convert", malformed, "--to", "json", "--output", target.string()}, 1,
       "quorb: Flow format error: missing 'nodes'.\n"},
      {"a missing file", {"convert", missing, "--to", "yaml", "--output", target.string()}, 1,
       "quorb: cannot read flow file '" + missing + "': No such file or directory\n"},
      {"a folder that does not exist", {"convert", kHello, "--to", "json", "--output", (dir_ / "none/x.json").string()},
       1, "quorb: cannot write '" + (dir_ / "none/x.json").string() + "': No such file or directory\n"},
      {"--to xml", {"convert", kHello, "--to", "xml"}, 2,
       std::string("quorb convert: --to takes json or yaml, not 'xml'\n") + kUsage},
      {"no --to", {"convert", kHello}, 2, std::string("quorb convert: --to json or --to yaml is required\n") + kUsage},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Quorb(c.arguments);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.name;
    EXPECT_EQ(outcome.out, "") << c.name;
    EXPECT_EQ(outcome.err, c.err) << c.name;
  }
  EXPECT_EQ(ReadText(target), "kept");
  // Neither a partial file nor the missing folder "none" may appear.
  EXPECT_EQ(Entries(), (std::set<std::string>{"kept.json"}));
}

}  // namespace
}  // namespace quorb
