// The test HTTP/1.1 server: blocking sockets, an optional OpenSSL layer, a thread per connection.
#include "infrastructure/http/TestHttpServer.h"

#include "core/concurrency/PosixFile.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace quorb::testing {
namespace {

// Serves HTTP/1.1 on a loopback port, plain or through OpenSSL, with blocking calls throughout.
// The constructor listens and starts AcceptLoop on its own thread, which gives each connection a
// thread running Serve. Serve wraps the socket in a Stream and repeats ReadRequest, recording, the
// handler and the reply until the connection ends. mutex_ guards requests_, connections_, threads_
// and stopping_, while changed_ signals both a new request and the stop. Destruction sets
// stopping_, shuts the connections down and wakes the accept loop, then joins the accept thread
// before the connection threads.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Strips spaces and tabs at both ends; blank or empty text gives the empty string. For " a b\t"
// the first kept index is 1 and the last is 3, so three characters remain: "a b".
std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// A code outside the list, such as 401 or 503, still gets a phrase, so the status line keeps its
// three parts.
const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// One accepted connection, plain or TLS.
class Stream {
public:
  // Takes ownership of `ssl`, null for a plain connection, but only borrows `fd`: Serve closes the
  // socket after the Stream is gone.
  Stream(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  ~Stream() {
    if (ssl_ != nullptr) SSL_free(ssl_);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Appends what arrives next; false at the end of the stream or on an error.
  bool ReadMore(std::string& buffer) {
    char chunk[16384];
    const long n = ssl_ != nullptr ? SSL_read(ssl_, chunk, sizeof chunk) : ::recv(fd_, chunk, sizeof chunk, 0);
    // Zero is the peer's orderly end and a negative value an error. The destructor's shutdown of
    // the socket also ends a blocked read here.
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  bool WriteAll(std::string_view data) {
    while (!data.empty()) {
      // A write may take only part of the data, so the loop goes on with the rest. On a plain
      // socket MSG_NOSIGNAL makes a vanished peer a failed send instead of a SIGPIPE that would
      // end the test process.
      const long n = ssl_ != nullptr ? SSL_write(ssl_, data.data(), static_cast<int>(data.size()))
                                     : ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

private:
  int fd_;
  SSL* ssl_;
};

// Reads one request and leaves any bytes after its body in `buffer`, where the next call on the
// same connection finds them. False means the stream ended early or no header end was found within
// the limit.
bool ReadRequest(Stream& stream, std::string& buffer, ReceivedRequest& request) {
  std::size_t end;
  // The buffer is searched before reading, since a request left over from the last call may
  // already be complete and a read would then block.
  while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > (1 << 20) || !stream.ReadMore(buffer)) return false;
  }
  const std::string head = buffer.substr(0, end);
  buffer.erase(0, end + 4);
  std::size_t lineEnd = head.find("\r\n");
  const std::string requestLine = head.substr(0, lineEnd);
  const auto firstSpace = requestLine.find(' ');
  const auto secondSpace = requestLine.find(' ', firstSpace + 1);
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the method is the first 3 characters and
  // the target the 2 from index 4.
  request.Method = requestLine.substr(0, firstSpace);
  request.Target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  while (lineEnd != std::string::npos) {
    const std::size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    // The head was cut before its closing blank line, so the last header has no line break after
    // it and runs to the end of the text.
    const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    const auto colon = line.find(':');
    if (colon != std::string::npos) request.Headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
  }
  const std::string length = request.Header("Content-Length");
  const std::size_t bodyLength = length.empty() ? 0 : std::stoul(length);
  while (buffer.size() < bodyLength) {
    if (!stream.ReadMore(buffer)) return false;
  }
  request.Body = buffer.substr(0, bodyLength);
  buffer.erase(0, bodyLength);
  return true;
}

}  // namespace

std::vector<std::string> ReceivedRequest::Values(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [headerName, value] : Headers) {
    if (EqualsIgnoreCase(headerName, name)) values.push_back(value);
  }
  return values;
}

// An absent header and one with an empty value both give the empty text; Has tells them apart.
std::string ReceivedRequest::Header(std::string_view name) const {
  const auto values = Values(name);
  return values.empty() ? std::string() : values.front();
}

struct TestHttpServer::Tls {
  SSL_CTX* context = nullptr;
  // SSL_CTX_free accepts null, so this also holds when no context was made.
  ~Tls() { SSL_CTX_free(context); }
};

TestHttpServer::TestHttpServer(RequestHandler handler, const ServerIdentity* tls) : handler_(std::move(handler)) {
  if (tls != nullptr) {
    tls_ = std::make_unique<Tls>();
    tls_->context = SSL_CTX_new(TLS_server_method());
    // The memory BIO reads the caller's string in place. Both PEM texts are parsed before the
    // constructor returns, so the identity need not outlive it.
    BIO* certificate = BIO_new_mem_buf(tls->CertificatePem.data(), static_cast<int>(tls->CertificatePem.size()));
    X509* x509 = PEM_read_bio_X509(certificate, nullptr, nullptr, nullptr);
    BIO_free(certificate);
    BIO* key = BIO_new_mem_buf(tls->KeyPem.data(), static_cast<int>(tls->KeyPem.size()));
    EVP_PKEY* privateKey = PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr);
    BIO_free(key);
    // The checks stop at the first failure, so a null certificate or key is never handed to the
    // context.
    const bool ok = x509 != nullptr && privateKey != nullptr && SSL_CTX_use_certificate(tls_->context, x509) == 1 &&
                    SSL_CTX_use_PrivateKey(tls_->context, privateKey) == 1;
    // The context holds its own references, so these are released on success and failure alike.
    // Both free calls accept null.
    X509_free(x509);
    EVP_PKEY_free(privateKey);
    if (!ok) throw std::runtime_error("test server: unusable TLS identity");
  }
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The address asks for port 0, so the kernel picks a free one at bind, and getsockname writes it
  // back into `address`.
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 64) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("test server: cannot listen");
  }
  port_ = ntohs(address.sin_port);
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
  // Started last, because the loop uses both descriptors at once.
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

