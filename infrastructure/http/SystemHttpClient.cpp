// The HTTP service over libcurl: a multi handle per call in flight, redirects followed here, cancellable polling.
#include "infrastructure/http/SystemHttpClient.h"

#include "core/concurrency/Cancellation.h"

#include <curl/curl.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

namespace quorb {
namespace {

using Clock = std::chrono::steady_clock;

// Headers that describe the body rather than the request; they travel with the body.
constexpr std::array<std::string_view, 11> kContentHeaderNames = {
    "Allow",           "Content-Disposition", "Content-Encoding", "Content-Language",
    "Content-Length",  "Content-Location",    "Content-MD5",      "Content-Range",
    "Content-Type",    "Expires",             "Last-Modified",
};

// libcurl stops connecting after 300 s when no limit is set; without a limit of the request, connecting may take
// as long as the caller waits.
constexpr long kNoConnectLimitMilliseconds = std::numeric_limits<int>::max();
// A followed redirect's body is thrown away; one longer than this ends its transfer early instead.
constexpr std::size_t kMaxDiscardedBytes = 1 << 20;
// Idle multi handles kept with their connections; more are closed when their call ends.
constexpr std::size_t kMaxIdleMultiHandles = 16;
// Upper bound of one wait for socket activity; stops and deadlines wake the wait earlier.
constexpr int kMaxPollMilliseconds = 1000;

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

bool IsToken(std::string_view text) {
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kSymbols.find(c) != std::string_view::npos;
  });
}

bool IsContentHeader(std::string_view name) {
  return std::any_of(kContentHeaderNames.begin(), kContentHeaderNames.end(),
                     [&](std::string_view known) { return EqualsIgnoreCase(known, name); });
}

bool HasHeader(const HttpHeaderList& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& pair) { return EqualsIgnoreCase(pair.first, name); });
}

bool IsOneOf(const std::vector<std::string>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& known) { return EqualsIgnoreCase(known, name); });
}

