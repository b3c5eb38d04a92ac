// The HTTP client against real servers on 127.0.0.1: bodies, limits, cancellation, TLS, pooling, cookies, redirects.
#include "infrastructure/http/SystemHttpClient.h"

#include "core/concurrency/Cancellation.h"
#include "infrastructure/http/TestCertificates.h"
#include "infrastructure/http/TestHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace quorb {
namespace {

using namespace std::chrono_literals;
using testing::ReceivedRequest;
using testing::ServerReply;
using testing::TestHttpServer;

// The servers live on 127.0.0.1; a proxy configured in the environment must not come between.
const bool kNoProxy = [] {
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  // The lambda runs while the constants of this namespace are initialised, so both spellings are
  // in place before a test body builds a client. The last argument 1 makes setenv replace a value
  // that is already there.
  return true;
}();

// Builds a request without headers or body; tests change the single fields they are about. The
// response limit of 1 << 20 is 1048576 bytes, well above the small answers used here, so a body is
// cut only where a test lowers the limit or sends more.
HttpRequest Request(std::string method, std::string url) {
  HttpRequest request;
  request.Method = std::move(method);
  request.Url = std::move(url);
  request.MaxResponseBytes = 1 << 20;
  // A safety net only: no test that expects an answer comes near it.
  request.TimeoutMilliseconds = 60000;
  return request;
}

// Sets no Content-Length of its own, yet the tests see one on arrival: "answer" comes with a
// length of 6. A test that wants a wrong length passes the header itself.
ServerReply Reply(int status, std::string body, HttpHeaderList headers = {}) {
  ServerReply reply;
  reply.Status = status;
  reply.Body = std::move(body);
  reply.Headers = std::move(headers);
  return reply;
}

// Copies by range rather than as a C string, so zero bytes survive. The compressed body further
// down depends on that.
std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Leaves every field but TimedOut at its default. Comparing a whole response with this one
// therefore also shows that no status, header or body bytes leaked into it.
HttpResponse TimedOutResponse() {
  HttpResponse response;
  response.TimedOut = true;
  return response;
}

// One call on another thread, stoppable, so that no test can hang on it.
struct Background {
  // The request is moved into the task, but the client is held by reference and must outlive the
  // call. Tests therefore declare the client first, so that it is destroyed after this object.
  Background(IHttpClient& client, HttpRequest request)
      : result(std::async(std::launch::async, [&client, request = std::move(request), token = stop.get_token()] {
          return client.SendAsync(request, token);
        })) {}

  // True when the call ended within `bound`; otherwise stops it, waits for it and returns false.
  bool Ends(std::chrono::seconds bound = 20s) {
    // A call that threw counts as ended too: the future is ready in both cases, and the exception
    // waits there until get() rethrows it.
    if (result.wait_for(bound) == std::future_status::ready) return true;
    stop.request_stop();
    result.wait();
    return false;
  }

  // Must stay declared before result. Members are initialised in declaration order, and the
  // initialiser of result already takes a token from this source.
  std::stop_source stop;
  // Comes from std::async, so its destructor blocks until the call has ended. get() may be called
  // once; it returns the response or rethrows what SendAsync threw.
  std::future<HttpResponse> result;
};

// A file holding an authority's certificate, removed at the end of the test.
class TrustFile {
public:
  // The process id keeps test processes running side by side apart, and the counter separates
  // several files within one process, such as the two authorities in the certificate test.
  explicit TrustFile(const std::string& pem)
      : path_(std::filesystem::temp_directory_path() /
              ("quorb-http-test-ca-" + std::to_string(::getpid()) + "-" + std::to_string(++counter_) + ".pem")) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file. A client can therefore read the complete certificate as soon as the constructor
    // returns.
    std::ofstream(path_) << pem;
  }
  ~TrustFile() { std::filesystem::remove(path_); }
  std::string Path() const { return path_.string(); }

private:
  static inline std::atomic<int> counter_{0};
  std::filesystem::path path_;
};

