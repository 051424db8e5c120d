// A certificate authority made for one test, and site certificates it
// signs: for any host name, valid or already expired.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace marrowgate::testing {

struct PemPair {
  std::string certificate;
  std::string key;
};

// Every certificate is built in one order: filled, given its issuer, extended, and signed last,
// because the signature covers all that stands before it.
class TestAuthority {
 public:
  TestAuthority(const std::string& name = "Marrowgate Test Authority")
      : key_(newKey()), certificate_(X509_new(), &X509_free) {
    // A start of 0 and an end of 86400 make the authority valid for one day from now.
    fill(certificate_.get(), name, key_.get(), 0, 86400);
    // Issuer and subject are the same name, which makes this a self-signed root. The name must be
    // filled in first, since it is copied here.
    X509_set_issuer_name(certificate_.get(), X509_get_subject_name(certificate_.get()));
    extend(certificate_.get(), NID_basic_constraints, "critical,CA:TRUE");
    extend(certificate_.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    EXPECT_GT(X509_sign(certificate_.get(), key_.get(), EVP_sha256()), 0);
  }

  std::string certificatePem() const { return pemOf(certificate_.get()); }

  // A site certificate for the host name, valid from notBefore to notAfter
  // seconds from now, and its key.
  PemPair issue(const std::string& hostName, long notBefore = -60, long notAfter = 86400) const {
    Key key = newKey();
    // For an expired certificate pass two negative times: -7200 and -3600 give one that ended an
    // hour ago.
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), &X509_free);
    fill(certificate.get(), hostName, key.get(), notBefore, notAfter);
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(certificate_.get()));
    // TLS clients match the host against this DNS entry; the common name does not count once it is
    // there.
    extend(certificate.get(), NID_subject_alt_name, "DNS:" + hostName);
    extend(certificate.get(), NID_ext_key_usage, "serverAuth");
    // Signed with the authority's key, not the new one, so that a client trusting certificatePem()
    // accepts the chain.
    EXPECT_GT(X509_sign(certificate.get(), key_.get(), EVP_sha256()), 0);
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
    // No cipher is given, so the key is written unencrypted and loads without a passphrase.
    PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return {pemOf(certificate.get()), textOf(out.get())};
  }

 private:
  using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

  static Key newKey() { return {EVP_EC_gen("P-256"), &EVP_PKEY_free}; }

  static void fill(X509* certificate, const std::string& name, EVP_PKEY* key, long notBefore, long notAfter) {
    // Shared by all authorities in the process, so serials do not repeat. It is raised before use:
    // the first certificate gets 2.
    static long serial = 1;
    // The field counts from zero: 2 means X.509 version 3, which extensions need.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), ++serial);
    X509_gmtime_adj(X509_getm_notBefore(certificate), notBefore);
    X509_gmtime_adj(X509_getm_notAfter(certificate), notAfter);
    X509_set_pubkey(certificate, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
  }

  void extend(X509* certificate, int nid, const std::string& value) const {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // For the authority's own certificate, issuer and subject are the same object here.
    X509V3_set_ctx(&context, certificate_.get(), certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    ASSERT_NE(extension, nullptr) << value;
    X509_add_ext(certificate, extension, -1);
    // X509_add_ext stored a copy, so this one is still ours to free.
    X509_EXTENSION_free(extension);
  }

  static std::string textOf(BIO* bio) {
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    // The data belongs to the BIO, so it is copied out before the caller frees that.
    return std::string(data, static_cast<std::size_t>(length));
  }
  static std::string pemOf(X509* certificate) {
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_X509(out.get(), certificate);
    return textOf(out.get());
  }

  Key key_;
  std::unique_ptr<X509, decltype(&X509_free)> certificate_;
};

}  // namespace marrowgate::testing
