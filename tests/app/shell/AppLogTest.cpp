// The application log: line layout per level, the minimum level, errors on the following lines, closing.
#include "app/shell/AppLog.h"

#include "core/common/Error.h"
#include "mvvm/Detached.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quorb {
namespace {

// "[HH:mm:ss LVL] " with two-digit fields; returns the level text or empty when the head does not match.
std::string LevelOfLine(const std::string& line) {
  // Reads two characters without a bounds check, so the size test below must come first. The cast
  // is needed because isdigit is undefined for negative char values.
  const auto digits = [&line](std::size_t at) {
    return std::isdigit(static_cast<unsigned char>(line[at])) && std::isdigit(static_cast<unsigned char>(line[at + 1]));
  };
  // In "[12:34:56 INF] text" the level fills positions 10 to 12 and the message starts at 15,
  // which is why the tests cut their lines there.
  if (line.size() < 15 || line[0] != '[' || !digits(1) || line[3] != ':' || !digits(4) || line[6] != ':' ||
      !digits(7) || line[9] != ' ' || line[13] != ']' || line[14] != ' ') {
    return {};
  }
  return line.substr(10, 3);
}

// A logger writing into a string. The sink keeps a reference to `out`, so `out` is declared first:
// it is built before the logger and destroyed after it.
struct CapturedLog {
  std::ostringstream out;
  std::shared_ptr<spdlog::logger> logger;

