// A certificate authority made at test time, and server identities it signs for 127.0.0.1 and localhost.
#pragma once

#include "infrastructure/http/TestHttpServer.h"

#include <memory>
#include <string>

namespace quorb::testing {

// A self-signed certificate authority with a fresh P-256 key.
class TestCertificateAuthority {
public:
  explicit TestCertificateAuthority(const std::string& commonName);
  ~TestCertificateAuthority();
  TestCertificateAuthority(const TestCertificateAuthority&) = delete;
  TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

  // The authority's certificate in PEM.
  std::string CertificatePem() const;
  // A new server certificate (IP 127.0.0.1, DNS localhost) with its key, signed by this authority.
  ServerIdentity IssueServerIdentity() const;

private:
  struct Keys;
  std::unique_ptr<Keys> keys_;
};

}  // namespace quorb::testing