std::string_view TrimWhitespace(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Methods sent with "Content-Length: 0" when they carry no body, as servers may otherwise refuse them.
bool MustHaveRequestBody(std::string_view method) {
  for (std::string_view bodiless : {"GET", "HEAD", "CONNECT", "OPTIONS", "DELETE"}) {
    if (EqualsIgnoreCase(method, bodiless)) return false;
  }
  return true;
}

struct UrlDeleter {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct EasyDeleter {
  void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct MultiDeleter {
  void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// One part of a parsed URL; empty when the URL has none.
std::string UrlPart(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string result(text);
  curl_free(text);
  return result;
}

bool IsHttpScheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin&) const = default;
};

Origin OriginOf(CURLU* url) {
  std::string host = UrlPart(url, CURLUPART_HOST);
  std::transform(host.begin(), host.end(), host.begin(), AsciiLower);
  return {UrlPart(url, CURLUPART_SCHEME), std::move(host), UrlPart(url, CURLUPART_PORT, CURLU_DEFAULT_PORT)};
}

// The URL with blanks and non-ASCII bytes after the host percent-encoded, as they may not stand in a request
// line; the host itself is left to the transport's international-name handling.
std::string EscapeForRequestLine(std::string_view url) {
  const auto authority = url.find("://");
  const std::size_t pathStart =
      authority == std::string_view::npos ? 0 : std::min(url.find_first_of("/?#", authority + 3), url.size());
  std::string escaped(url.substr(0, pathStart));
  constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : url.substr(pathStart)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == ' ' || byte >= 0x80) {
      escaped += '%';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0xF];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// An absolute http or https URL parsed for sending, or nothing.
UrlHandle TryParseHttpUrl(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return nullptr;
  UrlHandle url(curl_url());
  if (!url) throw std::bad_alloc();
  const std::string escaped = EscapeForRequestLine(text);
  if (curl_url_set(url.get(), CURLUPART_URL, escaped.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      !IsHttpScheme(UrlPart(url.get(), CURLUPART_SCHEME))) {
    return nullptr;
  }
  return url;
}

UrlHandle ParseRequestUrl(const std::string& text) {
  UrlHandle url = TryParseHttpUrl(text);
  if (!url) throw InvalidArgumentError("The request URL is not an absolute http or https URL.");
  return url;
}

// One request on the wire: the first, or one that follows a redirect.
struct Hop {
  std::string method;
  UrlHandle url;
  // The request's own headers, in caller order.
  HttpHeaderList headers;
  // The content headers, in caller order; only with a body.
  HttpHeaderList contentHeaders;
  // The body; present too when the caller gave content headers without a body (then empty).
  std::optional<std::string> body;
};

Hop FirstHop(const HttpRequest& request) {
  if (!IsToken(request.Method)) throw InvalidArgumentError("The request method is not a valid HTTP token.");
  Hop hop{request.Method, ParseRequestUrl(request.Url), {}, {}, request.Body};
  for (const auto& [name, value] : request.Headers) {
    if (!IsToken(name)) continue;
    // The value is written as it is, so a line break would smuggle in headers (or a request) of its own.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      throw InvalidArgumentError("The value of the request header '" + name + "' holds a line break or NUL.");
    }
    if (IsContentHeader(name)) {
      if (!hop.body) hop.body.emplace();
      hop.contentHeaders.emplace_back(name, value);
    } else {
      hop.headers.emplace_back(name, value);
    }
  }
  return hop;
}

// The response of one hop as it arrives, filled by libcurl's callbacks on the calling thread.
struct Transfer {
  // The request's cap; negative keeps nothing.
  std::uint64_t maxBody = 0;
  // Whether a redirect may still be followed, and from where.
  bool mayFollow = false;
  CURLU* url = nullptr;

  long status = 0;
  HttpHeaderList headers;
  bool headersComplete = false;
  // Set when the headers are complete and say the response is a redirect to follow.
  UrlHandle redirectTarget;
  Bytes body;
  bool truncated = false;
  std::size_t discarded = 0;
  bool discardEnded = false;
  std::exception_ptr error;
  std::array<char, CURL_ERROR_SIZE> errorBuffer{};

  void OnHeaderLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      // A new response begins (after a 1xx interim one): only the last one counts.
      const auto space = line.find(' ');
      status = 0;
      const std::size_t first = space == std::string_view::npos ? line.size() : space + 1;
      for (std::size_t i = first; i < line.size() && i < first + 3 && line[i] >= '0' && line[i] <= '9'; ++i) {
        status = status * 10 + (line[i] - '0');
      }
      headers.clear();
      headersComplete = false;
      redirectTarget.reset();
      return;
    }
    if (headersComplete) return;  // trailer fields after a chunked body
    if (line.empty()) {
      if (status >= 200) {
        headersComplete = true;
        DecideRedirect();
      }
      return;
    }
    if (line.front() == ' ' || line.front() == '\t') {
      // A folded continuation of the previous field.
      if (!headers.empty()) {
        headers.back().second += ' ';
        headers.back().second += TrimWhitespace(line);
      }
      return;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    headers.emplace_back(std::string(line.substr(0, colon)), std::string(TrimWhitespace(line.substr(colon + 1))));
  }

  void DecideRedirect() {
    if (!mayFollow) return;
    if (status != 300 && status != 301 && status != 302 && status != 303 && status != 307 && status != 308) return;
    const auto location = std::find_if(headers.begin(), headers.end(),
                                       [](const auto& pair) { return EqualsIgnoreCase(pair.first, "Location"); });
    if (location == headers.end() || location->second.empty() ||
        location->second.find('\0') != std::string::npos) {
      return;
    }
    UrlHandle resolved(curl_url_dup(url));
    if (!resolved) throw std::bad_alloc();
    // Relative locations resolve against the current URL.
    if (curl_url_set(resolved.get(), CURLUPART_URL, location->second.c_str(),
                     CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE) != CURLUE_OK) {
      return;
    }
    UrlHandle target = TryParseHttpUrl(UrlPart(resolved.get(), CURLUPART_URL));
    if (!target) return;
    if (UrlPart(target.get(), CURLUPART_SCHEME) == "http" && UrlPart(url, CURLUPART_SCHEME) == "https") return;
    redirectTarget = std::move(target);
  }

  // Returns how many bytes libcurl may consider taken; less ends the transfer.
  std::size_t OnBody(const char* data, std::size_t size) {
    if (redirectTarget) {
      discarded += size;
      if (discarded > kMaxDiscardedBytes) {
        discardEnded = true;
        return 0;
      }
      return size;
    }
    const std::uint64_t room = maxBody - body.size();
    if (size > room) {
      body.insert(body.end(), data, data + room);
      truncated = true;
      return 0;
    }
    body.insert(body.end(), data, data + size);
    return size;
  }
};

std::size_t HeaderCallback(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  try {
    transfer.OnHeaderLine(std::string_view(data, size * count));
    return size * count;
  } catch (...) {
    transfer.error = std::current_exception();
    return 0;
  }
}

std::size_t WriteCallback(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  try {
    return transfer.OnBody(data, size * count);
  } catch (...) {
    transfer.error = std::current_exception();
    return 0;
  }
}

std::string HeaderLine(const std::string& name, const std::string& value) {
  // "Name:" alone would remove a header; "Name;" sends it with an empty value.
  return value.empty() ? name + ";" : name + ": " + value;
}

Slist BuildHeaderList(const Hop& hop, bool withBody) {
  Slist list;
  const auto append = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) throw std::bad_alloc();
    (void)list.release();
    list.reset(grown);
  };
  for (const auto& [name, value] : hop.headers) append(HeaderLine(name, value));
  // libcurl would add "Accept: */*" and "Expect: 100-continue" of its own; a lone "Name:" removes them.
  if (!HasHeader(hop.headers, "Accept")) append("Accept:");
  if (!HasHeader(hop.headers, "Expect")) append("Expect:");
  if (withBody) {
    for (const auto& [name, value] : hop.contentHeaders) {
      if (!EqualsIgnoreCase(name, "Content-Length")) append(HeaderLine(name, value));
    }
    // A body goes out with the caller's content type or none, never libcurl's form type.
    if (!HasHeader(hop.contentHeaders, "Content-Type")) append("Content-Type:");
  }
  return list;
}

