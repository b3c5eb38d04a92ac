// Reading flow file text: the YAML size limit at its boundary, with and without a byte order mark; JSON unlimited.
#include "core/serialization/FlowFileReader.h"

#include "core/abstractions/IFileSystem.h"
#include "core/graph/FlowFormatException.h"
#include "core/serialization/yaml/FlowErrors.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace quorb {
namespace {

namespace fs = std::filesystem;

TEST(FlowFileReader, ReadsYamlUpToTheLimitAfterAByteOrderMarkAndRefusesOneByteMoreButJsonWhole) {
  // The process id and a random number keep test runs that share the temporary folder from using
  // each other's files.
  std::random_device device;
  const fs::path folder =
      fs::temp_directory_path() / ("quorb-reader-" + std::to_string(::getpid()) + "-" + std::to_string(device()));
  fs::create_directories(folder);
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::string head;
    std::size_t body;
    bool fits;
  };
  // The limit applies to the text after the byte order mark. A file of the limit plus the mark's
  // three bytes is read, and one more byte is refused. In the last case the brace after the mark
  // and a space makes the text JSON, which lifts the limit.
  const Case cases[] = {
      {"exactly the limit", "", kMaxFlowTextBytes, true},
      {"one byte over", "", kMaxFlowTextBytes + 1, false},
      {"the limit after a byte order mark", bom, kMaxFlowTextBytes, true},
      {"one byte over after a byte order mark", bom, kMaxFlowTextBytes + 1, false},
      {"JSON, which has no limit", bom + " {", kMaxFlowTextBytes + 1, true},
  };
  for (const Case& c : cases) {
    const std::string path = (folder / "flow.quorbflow").string();
    {
      // The same path is reused, so the old content must be cut off. The inner block closes the
      // stream, which writes out all bytes before the file is read.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << c.head << std::string(c.body, '#');
    }
    if (c.fits) {
      // The size includes the head, so the mark is not counted against the limit but is still
      // returned to the caller.
      EXPECT_EQ(FlowFileReader::Read(path).size(), c.head.size() + c.body) << c.name;
    } else {
      try {
        FlowFileReader::Read(path);
        // Records the failure without leaving the test, so the remaining cases and the removal of
        // the folder still run.
        ADD_FAILURE() << c.name << ": read";
      } catch (const FlowFormatException& e) {
        EXPECT_STREQ(e.what(), "Flow format error: document exceeds the 8 MiB limit.") << c.name;
      }
    }
  }
  const std::string missing = (folder / "missing.quorbflow").string();
  try {
    FlowFileReader::Read(missing);
    ADD_FAILURE() << "read a missing file";
  } catch (const FileAccessException& e) {
    // The message holds the path and the system's reason, while the cause is also available as a
    // code that callers can compare.
    EXPECT_EQ(std::string(e.what()), "cannot read flow file '" + missing + "': No such file or directory");
    EXPECT_EQ(e.Cause(), std::errc::no_such_file_or_directory);
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace quorb