// A 404 or 500 is an ordinary response to this client: it is returned like a 200 and nothing is
// thrown.
TEST(SystemHttpClient, ReturnsEveryStatusWithBodyAndHeaders) {
  for (const int status : {200, 404, 500}) {
    SCOPED_TRACE(status);
    TestHttpServer server([&](const ReceivedRequest&) {
      // The server sends Content-Type first and puts Expires between the two X-Multi values. The
      // expected list below has both X-Multi pairs in front, so it checks the regrouping as well
      // as the values.
      return Reply(status, "answer",
                   {{"Content-Type", "text/plain"}, {"X-Multi", "one"}, {"Expires", "0"}, {"X-Multi", "two"}});
    });
    SystemHttpClient client;
    const HttpResponse response = client.SendAsync(Request("GET", server.Url("/a")), {});
    EXPECT_EQ(response.StatusCode, status);
    EXPECT_EQ(Text(response.Body), "answer");
    EXPECT_FALSE(response.TimedOut);
    EXPECT_FALSE(response.BodyTruncated);
    // Response headers in arrival order, each value its own pair, then the content headers.
    const HttpHeaderList expected = {
        {"X-Multi", "one"}, {"X-Multi", "two"}, {"Content-Type", "text/plain"}, {"Expires", "0"},
        {"Content-Length", "6"}};
    EXPECT_EQ(response.Headers, expected);
  }
}

TEST(SystemHttpClient, KeepsAtMostMaxResponseBytes) {
  struct Case {
    std::size_t bodyLength;
    std::int64_t max;
    std::size_t keptLength;
    bool truncated;
  };
  // The edges matter most: 10 bytes with a limit of 10 are complete, while 11 bytes keep 10 and
  // are marked as truncated. A limit of 0 is truncation only if there was a body to drop, and a
  // negative limit acts like 0.
  const Case cases[] = {
      {10, 10, 10, false},         {11, 10, 10, true}, {0, 0, 0, false}, {5, 0, 0, true}, {5, -1, 0, true},
      {3 << 20, 100, 100, true},   {0, 10, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bodyLength) + " bytes, max " + std::to_string(c.max));
    std::string body(c.bodyLength, 'x');
    // Repeats the alphabet, so byte 26 is 'a' again. With varied content the comparison proves
    // that the kept bytes are the beginning of the body, not merely the right number of them.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
    TestHttpServer server([&](const ReceivedRequest&) { return Reply(200, body); });
    SystemHttpClient client;
    HttpRequest request = Request("GET", server.Url("/body"));
    request.MaxResponseBytes = c.max;
    const HttpResponse response = client.SendAsync(request, {});
    EXPECT_EQ(response.StatusCode, 200);
    EXPECT_EQ(Text(response.Body), body.substr(0, c.keptLength));
    EXPECT_EQ(response.BodyTruncated, c.truncated);
  }
}

TEST(SystemHttpClient, TimeLimitEndsStalledExchangeWithoutStatus) {
  for (const auto stall : {ServerReply::Stall::BeforeHeaders, ServerReply::Stall::AfterHeaders}) {
    SCOPED_TRACE(static_cast<int>(stall));
    TestHttpServer server([&](const ReceivedRequest&) {
      // In the AfterHeaders case the client may already hold status 200 and X-Sent when the time
      // runs out. The comparison with TimedOutResponse() requires that these are discarded.
      ServerReply reply = Reply(200, "partial", {{"X-Sent", "yes"}});
      reply.StallMode = stall;
      return reply;
    });
    SystemHttpClient client;
    HttpRequest request = Request("GET", server.Url("/stall"));
    // 300 milliseconds is far below the 20 seconds that Ends() allows, so a limit that is ignored
    // shows up as a failed assertion and not as a slow pass.
    request.TimeoutMilliseconds = 300;
    Background call(client, request);
    ASSERT_TRUE(call.Ends());
    EXPECT_EQ(call.result.get(), TimedOutResponse());
  }
}