// The next hop after a redirect the transfer decided to follow.
Hop FollowRedirect(Hop hop, Transfer& transfer, const std::vector<std::string>& credentialHeaderNames) {
  const long status = transfer.status;
  const bool toGet = ((status == 300 || status == 301 || status == 302) && EqualsIgnoreCase(hop.method, "POST")) ||
                     (status == 303 && !EqualsIgnoreCase(hop.method, "GET") && !EqualsIgnoreCase(hop.method, "HEAD"));
  Hop next{toGet ? std::string("GET") : std::move(hop.method), std::move(transfer.redirectTarget), {}, {}, {}};
  if (!toGet) {
    next.contentHeaders = std::move(hop.contentHeaders);
    next.body = std::move(hop.body);
  }
  const bool sameOrigin = OriginOf(hop.url.get()) == OriginOf(next.url.get());
  for (auto& pair : hop.headers) {
    if (sameOrigin || !IsOneOf(credentialHeaderNames, pair.first)) next.headers.push_back(std::move(pair));
  }
  return next;
}

HttpResponse FinishResponse(Transfer& transfer) {
  HttpResponse response;
  response.StatusCode = static_cast<std::int32_t>(transfer.status);
  response.Body = std::move(transfer.body);
  response.Headers = std::move(transfer.headers);
  std::stable_partition(response.Headers.begin(), response.Headers.end(),
                        [](const auto& pair) { return !IsContentHeader(pair.first); });
  response.BodyTruncated = transfer.truncated;
  return response;
}

HttpResponse TimedOutResponse() {
  HttpResponse response;
  response.TimedOut = true;
  return response;
}

template <typename T>
void SetOption(CURL* easy, CURLoption option, T value) {
  if (curl_easy_setopt(easy, option, value) != CURLE_OK) {
    throw InvalidOperationError("The HTTP transport refused one of its own settings.");
  }
}

struct Wake {
  CURLM* multi;
  void operator()() const noexcept { curl_multi_wakeup(multi); }
};

enum class HopOutcome { Completed, TimedOut, Canceled, Failed };

}  // namespace

