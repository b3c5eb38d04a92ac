// The feed client over libcurl.
#include "infrastructure/update/FeedClient.h"

#include "core/concurrency/Cancellation.h"
#include "infrastructure/update/UpdateError.h"

#include <curl/curl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>

namespace quorb::update {
namespace {

// Transfers one https resource into a sink under a byte limit, a stall limit and a stop token.
// Fetch and Download differ in the sink they put into a Transfer: one appends to a string, the
// other writes to a file. Run sets up a curl handle for that Transfer, and curl calls OnData and
// OnProgress while curl_easy_perform runs. Those callbacks report through flags and return values,
// which Run turns into exceptions once curl has returned. Transfers share nothing but the one-time
// curl setup and the client's unchanging options.
void InitialiseCurlOnce() {
  static std::once_flag once;
  // Concurrent first transfers wait here until the setup is finished, so none creates its handle
  // too early.
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // A peer closing a TLS connection must not end the process.
    ::signal(SIGPIPE, SIG_IGN);
  });
}

struct CurlDeleter {
  void operator()(CURL* curl) const noexcept { curl_easy_cleanup(curl); }
};

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

struct Transfer {
  std::function<bool(const char*, std::size_t)> Sink;
  std::uint64_t MaxBytes = 0;
  std::uint64_t Received = 0;
  bool TooLarge = false;
  bool SinkFailed = false;
  std::stop_token Stop;
};

// Returning a count other than the one offered makes curl abort the transfer. The limit is tested
// before the sink sees the chunk: with MaxBytes 100 and Received 90, a chunk of 10 is accepted,
// while one of 16 is refused whole and Received stays 90.
std::size_t OnData(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (transfer.Received + bytes > transfer.MaxBytes) {
    transfer.TooLarge = true;
    return 0;
  }
  transfer.Received += bytes;
  if (!transfer.Sink(data, bytes)) {
    transfer.SinkFailed = true;
    return 0;
  }
  return bytes;
}

// A non-zero result makes curl abort, which is how a stop request ends a transfer that receives no
// data.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->Stop.stop_requested() ? 1 : 0;
}

void Run(const FeedClientOptions& options, const std::string& url, Transfer& transfer) {
  if (!FeedClient::IsHttps(url)) throw UpdateError("The update feed must be served over https: '" + url + "'.");
  ThrowIfStopRequested(transfer.Stop);
  InitialiseCurlOnce();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw UpdateError("The HTTP client cannot start.");
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.ConnectTimeout.count()));
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Together with the limit above: under 1 byte per second for this many seconds ends the
  // transfer. The option takes seconds, unlike the connect time-out in milliseconds. A slow but
  // moving transfer has no overall deadline.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.ReadTimeout.count()));
  // Refuses early when the server announces a larger size; OnData still counts the bytes for
  // bodies of unannounced length.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.MaxBytes));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnData);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  // Curl calls the progress function only when this is 0.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_blob blob{};
  if (!options.TrustedCertificatesPem.empty()) {
    blob.data = const_cast<char*>(options.TrustedCertificatesPem.data());
    blob.len = options.TrustedCertificatesPem.size();
    blob.flags = CURL_BLOB_COPY;
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
  }
  const CURLcode code = curl_easy_perform(h);
  // The order matters. A stop, an exceeded limit and a failed sink all make curl return an error
  // code of its own, so the specific causes are tested before the general one; otherwise a
  // cancelled transfer would be reported as a failed fetch.
  if (transfer.Stop.stop_requested()) throw OperationCanceledError();
  if (transfer.TooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    throw UpdateError("'" + url + "' is larger than " + std::to_string(transfer.MaxBytes) + " bytes.");
  }
  if (transfer.SinkFailed) throw UpdateError("The download of '" + url + "' cannot be stored.");
  if (code != CURLE_OK) throw UpdateError("'" + url + "' cannot be fetched: " + curl_easy_strerror(code) + ".");
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // CURLOPT_FAILONERROR already turned 400 and above into an error code, so this catches answers
  // such as 204. The sink may have received a body by now.
  if (status != 200) throw UpdateError("'" + url + "' answered " + std::to_string(status) + ".");
}

}  // namespace

FeedClient::FeedClient(FeedClientOptions options) : options_(std::move(options)) {}

bool FeedClient::IsHttps(std::string_view url) noexcept {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    const char c = url[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kScheme[i]) return false;
  }
  return true;
}

std::string FeedClient::Fetch(const std::string& url, std::uint64_t maxBytes, std::stop_token stop) const {
  std::string body;
  Transfer transfer;
  transfer.MaxBytes = maxBytes;
  transfer.Stop = std::move(stop);
  transfer.Sink = [&body](const char* data, std::size_t size) {
    body.append(data, size);
    return true;
  };
  Run(options_, url, transfer);
  return body;
}

void FeedClient::Download(const std::string& url, const std::filesystem::path& file, std::uint64_t maxBytes,
                          std::stop_token stop) const {
  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(file.c_str(), "wbe"));
  if (!out) throw UpdateError("The file '" + file.string() + "' cannot be created.");
  Transfer transfer;
  transfer.MaxBytes = maxBytes;
  transfer.Stop = std::move(stop);
  transfer.Sink = [&out](const char* data, std::size_t size) {
    return std::fwrite(data, 1, size, out.get()) == size;
  };
  Run(options_, url, transfer);
  // Buffered bytes must reach the kernel before fsync can put them on disk. Checking both here
  // matters because FileCloser drops the result of fclose.
  if (std::fflush(out.get()) != 0 || ::fsync(::fileno(out.get())) != 0) {
    throw UpdateError("The file '" + file.string() + "' cannot be written.");
  }
}

}  // namespace quorb::update
