// The toolkit's diagnostics: warnings and worse on standard error in the toolkit's format, the rest dropped.
#include "app/shell/QtTrace.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace quorb {
namespace {

// Sends standard error to a temporary file for its lifetime.
class StandardErrorCapture {
public:
  // Keeps a duplicate of the original descriptor, because redirecting number 2 would otherwise
  // lose it.
  StandardErrorCapture() : file_(std::tmpfile()), saved_(::dup(STDERR_FILENO)) {
    // Text already buffered has to go to the old target before the switch, or it would land in the
    // capture.
    std::fflush(stderr);
    ::dup2(::fileno(file_), STDERR_FILENO);
  }
  ~StandardErrorCapture() {
    Restore();
    std::fclose(file_);
  }

  std::string Text() {
    // Ends the capture before reading: the flush in Restore brings the last text into the file.
    Restore();
    std::rewind(file_);
    std::string text;
    char buffer[512];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) text.append(buffer, got);
    return text;
  }

private:
  void Restore() {
    // A negative value marks the redirection as undone, so the destructor can follow Text()
    // without closing a descriptor twice.
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }

  std::FILE* file_;
  int saved_;
};

TEST(QtTrace, WarningsAndWorsePassDebugAndInfoDoNot) {
  EXPECT_FALSE(QtTrace::Passes(QtDebugMsg));
  EXPECT_FALSE(QtTrace::Passes(QtInfoMsg));
  EXPECT_TRUE(QtTrace::Passes(QtWarningMsg));
  EXPECT_TRUE(QtTrace::Passes(QtCriticalMsg));
  EXPECT_TRUE(QtTrace::Passes(QtFatalMsg));

  QtTrace::Install();
  StandardErrorCapture capture;
  qDebug("debug chatter");
  qInfo("info chatter");
  qWarning("a toolkit warning");
  qCritical("a toolkit critical");
  // Read before the checks, so that their failure messages reach the real standard error.
  const std::string text = capture.Text();
  // A null handler brings back Qt's default one for later tests in the process.
  qInstallMessageHandler(nullptr);
  EXPECT_EQ(text.find("chatter"), std::string::npos) << text;
  EXPECT_NE(text.find("a toolkit warning\n"), std::string::npos) << text;
  EXPECT_NE(text.find("a toolkit critical\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("[INF]"), std::string::npos);
}

}  // namespace
}  // namespace quorb