class SystemHttpClient::Impl {
public:
  explicit Impl(HttpConnectionSettings settings) : settings_(std::move(settings)) {
    static std::once_flag once;
    std::call_once(once, [] {
      curl_global_init(CURL_GLOBAL_DEFAULT);
      // A peer that closes while we write must fail the write, not end the application.
      ::signal(SIGPIPE, SIG_IGN);
    });
    share_ = curl_share_init();
    if (share_ == nullptr) throw std::bad_alloc();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Impl::LockShare);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Impl::UnlockShare);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    for (curl_lock_data data :
         {CURL_LOCK_DATA_COOKIE, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_PSL}) {
      curl_share_setopt(share_, CURLSHOPT_SHARE, data);
    }
  }

  ~Impl() {
    disposing_.request_stop();
    {
      std::unique_lock lock(mutex_);
      drained_.wait(lock, [&] { return inFlight_ == 0; });
    }
    idle_.clear();
    curl_share_cleanup(share_);
  }

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  HttpResponse Send(const HttpRequest& request, const std::stop_token& cancellation) {
    ThrowIfStopRequested(cancellation);
    Hop hop = FirstHop(request);
    std::optional<Clock::time_point> deadline;
    if (request.TimeoutMilliseconds > 0) {
      deadline = Clock::now() + std::chrono::milliseconds(request.TimeoutMilliseconds);
    }
    Lease lease(*this);
    for (int followed = 0;; ++followed) {
      Transfer transfer;
      transfer.maxBody = request.MaxResponseBytes < 0 ? 0 : static_cast<std::uint64_t>(request.MaxResponseBytes);
      transfer.mayFollow = followed < settings_.MaxAutomaticRedirections;
      transfer.url = hop.url.get();
      std::string cause;
      switch (RunHop(lease.Multi(), hop, transfer, deadline, cancellation, cause)) {
        case HopOutcome::Canceled:
          throw OperationCanceledError();
        case HopOutcome::TimedOut:
          return TimedOutResponse();
        case HopOutcome::Failed:
          throw HttpTransportException(request.Url, std::move(cause));
        case HopOutcome::Completed:
          break;
      }
      if (!transfer.redirectTarget) return FinishResponse(transfer);
      hop = FollowRedirect(std::move(hop), transfer, request.CredentialHeaderNames);
    }
  }

