// Fetching the feed and packages: HTTPS only, bounded in size and time, cancellable.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>

namespace quorb::update {

struct FeedClientOptions {
  std::chrono::milliseconds ConnectTimeout{15'000};
  // A transfer that moves no byte for this long is abandoned.
  std::chrono::seconds ReadTimeout{30};
  // PEM certificates to trust instead of the system's (a test feed's own authority); empty: the system's.
  std::string TrustedCertificatesPem;
};

class FeedClient {
public:
  explicit FeedClient(FeedClientOptions options = {});

  // GETs `url` into memory. Throws UpdateError for a URL that is not https (redirects included), a status
  // other than 200, a body longer than `maxBytes`, a time-out or any transfer failure; OperationCanceledError
  // when `stop` is requested. Thread-safe.
  std::string Fetch(const std::string& url, std::uint64_t maxBytes, std::stop_token stop) const;

  // GETs `url` into `file` (created or truncated), under the same rules as Fetch. Thread-safe.
  void Download(const std::string& url, const std::filesystem::path& file, std::uint64_t maxBytes,
                std::stop_token stop) const;

  // Whether `url` names an https location (scheme compared without regard to case). Thread-safe.
  static bool IsHttps(std::string_view url) noexcept;

private:
  FeedClientOptions options_;
};

}  // namespace quorb::update
