// Certificates made through libcrypto, in this process.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include "test_certificates.h"

namespace marrowgate::testing {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

Key newKey() { return {EVP_EC_gen("P-256"), &EVP_PKEY_free}; }

// Sets what the authority's certificate and the site certificates have in common. Issuer,
// extensions and signature are left to the caller, with the signature last.
void fill(X509* certificate, const std::string& name, EVP_PKEY* key, long notBefore, long notAfter) {
  static long serial = 1;
  // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(certificate, 2);
  // One counter serves the whole process, so certificates of the same issuer get different serial
  // numbers; the first one is 2.
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), ++serial);
  // Both times are seconds from now: -60 starts the validity a minute ago, and a negative notAfter
  // makes a certificate that has already expired.
  X509_gmtime_adj(X509_getm_notBefore(certificate), notBefore);
  X509_gmtime_adj(X509_getm_notAfter(certificate), notAfter);
  X509_set_pubkey(certificate, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
}

// Adds one extension, its value written in OpenSSL's configuration syntax. It returns void because
// ASSERT_NE leaves the function with a plain return.
void extend(X509* issuer, X509* certificate, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  ASSERT_NE(extension, nullptr) << value;
  // The certificate takes a copy, so the extension made here still has to be freed.
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

std::string textOf(BIO* bio) {
  char* data = nullptr;
  // The bytes belong to the BIO and have no closing null, so they are copied by length while the
  // BIO is alive.
  long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(length));
}

std::string pemOf(X509* certificate) {
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
  PEM_write_bio_X509(out.get(), certificate);
  return textOf(out.get());
}

}  // namespace

struct TestAuthority::State {
  Key key = newKey();
  Certificate certificate{X509_new(), &X509_free};
};

TestAuthority::TestAuthority(const std::string& name) : state_(std::make_unique<State>()) {
  X509* own = state_->certificate.get();
  fill(own, name, state_->key.get(), 0, 86400);
  // Issuer and subject are the same name, as in any self-signed root. fill() has to run first,
  // since it sets the subject.
  X509_set_issuer_name(own, X509_get_subject_name(own));
  // Without CA:TRUE and keyCertSign, a client would not accept this certificate as the issuer of
  // another.
  extend(own, own, NID_basic_constraints, "critical,CA:TRUE");
  extend(own, own, NID_key_usage, "critical,keyCertSign,cRLSign");
  // The signature covers all the fields above, so a change after it would make it invalid.
  // X509_sign returns the signature's size, or 0 on failure.
  EXPECT_GT(X509_sign(own, state_->key.get(), EVP_sha256()), 0);
}

TestAuthority::~TestAuthority() = default;

std::string TestAuthority::certificatePem() const { return pemOf(state_->certificate.get()); }

PemPair TestAuthority::issue(const std::string& hostName, long notBefore, long notAfter) const {
  Key key = newKey();
  Certificate certificate(X509_new(), &X509_free);
  fill(certificate.get(), hostName, key.get(), notBefore, notAfter);
  // Clients find the issuer by this name, so it must equal the authority's subject.
  X509_set_issuer_name(certificate.get(), X509_get_subject_name(state_->certificate.get()));
  // TLS clients match the host against this extension; the common name set by fill() is not enough
  // for current ones.
  extend(state_->certificate.get(), certificate.get(), NID_subject_alt_name, "DNS:" + hostName);
  extend(state_->certificate.get(), certificate.get(), NID_ext_key_usage, "serverAuth");
  EXPECT_GT(X509_sign(certificate.get(), state_->key.get(), EVP_sha256()), 0);
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
  // With no cipher given the key is written unencrypted, so it can be loaded without a passphrase.
  PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  return {pemOf(certificate.get()), textOf(out.get())};
}

}  // namespace marrowgate::testing
