// ConformanceData: the public conformance suites beside the checkout, and what a test does when they are absent.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace quorb::testkit {

// The folder of one suite (e.g. "json-test-suite") under the conformance data. The data sits beside the
// checkout, not in it, so a plain clone has none. Thread-safe.
inline std::filesystem::path ConformanceSuite(std::string_view suite) {
  return (std::filesystem::path(QUORB_TESTDATA_DIR) / suite).lexically_normal();
}

// Whether a missing suite must fail the test rather than skip it: QUORB_REQUIRE_SHARED_DATA=1, as CI sets it,
// so that a machine that lost the data cannot pass by skipping every case. Thread-safe.
inline bool ConformanceDataRequired() {
  const char* value = std::getenv("QUORB_REQUIRE_SHARED_DATA");
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace quorb::testkit

// Skips the calling test with one line when `dir` is not a folder, or fails it when the data is required.
// Use at the top of a TEST body, before anything reads the folder.
#define QUORB_REQUIRE_CONFORMANCE_DATA(dir)                                                            \
  do {                                                                                                 \
    const std::filesystem::path quorbConformanceDir_ = (dir);                                          \
    if (!std::filesystem::is_directory(quorbConformanceDir_)) {                                        \
      if (::quorb::testkit::ConformanceDataRequired()) {                                               \
        FAIL() << "conformance data not present: " << quorbConformanceDir_.string()                   \
               << " (QUORB_REQUIRE_SHARED_DATA=1)";                                                    \
      }                                                                                                \
      GTEST_SKIP() << "conformance data not present: " << quorbConformanceDir_.string();              \
    }                                                                                                  \
  } while (false)