  explicit CapturedLog(LogLevel minimum = LogLevel::Information)
      : logger(AppLog::CreateLogger({std::make_shared<spdlog::sinks::ostream_sink_mt>(out)}, minimum)) {}
};

TEST(AppLog, EveryLevelWritesOneLineWithItsThreeCapitals) {
  const struct {
    LogLevel level;
    const char* text;
  } levels[] = {
      {LogLevel::Verbose, "VRB"}, {LogLevel::Debug, "DBG"}, {LogLevel::Information, "INF"},
      {LogLevel::Warning, "WRN"}, {LogLevel::Error, "ERR"}, {LogLevel::Fatal, "FTL"},
  };
  for (const auto& c : levels) {
    // A fresh log per level keeps each output to a single line; the minimum is lowered because the
    // default would drop the first two levels.
    CapturedLog log(LogLevel::Verbose);
    // The braces and quotes must come out unchanged, which shows that the message is not taken as
    // a format string.
    AppLog::Write(*log.logger, c.level, "Opened {0} of \"flow\" {}");
    const std::string line = log.out.str();
    EXPECT_EQ(LevelOfLine(line), c.text) << line;
    EXPECT_EQ(line.substr(15), "Opened {0} of \"flow\" {}\n") << c.text;
    EXPECT_EQ(AppLog::LevelText(c.level), c.text);
  }
}

TEST(AppLog, TheDefaultMinimumDropsVerboseAndDebug) {
  CapturedLog log;
  AppLog::Write(*log.logger, LogLevel::Verbose, "v");
  AppLog::Write(*log.logger, LogLevel::Debug, "d");
  EXPECT_EQ(log.out.str(), "");
  AppLog::Write(*log.logger, LogLevel::Information, "i");
  EXPECT_EQ(LevelOfLine(log.out.str()), "INF");
}

TEST(AppLog, AnErrorFollowsTheMessageOnTheNextLines) {
  CapturedLog log;
  AppLog::Write(*log.logger, LogLevel::Warning, "secret service call exceeded 5s; circuit opened",
                std::make_exception_ptr(InvalidOperationError("the call overran")));
  const std::string text = log.out.str();
  EXPECT_EQ(LevelOfLine(text), "WRN");
  // The error's type and text take a line of their own, without a time and level head.
  EXPECT_EQ(text.substr(15),
            "secret service call exceeded 5s; circuit opened\nquorb::InvalidOperationError: the call overran\n");
}

TEST(AppLog, ErrorTextNamesNestedErrorsAndUnknownOnes) {
  std::exception_ptr nested;
  try {
    try {
      throw std::runtime_error("disk full");
    } catch (...) {
      // Throws a type made by the library that derives from both InvalidOperationError and
      // std::nested_exception, carrying the "disk full" error along.
      std::throw_with_nested(InvalidOperationError("save failed"));
    }
  } catch (...) {
    nested = std::current_exception();
  }
  const std::string text = AppLog::ErrorText(nested);
  const std::string first = text.substr(0, text.find('\n'));
  // Searched for rather than compared whole, because the thrown type is the library's wrapper and
  // its name only contains this one.
  EXPECT_NE(first.find("quorb::InvalidOperationError"), std::string::npos) << first;
  EXPECT_TRUE(first.ends_with(": save failed")) << first;
  EXPECT_NE(text.find("\n ---> std::runtime_error: disk full"), std::string::npos) << text;
  // An int is not a std::exception, so there is no type or message to show; a null pointer means
  // no error and gives empty text.
  EXPECT_EQ(AppLog::ErrorText(std::make_exception_ptr(42)), "unknown error");
  EXPECT_EQ(AppLog::ErrorText(nullptr), "");
}

// Puts the standard process log back after a test that replaced it.
class ProcessLogTest : public ::testing::Test {
protected:
  // The tests install sinks that refer to streams local to their bodies, so the process log must
  // not keep them for later tests.
  void TearDown() override { AppLog::InstallProcessLog(); }
};

TEST_F(ProcessLogTest, ConcurrentWritersLoseNothingBeforeTheCloseAndWriteNothingAfterIt) {
  std::ostringstream out;
  AppLog::InstallProcessLog({std::make_shared<spdlog::sinks::ostream_sink_mt>(out)});
  AppLog::Write(LogLevel::Debug, "dropped");
  AppLog::Write(LogLevel::Information, "before");
  std::vector<std::jthread> writers;
  for (int i = 0; i < 4; ++i) {
    writers.emplace_back([] {
      for (int n = 0; n < 200; ++n) AppLog::Write(LogLevel::Warning, "busy");
    });
  }
  // Closes while the writers may still be running, so how many "busy" lines get in varies from run
  // to run; the checks below therefore count none.
  AppLog::CloseAndFlush();
  const std::string atClose = out.str();
  // Destroying a jthread joins it, so every late write has been attempted before the outputs are
  // compared.
  writers.clear();
  AppLog::Write(LogLevel::Error, "after");
  EXPECT_EQ(out.str(), atClose);
  EXPECT_EQ(LevelOfLine(atClose), "INF");
  // "before" was written ahead of the writers' start, so it is the first line; its text and
  // newline are the 7 characters after the head.
  EXPECT_EQ(atClose.substr(15, 7), "before\n");
  EXPECT_EQ(atClose.find("dropped"), std::string::npos);
  // Every line written before the close is whole.
  std::istringstream lines(atClose);
  for (std::string line; std::getline(lines, line);) EXPECT_FALSE(LevelOfLine(line).empty()) << line;
}

TEST_F(ProcessLogTest, DetachedWorkThatFailsIsOneErrorEntryOfTheProcessLog) {
  std::ostringstream out;
  AppLog::InstallProcessLog({std::make_shared<spdlog::sinks::ostream_sink_mt>(out)});
  // The exception must not leave RunGuarded, or the test would fail here; it reaches the log
  // instead.
  RunGuarded("Saving the flow", [] { throw InvalidOperationError("disk full"); });
  const std::string text = out.str();
  EXPECT_EQ(LevelOfLine(text), "ERR");
  EXPECT_NE(text.find("Saving the flow failed"), std::string::npos) << text;
  EXPECT_NE(text.find("disk full"), std::string::npos) << text;
  // Exactly one newline: the cause sits on the entry's own line, unlike an error passed to Write,
  // which follows on the next lines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

}  // namespace
}  // namespace quorb