private:
  // Holds one multi handle (and the connections it keeps) for one call, and counts the call as in flight.
  class Lease {
  public:
    explicit Lease(Impl& owner) : owner_(owner) {
      std::lock_guard lock(owner_.mutex_);
      if (owner_.disposing_.stop_requested()) throw OperationCanceledError();
      if (!owner_.idle_.empty()) {
        multi_ = std::move(owner_.idle_.back());
        owner_.idle_.pop_back();
      }
      ++owner_.inFlight_;
      if (!multi_) {
        multi_.reset(curl_multi_init());
        if (!multi_) {
          --owner_.inFlight_;
          throw std::bad_alloc();
        }
      }
    }
    ~Lease() {
      std::lock_guard lock(owner_.mutex_);
      if (owner_.idle_.size() < kMaxIdleMultiHandles && !owner_.disposing_.stop_requested()) {
        owner_.idle_.push_back(std::move(multi_));
      }
      // A surplus handle closes its connections here, under the lock, so the owner's share outlives them.
      multi_.reset();
      --owner_.inFlight_;
      // Notified under the lock: once the count reaches zero the owner may be destroyed.
      owner_.drained_.notify_all();
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    CURLM* Multi() const noexcept { return multi_.get(); }

  private:
    Impl& owner_;
    MultiHandle multi_;
  };

  static void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->shareLocks_.at(static_cast<std::size_t>(data)).lock();
  }
  static void UnlockShare(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->shareLocks_.at(static_cast<std::size_t>(data)).unlock();
  }

  void Configure(CURL* easy, const Hop& hop, Transfer& transfer, curl_slist* headers,
                 const std::optional<Clock::time_point>& deadline, const std::string& url, bool withBody) const {
    SetOption(easy, CURLOPT_NOSIGNAL, 1L);
    SetOption(easy, CURLOPT_SHARE, share_);
    SetOption(easy, CURLOPT_COOKIEFILE, "");  // the cookie engine, on the shared store
    SetOption(easy, CURLOPT_URL, url.c_str());
    SetOption(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    SetOption(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    SetOption(easy, CURLOPT_FOLLOWLOCATION, 0L);
    SetOption(easy, CURLOPT_MAXLIFETIME_CONN, static_cast<long>(settings_.PooledConnectionLifetime.count()));
    SetOption(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    SetOption(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    SetOption(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (settings_.TrustedCertificateAuthorities) {
      SetOption(easy, CURLOPT_CAINFO, settings_.TrustedCertificateAuthorities->c_str());
    }
    SetOption(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    SetOption(easy, CURLOPT_HEADERFUNCTION, &HeaderCallback);
    SetOption(easy, CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
    SetOption(easy, CURLOPT_WRITEFUNCTION, &WriteCallback);
    SetOption(easy, CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    SetOption(easy, CURLOPT_ERRORBUFFER, transfer.errorBuffer.data());
    SetOption(easy, CURLOPT_HTTPHEADER, headers);
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      const long limit = static_cast<long>(std::clamp<std::int64_t>(left, 1, kNoConnectLimitMilliseconds));
      SetOption(easy, CURLOPT_TIMEOUT_MS, limit);
      SetOption(easy, CURLOPT_CONNECTTIMEOUT_MS, limit);
    } else {
      SetOption(easy, CURLOPT_CONNECTTIMEOUT_MS, kNoConnectLimitMilliseconds);
    }
    if (hop.method == "HEAD") {
      SetOption(easy, CURLOPT_NOBODY, 1L);
    } else if (withBody) {
      static constexpr char kEmpty[] = "";
      SetOption(easy, CURLOPT_POST, 1L);
      SetOption(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body ? hop.body->size() : 0));
      SetOption(easy, CURLOPT_POSTFIELDS, hop.body ? hop.body->data() : kEmpty);
      if (hop.method != "POST") SetOption(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    } else {
      SetOption(easy, CURLOPT_HTTPGET, 1L);
      if (hop.method != "GET") SetOption(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    }
  }

  HopOutcome RunHop(CURLM* multi, const Hop& hop, Transfer& transfer,
                    const std::optional<Clock::time_point>& deadline, const std::stop_token& cancellation,
                    std::string& cause) {
    const bool withBody = hop.method != "HEAD" && (hop.body || MustHaveRequestBody(hop.method));
    const std::string url = UrlPart(hop.url.get(), CURLUPART_URL);
    const Slist headers = BuildHeaderList(hop, withBody);
    const EasyHandle easy(curl_easy_init());
    if (!easy) throw std::bad_alloc();
    Configure(easy.get(), hop, transfer, headers.get(), deadline, url, withBody);
    if (deadline && Clock::now() >= *deadline) return HopOutcome::TimedOut;

    if (curl_multi_add_handle(multi, easy.get()) != CURLM_OK) throw std::bad_alloc();
    struct Removal {
      CURLM* multi;
      CURL* easy;
      ~Removal() { curl_multi_remove_handle(multi, easy); }
    } removal{multi, easy.get()};
    const std::stop_callback wakeOnCancel(cancellation, Wake{multi});
    const std::stop_callback wakeOnDispose(disposing_.get_token(), Wake{multi});
    const auto stopped = [&] { return cancellation.stop_requested() || disposing_.stop_requested(); };

    std::optional<CURLcode> result;
    while (!result) {
      if (stopped()) return HopOutcome::Canceled;
      int running = 0;
      CURLMcode code = curl_multi_perform(multi, &running);
      if (code != CURLM_OK) {
        cause = curl_multi_strerror(code);
        return HopOutcome::Failed;
      }
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy.get()) result = message->data.result;
      }
      if (result) break;
      int waitMilliseconds = kMaxPollMilliseconds;
      if (deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        if (left <= 0) return HopOutcome::TimedOut;
        waitMilliseconds = static_cast<int>(std::min<std::int64_t>(left, waitMilliseconds));
      }
      code = curl_multi_poll(multi, nullptr, 0, waitMilliseconds, nullptr);
      if (code != CURLM_OK) {
        cause = curl_multi_strerror(code);
        return HopOutcome::Failed;
      }
    }

    if (transfer.error) std::rethrow_exception(transfer.error);
    switch (*result) {
      case CURLE_OK:
        return HopOutcome::Completed;
      case CURLE_WRITE_ERROR:
        if (transfer.truncated || transfer.discardEnded) return HopOutcome::Completed;
        break;
      case CURLE_OPERATION_TIMEDOUT:
        if (deadline) return HopOutcome::TimedOut;
        break;
      default:
        break;
    }
    if (stopped()) return HopOutcome::Canceled;
    cause = curl_easy_strerror(*result);
    if (transfer.errorBuffer[0] != '\0') cause += std::string(": ") + transfer.errorBuffer.data();
    return HopOutcome::Failed;
  }

  const HttpConnectionSettings settings_;
  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks_;
  // Guards idle_ and inFlight_; held while calling out only to close a surplus multi handle, which may take the
  // share locks below it (nothing takes this lock while holding those).
  std::mutex mutex_;
  std::condition_variable drained_;
  std::vector<MultiHandle> idle_;
  int inFlight_ = 0;
  std::stop_source disposing_;
};

SystemHttpClient::SystemHttpClient() : SystemHttpClient(HttpConnectionSettings{}) {}

SystemHttpClient::SystemHttpClient(HttpConnectionSettings settings)
    : impl_(std::make_unique<Impl>(std::move(settings))) {}

SystemHttpClient::~SystemHttpClient() = default;

HttpResponse SystemHttpClient::SendAsync(const HttpRequest& request, std::stop_token cancellation) {
  return impl_->Send(request, cancellation);
}

}  // namespace quorb