TestHttpServer::~TestHttpServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Shut down rather than closed: this unblocks the reads while each number still belongs to its
    // Serve thread, which closes it.
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  }
  changed_.notify_all();
  const std::uint64_t one = 1;
  (void)::write(wakeFd_, &one, sizeof one);
  // The lock is released by now, since AcceptLoop and Serve both need it to finish.
  acceptThread_.join();
  // No thread is added after the accept loop ended.
  for (auto& thread : threads_) thread.join();
  ::close(listenFd_);
  ::close(wakeFd_);
}

std::string TestHttpServer::Url(std::string_view path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<ReceivedRequest> TestHttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool TestHttpServer::WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The condition is tested before waiting, so requests that already arrived return true at once;
  // after the limit the result is whatever it then says.
  return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

void TestHttpServer::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // The wake descriptor is looked at first, so a stop wins over a connection waiting to be
    // accepted.
    if (fds[1].revents != 0) return;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Counted before any TLS handshake, so a connection whose handshake fails counts too.
    ++accepts_;
    std::lock_guard lock(mutex_);
    // The destructor has already gone through connections_, so a connection added now would never
    // be shut down and its thread could block the join.
    if (stopping_) {
      ::close(fd);
      return;
    }
    connections_.insert(fd);
    threads_.emplace_back([this, fd] { Serve(fd); });
  }
}

void TestHttpServer::Serve(int fd) {
  SSL* ssl = nullptr;
  bool usable = true;
  if (tls_) {
    ssl = SSL_new(tls_->context);
    SSL_set_fd(ssl, fd);
    // After a failed handshake the request loop is skipped, but the cleanup below still runs.
    usable = SSL_accept(ssl) == 1;
    ERR_clear_error();
  }
  {
    Stream stream(fd, ssl);
    std::string buffer;
    while (usable) {
      ReceivedRequest request;
      if (!ReadRequest(stream, buffer, request)) break;
      {
        std::lock_guard lock(mutex_);
        // Recorded before the handler runs, so a test can see a request whose answer is slow or
        // stalled.
        requests_.push_back(request);
      }
      changed_.notify_all();
      // Called without the lock, so a slow handler does not hold up other connections; it may run
      // on several threads at once.
      const ServerReply reply = handler_(request);
      if (reply.StallMode != ServerReply::Stall::BeforeHeaders) {
        std::string out = "HTTP/1.1 " + std::to_string(reply.Status) + " " + Reason(reply.Status) + "\r\n";
        bool hasLength = false;
        for (const auto& [name, value] : reply.Headers) {
          out += name + ": " + value + "\r\n";
          hasLength = hasLength || EqualsIgnoreCase(name, "Content-Length");
        }
        // AfterHeaders promises 100 bytes that never come: an 11-byte body is announced as 111,
        // and the client keeps waiting.
        const std::size_t announced = reply.Body.size() + (reply.StallMode == ServerReply::Stall::AfterHeaders ? 100 : 0);
        if (!hasLength) out += "Content-Length: " + std::to_string(announced) + "\r\n";
        out += "\r\n";
        // A response to HEAD announces its body but carries none.
        if (request.Method != "HEAD") out += reply.Body;
        if (!stream.WriteAll(out)) break;
      }
      if (reply.StallMode != ServerReply::Stall::None) {
        std::unique_lock lock(mutex_);
        // changed_ also fires for new requests, so the condition keeps the stall in place until
        // the server stops.
        changed_.wait(lock, [&] { return stopping_; });
        break;
      }
      if (reply.Close || EqualsIgnoreCase(request.Header("Connection"), "close")) break;
    }
    if (ssl != nullptr) SSL_shutdown(ssl);
  }
  std::lock_guard lock(mutex_);
  // Erased before the close and under the lock: once closed, the number can be reused by a new
  // connection, whose entry this would otherwise remove.
  connections_.erase(fd);
  ::close(fd);
}

int UnusedPort() {
  // The socket stays bound, without listening, until the process ends: a connection to the port is refused, and
  // no other test process running beside this one can take the port meanwhile (a released port can be handed to
  // a server or to a connection's own end, and a connection to it then meets something).
  static std::mutex mutex;
  static std::vector<std::unique_ptr<FileDescriptor>> held;
  auto fd = std::make_unique<FileDescriptor>(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd->Get() < 0) throw std::runtime_error("cannot create a socket for an unused port");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd->Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd->Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot bind a socket for an unused port");
  }
  // Guards only the shared list; the socket calls above work on a local descriptor.
  std::lock_guard lock(mutex);
  held.push_back(std::move(fd));
  return ntohs(address.sin_port);
}

}  // namespace quorb::testing