TEST(SystemHttpClient, CallerCancellationIsNeverReportedAsTimeOut) {
  // 0 and -5 must mean no time limit. If either expired at once, the call would return a timed-out
  // response and get() would not throw. With 60000 a real limit is running, but the caller's stop
  // comes first.
  for (const std::int32_t limit : {0, -5, 60000}) {
    for (const auto stall : {ServerReply::Stall::BeforeHeaders, ServerReply::Stall::AfterHeaders}) {
      SCOPED_TRACE("limit " + std::to_string(limit) + ", stall " + std::to_string(static_cast<int>(stall)));
      TestHttpServer server([&](const ReceivedRequest&) {
        ServerReply reply = Reply(200, "partial");
        reply.StallMode = stall;
        return reply;
      });
      SystemHttpClient client;
      HttpRequest request = Request("GET", server.Url("/stall"));
      request.TimeoutMilliseconds = limit;
      Background call(client, request);
      // Waits until the request has reached the server, so that the stop hits an exchange in
      // progress. A token stopped before the call is a separate case, tested next.
      ASSERT_TRUE(server.WaitForRequests(1));
      call.stop.request_stop();
      ASSERT_TRUE(call.Ends());
      EXPECT_THROW(call.result.get(), OperationCanceledError);
    }
  }
}

TEST(SystemHttpClient, StoppedTokenSendsNothing) {
  TestHttpServer server([](const ReceivedRequest&) { return Reply(200, "ok"); });
  SystemHttpClient client;
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(client.SendAsync(Request("GET", server.Url("/")), stop.get_token()), OperationCanceledError);
  // Counts connections, not requests: the token has to be checked before the client even connects.
  EXPECT_EQ(server.Accepts(), 0);
}

TEST(SystemHttpClient, RefusedConnectionNamesTheUrlAsGiven) {
  SystemHttpClient client;
  // The fragment is not part of what HTTP sends to a server, yet it must appear in the error,
  // because the exception reports the caller's own text and not the address derived from it.
  const std::string url = "http://127.0.0.1:" + std::to_string(testing::UnusedPort()) + "/p?q=1#frag";
  // Caught by hand because EXPECT_THROW checks the type alone, and here the message and the
  // accessors matter too.
  try {
    client.SendAsync(Request("GET", url), {});
    FAIL() << "no transport failure";
  } catch (const HttpTransportException& error) {
    EXPECT_STREQ(error.what(), ("http transport failed: " + url).c_str());
    EXPECT_EQ(error.Url(), url);
    // The wording of the cause is left to the transport, so the test asks only that there is one.
    EXPECT_FALSE(error.Cause().empty());
  }
}

TEST(SystemHttpClient, ServerClosingMidBodyIsTransportFailure) {
  TestHttpServer server([](const ReceivedRequest&) {
    // Declares 100 bytes but carries the 5 of "short", so the connection ends 95 bytes early. This
    // must not pass for a complete body, nor for one cut by MaxResponseBytes.
    ServerReply reply = Reply(200, "short", {{"Content-Length", "100"}});
    reply.Close = true;
    return reply;
  });
  SystemHttpClient client;
  EXPECT_THROW(client.SendAsync(Request("GET", server.Url("/cut")), {}), HttpTransportException);
}

