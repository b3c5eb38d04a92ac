// Test certificates built with the OpenSSL library: an authority, and server certificates it signs.
#include "infrastructure/http/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace quorb::testing {
namespace {

// Turns a failed OpenSSL step into an exception, so that a test stops at the cause and not later
// at a puzzling handshake error.
void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

std::string ToPem(X509* certificate) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, certificate);
  char* data = nullptr;
  // Yields a pointer into the BIO's own buffer, which is not zero-terminated. The text is
  // therefore copied by size, and before BIO_free releases the buffer.
  const long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return pem;
}

std::string ToPem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  // No cipher and no password are passed, so the key is written unencrypted and can be loaded
  // without a prompt.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return pem;
}

// The context tells OpenSSL whose keys to use: "hash" is computed from the certificate's own key,
// "keyid" is taken from the issuer. X509_add_ext stores a copy, so the extension is freed here.
void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  Require(extension != nullptr && X509_add_ext(certificate, extension, -1) == 1, "extension");
  X509_EXTENSION_free(extension);
}

// A certificate for `key` named `commonName`, valid from an hour ago for a day; not yet signed.
X509* NewCertificate(EVP_PKEY* key, const std::string& commonName, long serial) {
  X509* certificate = X509_new();
  Require(certificate != nullptr, "allocation");
  // Versions count from 0, so 2 means X.509 version 3, the one that allows extensions.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
  // The certificate takes its own reference to the key; the caller still has to free its own.
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                             -1, 0);
  return certificate;
}

}  // namespace

// Owns both OpenSSL objects. The free functions accept null, so a constructor that throws halfway
// still cleans up.
struct TestCertificateAuthority::Keys {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  ~Keys() {
    X509_free(certificate);
    EVP_PKEY_free(key);
  }
};

// Self-signed: issuer and subject are the same name. The signature comes last because it covers
// all fields set before it. The subject key identifier must be present, since issued certificates
// refer to it.
TestCertificateAuthority::TestCertificateAuthority(const std::string& commonName) : keys_(std::make_unique<Keys>()) {
  keys_->key = EVP_EC_gen("P-256");
  Require(keys_->key != nullptr, "authority key");
  keys_->certificate = NewCertificate(keys_->key, commonName, 1);
  X509_set_issuer_name(keys_->certificate, X509_get_subject_name(keys_->certificate));
  AddExtension(keys_->certificate, keys_->certificate, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(keys_->certificate, keys_->certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(keys_->certificate, keys_->certificate, NID_subject_key_identifier, "hash");
  Require(X509_sign(keys_->certificate, keys_->key, EVP_sha256()) > 0, "authority signature");
}

// Defined here, where Keys is a complete type, as the unique_ptr needs that to delete it.
TestCertificateAuthority::~TestCertificateAuthority() = default;

std::string TestCertificateAuthority::CertificatePem() const { return ToPem(keys_->certificate); }

ServerIdentity TestCertificateAuthority::IssueServerIdentity() const {
  // Shared by all authorities in the process. The first server certificate gets 101, clear of the
  // authority's own 1.
  static std::atomic<long> serial{100};
  EVP_PKEY* key = EVP_EC_gen("P-256");
  Require(key != nullptr, "server key");
  X509* certificate = NewCertificate(key, "127.0.0.1", ++serial);
  X509_set_issuer_name(certificate, X509_get_subject_name(keys_->certificate));
  AddExtension(certificate, keys_->certificate, NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(certificate, keys_->certificate, NID_key_usage, "critical,digitalSignature");
  AddExtension(certificate, keys_->certificate, NID_ext_key_usage, "serverAuth");
  AddExtension(certificate, keys_->certificate, NID_subject_key_identifier, "hash");
  AddExtension(certificate, keys_->certificate, NID_authority_key_identifier, "keyid:always");
  // Clients compare the host they connect to with these entries, so both spellings used by the
  // tests are listed.
  AddExtension(certificate, keys_->certificate, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  Require(X509_sign(certificate, keys_->key, EVP_sha256()) > 0, "server signature");
  // Holds PEM text only, so the OpenSSL objects can be freed right after.
  ServerIdentity identity{ToPem(certificate), ToPem(key)};
  X509_free(certificate);
  EVP_PKEY_free(key);
  return identity;
}

}  // namespace quorb::testing