TEST(SystemHttpClient, VerifiesServerCertificates) {
  testing::TestCertificateAuthority authority("Quorb Test Authority");
  testing::TestCertificateAuthority stranger("Unknown Authority");
  // Both files are declared before the clients that are given their paths, so they still exist
  // whenever those clients connect.
  const TrustFile trusted(authority.CertificatePem());
  const TrustFile other(stranger.CertificatePem());
  const testing::ServerIdentity identity = authority.IssueServerIdentity();
  TestHttpServer server([](const ReceivedRequest&) { return Reply(200, "secure"); }, &identity);

  SystemHttpClient trusting(HttpConnectionSettings{.TrustedCertificateAuthorities = trusted.Path()});
  const HttpResponse response = trusting.SendAsync(Request("GET", server.Url("/")), {});
  EXPECT_EQ(response.StatusCode, 200);
  EXPECT_EQ(Text(response.Body), "secure");
  // localhost is in the certificate too.
  EXPECT_EQ(trusting.SendAsync(Request("GET", "https://localhost:" + std::to_string(server.Port()) + "/"), {})
                .StatusCode,
            200);

  // Neither client can accept the server: the system's store does not know an authority generated
  // a moment ago, and the other client is given the certificate of an authority that did not sign
  // this one.
  SystemHttpClient systemTrust;
  SystemHttpClient otherTrust(HttpConnectionSettings{.TrustedCertificateAuthorities = other.Path()});
  for (SystemHttpClient* client : {&systemTrust, &otherTrust}) {
    EXPECT_THROW(client->SendAsync(Request("GET", server.Url("/")), {}), HttpTransportException);
  }
  // The two requests are those of the trusting client. Requests are counted here and not
  // connections, since a client that rejects the certificate has already connected by then.
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST(SystemHttpClient, SendsHeadersAndBodyAsGiven) {
  TestHttpServer server([](const ReceivedRequest&) { return Reply(200, "ok"); });
  SystemHttpClient client;

  HttpRequest post = Request("POST", server.Url("/post"));
  post.Body = "hello";
  // Covers a repeated name with another header between its values, an empty value, and a name with
  // a blank in it. The invalid name is dropped without failing the call, unlike a line break in a
  // value, which is refused in a later test.
  post.Headers = {{"X-First", "1"},  {"Accept", "text/plain"}, {"X-Empty", ""},
                  {"Bad Name", "x"}, {"Accept", "application/json"}, {"X-Last", "z"}};
  client.SendAsync(post, {});

  // A content type needs content to belong to, so this GET is expected to go out with an empty
  // body and a Content-Length of 0.
  HttpRequest typedWithoutBody = Request("GET", server.Url("/typed"));
  typedWithoutBody.Headers = {{"Content-Type", "application/json"}};
  client.SendAsync(typedWithoutBody, {});

  HttpRequest patch = Request("PATCH", server.Url("/patch"));
  patch.Body = "{\"a\":1}";
  // The caller's 999 must give way to the real length: {"a":1} is 7 bytes. The lower-case name
  // checks that content headers are recognised whatever their case.
  patch.Headers = {{"content-type", "application/json"}, {"Content-Length", "999"}};
  client.SendAsync(patch, {});

  // Without a body, POST still announces a length of 0, while DELETE sends no Content-Length at
  // all.
  client.SendAsync(Request("POST", server.Url("/empty-post")), {});
  client.SendAsync(Request("DELETE", server.Url("/delete")), {});

  // Large bodies are where a transport would ask for "100-continue" first.
  HttpRequest large = Request("PUT", server.Url("/large"));
  large.Body = std::string(3 << 20, 'L');
  client.SendAsync(large, {});

  const auto requests = server.Requests();
  // Has to be an ASSERT, because the code below indexes requests[0] to requests[5].
  ASSERT_EQ(requests.size(), 6u);
  const ReceivedRequest& first = requests[0];
  EXPECT_EQ(first.Method, "POST");
  EXPECT_EQ(first.Target, "/post");
  EXPECT_EQ(first.Body, "hello");
  EXPECT_EQ(first.Header("Content-Length"), "5");
  // A body without a content type goes out with none; nothing the caller did not ask for is added.
  for (const char* absent : {"Content-Type", "Expect", "Accept-Encoding", "User-Agent", "Bad Name"}) {
    EXPECT_FALSE(first.Has(absent)) << absent;
  }
  EXPECT_EQ(first.Values("Accept"), (std::vector<std::string>{"text/plain", "application/json"}));
  EXPECT_TRUE(first.Has("X-Empty"));
  EXPECT_EQ(first.Header("X-Empty"), "");
  std::vector<std::string> ownOrder;
  for (const auto& [name, value] : first.Headers) {
    // Keeps just the names the test set itself, since the transport adds headers of its own, such
    // as Host, whose place does not matter.
    if (name.starts_with("X-") || name == "Accept") ownOrder.push_back(name);
  }
  EXPECT_EQ(ownOrder, (std::vector<std::string>{"X-First", "Accept", "X-Empty", "Accept", "X-Last"}));

  const ReceivedRequest& typed = requests[1];
  EXPECT_EQ(typed.Method, "GET");
  EXPECT_EQ(typed.Header("Content-Type"), "application/json");
  EXPECT_EQ(typed.Header("Content-Length"), "0");
  EXPECT_EQ(typed.Body, "");

  const ReceivedRequest& patched = requests[2];
  EXPECT_EQ(patched.Method, "PATCH");
  EXPECT_EQ(patched.Body, "{\"a\":1}");
  EXPECT_EQ(patched.Values("Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(patched.Values("Content-Length"), std::vector<std::string>{"7"});

  EXPECT_EQ(requests[3].Method, "POST");
  EXPECT_EQ(requests[3].Header("Content-Length"), "0");
  EXPECT_FALSE(requests[3].Has("Content-Type"));
  EXPECT_FALSE(requests[3].Has("Accept"));
  EXPECT_EQ(requests[4].Method, "DELETE");
  EXPECT_FALSE(requests[4].Has("Content-Length"));
  EXPECT_EQ(requests[5].Method, "PUT");
  EXPECT_EQ(requests[5].Body.size(), std::size_t{3} << 20);
  EXPECT_FALSE(requests[5].Has("Expect"));
  EXPECT_FALSE(requests[5].Has("Content-Type"));
}

// The client must neither ask for compression nor undo it. The literal is given an explicit length
// of 26 because it contains zero bytes; without it the string would end after the first three.
TEST(SystemHttpClient, ReturnsCompressedBodyAsSent) {
  // "hello\n" compressed with gzip.
  const std::string gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\x48\xcd\xc9\xc9\xe7\x02\x00\x20\x30\x3a\x36"
                         "\x06\x00\x00\x00",
                         26);
  TestHttpServer server([&](const ReceivedRequest&) {
    return Reply(200, gzip, {{"Content-Encoding", "gzip"}, {"Content-Type", "text/plain"}});
  });
  SystemHttpClient client;
  const HttpResponse response = client.SendAsync(Request("GET", server.Url("/gz")), {});
  EXPECT_EQ(Text(response.Body), gzip);
  EXPECT_FALSE(server.Requests().at(0).Has("Accept-Encoding"));
}

TEST(SystemHttpClient, SequentialRequestsShareOneConnection) {
  TestHttpServer server([](const ReceivedRequest& request) { return Reply(200, request.Target); });
  SystemHttpClient client;
  for (const std::string path : {"/1", "/2", "/3"}) {
    EXPECT_EQ(Text(client.SendAsync(Request("GET", server.Url(path)), {}).Body), path);
  }
  // One accepted connection for three requests shows that it was reused. The calls run one after
  // another, so the connection is free again when the next one starts.
  EXPECT_EQ(server.Accepts(), 1);
}

TEST(SystemHttpClient, SendsCookiesBackToTheSameSiteOnly) {
  TestHttpServer server([](const ReceivedRequest& request) {
    if (request.Target == "/login") return Reply(200, "in", {{"Set-Cookie", "session=abc123; Path=/"}});
    // Echoes the Cookie header, so the response body shows what the client sent; an empty body
    // means no cookie.
    return Reply(200, request.Header("Cookie"));
  });
  SystemHttpClient client;
  client.SendAsync(Request("GET", server.Url("/login")), {});
  EXPECT_EQ(Text(client.SendAsync(Request("GET", server.Url("/later")), {}).Body), "session=abc123");
  const std::string otherSite = "http://localhost:" + std::to_string(server.Port()) + "/later";
  EXPECT_EQ(Text(client.SendAsync(Request("GET", otherSite), {}).Body), "");
  // Every client has a store of its own.
  SystemHttpClient fresh;
  EXPECT_EQ(Text(fresh.SendAsync(Request("GET", server.Url("/later")), {}).Body), "");
}

TEST(SystemHttpClient, CredentialHeadersStayWithinTheirOrigin) {
  // Declared before origin, whose handler captures it by reference to build the redirect address.
  TestHttpServer target([](const ReceivedRequest&) { return Reply(200, "landed"); });
  TestHttpServer origin([&](const ReceivedRequest& request) {
    if (request.Target == "/away") return Reply(302, "", {{"Location", target.Url("/land")}});
    if (request.Target == "/near") return Reply(307, "", {{"Location", "/land"}});
    return Reply(200, "landed here");
  });
  SystemHttpClient client;
  HttpRequest request = Request("GET", origin.Url("/away"));
  request.Headers = {{"Authorization", "Bearer s3cret"}, {"X-Trace", "t1"}, {"X-API-KEY", "k3y"}};
  // Written in another case than the headers above, so the match has to ignore case. X-Trace is
  // not listed and therefore travels along.
  request.CredentialHeaderNames = {"authorization", "x-api-key"};

  HttpResponse response = client.SendAsync(request, {});
  EXPECT_EQ(Text(response.Body), "landed");
  ASSERT_EQ(target.Requests().size(), 1u);
  const ReceivedRequest landed = target.Requests()[0];
  EXPECT_FALSE(landed.Has("Authorization"));
  EXPECT_FALSE(landed.Has("X-API-KEY"));
  EXPECT_EQ(landed.Header("X-Trace"), "t1");

  // Uses the same request again. The relative Location is resolved against the current address,
  // stays within the origin, and so both credentials must arrive.
  request.Url = origin.Url("/near");
  response = client.SendAsync(request, {});
  EXPECT_EQ(Text(response.Body), "landed here");
  // The origin has now seen /away, /near and /land in that order, so the last entry is the
  // redirected request.
  const ReceivedRequest sameOrigin = origin.Requests().back();
  EXPECT_EQ(sameOrigin.Target, "/land");
  EXPECT_EQ(sameOrigin.Header("Authorization"), "Bearer s3cret");
  EXPECT_EQ(sameOrigin.Header("X-API-KEY"), "k3y");
}

TEST(SystemHttpClient, RedirectsChangeTheMethodOnlyWhereTheyShould) {
  struct Case {
    int status;
    const char* method;
    const char* landedMethod;
    bool keepsBody;
  };
  // 301 and 302 turn POST into GET but leave PUT alone; 303 turns everything except HEAD into GET;
  // 307 and 308 keep method and body. HEAD has keepsBody false simply because it is sent without a
  // body.
  const Case cases[] = {
      {301, "POST", "GET", false}, {302, "POST", "GET", false}, {303, "POST", "GET", false},
      {303, "PUT", "GET", false},  {302, "PUT", "PUT", true},   {307, "POST", "POST", true},
      {308, "PATCH", "PATCH", true}, {303, "HEAD", "HEAD", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.method);
    TestHttpServer server([&](const ReceivedRequest& request) {
      if (request.Target == "/from") return Reply(c.status, "moved", {{"Location", "/to"}});
      return Reply(200, "");
    });
    SystemHttpClient client;
    HttpRequest request = Request(c.method, server.Url("/from"));
    if (std::string(c.method) != "HEAD") {
      request.Body = "payload";
      request.Headers = {{"Content-Type", "text/plain"}};
    }
    EXPECT_EQ(client.SendAsync(request, {}).StatusCode, 200);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Target, "/to");
    EXPECT_EQ(requests[1].Method, c.landedMethod);
    EXPECT_EQ(requests[1].Body, c.keepsBody ? "payload" : "");
    // The content type has to go together with the body: a request turned into GET would otherwise
    // describe content it no longer has.
    EXPECT_EQ(requests[1].Has("Content-Type"), c.keepsBody);
  }
}

TEST(SystemHttpClient, FollowsAtMostFiftyRedirectsInARow) {
  std::atomic<int> hops{0};
  TestHttpServer server([&](const ReceivedRequest&) {
    // Each reply redirects again and carries its own number, so the returned body tells which
    // reply the client stopped at.
    return Reply(302, "hop " + std::to_string(++hops), {{"Location", "/again"}});
  });
  SystemHttpClient client;
  const HttpResponse response = client.SendAsync(Request("GET", server.Url("/start")), {});
  EXPECT_EQ(response.StatusCode, 302);
  // The first request plus 50 followed redirects make 51 requests. The 51st reply is handed back
  // as it is, with its 302, and no exception is thrown.
  EXPECT_EQ(Text(response.Body), "hop 51");
  EXPECT_EQ(server.Requests().size(), 51u);
}

TEST(SystemHttpClient, ReturnsRedirectsItDoesNotFollow) {
  testing::TestCertificateAuthority authority("Quorb Test Authority");
  const TrustFile trusted(authority.CertificatePem());
  const testing::ServerIdentity identity = authority.IssueServerIdentity();
  TestHttpServer plain([](const ReceivedRequest&) { return Reply(200, "plain"); });
  const std::string plainUrl = plain.Url("/insecure");
  TestHttpServer secure(
      [&](const ReceivedRequest& request) {
        // Leads from https to http. The client must return the 301 itself instead of continuing
        // without encryption.
        if (request.Target == "/downgrade") return Reply(301, "down", {{"Location", plainUrl}});
        if (request.Target == "/ftp") return Reply(302, "ftp", {{"Location", "ftp://127.0.0.1/file"}});
        // A redirect status without a Location gives the client nowhere to go, so it counts as the
        // final answer.
        return Reply(302, "nowhere");
      },
      &identity);
  SystemHttpClient client(HttpConnectionSettings{.TrustedCertificateAuthorities = trusted.Path()});
  struct Case {
    const char* path;
    int status;
    const char* body;
  };
  for (const Case& c : {Case{"/downgrade", 301, "down"}, Case{"/ftp", 302, "ftp"}, Case{"/no-location", 302, "nowhere"}}) {
    SCOPED_TRACE(c.path);
    const HttpResponse response = client.SendAsync(Request("GET", secure.Url(c.path)), {});
    EXPECT_EQ(response.StatusCode, c.status);
    EXPECT_EQ(Text(response.Body), c.body);
  }
  // No connection at all to the plain server proves that the downgrade was not even attempted.
  EXPECT_EQ(plain.Accepts(), 0);
}

TEST(SystemHttpClient, RefusesMalformedRequestsBeforeSending) {
  TestHttpServer server([](const ReceivedRequest&) { return Reply(200, "ok"); });
  SystemHttpClient client;
  // Two invalid methods, then addresses that are relative, of another scheme, without a host, or
  // not addresses at all. These are the caller's mistakes, hence InvalidArgumentError and not a
  // transport failure.
  std::vector<HttpRequest> requests = {
      Request("GE T", server.Url("/")),       Request("", server.Url("/")),
      Request("GET", "relative/path"),        Request("GET", "ftp://127.0.0.1/file"),
      Request("GET", "http://"),              Request("GET", "not a url"),
  };
  HttpRequest injected = Request("GET", server.Url("/"));
  // The line break would end the header and make the rest of the value a header of its own, so the
  // whole request is refused.
  injected.Headers = {{"X-Value", "a\r\nX-Injected: 1"}};
  requests.push_back(injected);
  for (const HttpRequest& request : requests) {
    SCOPED_TRACE(ToString(request));
    EXPECT_THROW(client.SendAsync(request, {}), InvalidArgumentError);
  }
  EXPECT_EQ(server.Accepts(), 0);
}

TEST(SystemHttpClient, EscapesBlanksAndNonAsciiAfterTheHost) {
  TestHttpServer server([&](const ReceivedRequest& request) {
    if (request.Target == "/moved") return Reply(302, "", {{"Location", "/new place/\xC3\xA4"}});
    return Reply(200, "ok");
  });
  SystemHttpClient client;
  // Each byte of a UTF-8 character is escaped by itself: \xC3\xBC becomes %C3%BC, and a blank
  // becomes %20 in the path and in the query alike. Take care when editing these literals: a hex
  // escape swallows every hex digit that follows it.
  client.SendAsync(Request("GET", server.Url("/a b/\xC3\xBC?q=\xC3\xA4 x")), {});
  client.SendAsync(Request("GET", server.Url("/moved")), {});
  const auto requests = server.Requests();
  // The escaped request, /moved, and the request its redirect leads to.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Target, "/a%20b/%C3%BC?q=%C3%A4%20x");
  // The hexadecimal digits' case is the transport's choice.
  std::string redirected = requests[2].Target;
  // Puts the whole target in upper case, not just the escapes, which is why the expected path
  // reads NEW%20PLACE.
  for (char& c : redirected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(redirected, "/NEW%20PLACE/%C3%A4");
}

TEST(SystemHttpClient, ConcurrentRequestsShareOneClient) {
  TestHttpServer server([](const ReceivedRequest& request) {
    // Each reply sets the same cookie anew, for example last=t3-7 for /t3-7, so the threads update
    // the client's shared cookie store while others read it.
    return Reply(200, request.Target, {{"Set-Cookie", "last=" + request.Target.substr(1) + "; Path=/"}});
  });
  SystemHttpClient client;
  constexpr int kThreads = 8;
  constexpr int kRequestsEach = 10;
  std::atomic<int> matching{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRequestsEach; ++i) {
        const std::string path = "/t" + std::to_string(t) + "-" + std::to_string(i);
        // The server echoes the path, so an answer delivered to the wrong thread does not match.
        // The sum must reach 8 * 10 = 80.
        if (Text(client.SendAsync(Request("GET", server.Url(path)), {}).Body) == path) ++matching;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(matching.load(), kThreads * kRequestsEach);
}

TEST(SystemHttpClient, DisposingCancelsCallsInFlight) {
  TestHttpServer server([](const ReceivedRequest&) {
    ServerReply reply;
    reply.StallMode = ServerReply::Stall::BeforeHeaders;
    return reply;
  });
  auto client = std::make_unique<SystemHttpClient>();
  HttpRequest request = Request("GET", server.Url("/stall"));
  // Without a time limit, nothing but the disposal can end the stalled call.
  request.TimeoutMilliseconds = 0;
  Background call(*client, request);
  ASSERT_TRUE(server.WaitForRequests(1));
  // Destroys the client on another thread, so that a destructor which blocks on the call cannot
  // hang the test. In that case the call is stopped below, which lets the wait on the disposal
  // finish.
  auto disposal = std::async(std::launch::async, [&] { client.reset(); });
  if (disposal.wait_for(20s) != std::future_status::ready) {
    call.stop.request_stop();
    ADD_FAILURE() << "disposal did not end the call";
  }
  disposal.wait();
  ASSERT_TRUE(call.Ends());
  // To the caller, disposal looks like a cancellation, not like a time-out or a transport failure.
  EXPECT_THROW(call.result.get(), OperationCanceledError);
}

TEST(SystemHttpClient, TextFormsShowHeaderNamesButNoValues) {
  HttpRequest request = Request("POST", "https://api.example.test/v1");
  request.Headers = {{"Authorization", "Bearer s3cret"}, {"Accept", "text/plain"}};
  // 9 characters up to the equals sign and 7 after it give the 16 bytes in the expected text; only
  // the size of a body is shown.
  request.Body = "password=hunter2";
  request.MaxResponseBytes = 10;
  request.TimeoutMilliseconds = 0;
  EXPECT_EQ(ToString(request),
            "HttpRequest { Method = POST, Url = https://api.example.test/v1, Headers = [Authorization, Accept], "
            "Body = (16 bytes), TimeoutMilliseconds = 0, MaxResponseBytes = 10 }");
  HttpResponse response;
  response.StatusCode = 200;
  response.Body = {1, 2, 3};
  response.Headers = {{"Set-Cookie", "token=s3cret"}};
  EXPECT_EQ(ToString(response),
            "HttpResponse { StatusCode = 200, Body = (3 bytes), Headers = [Set-Cookie], TimedOut = False, "
            "BodyTruncated = False }");
  // A missing body is printed as null, which keeps it apart from an empty one.
  request.Body.reset();
  EXPECT_NE(ToString(request).find("Body = null"), std::string::npos);
}

}  // namespace
}  // namespace quorb
