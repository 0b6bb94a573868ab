#include "engine/http/testing/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <unistd.h>
#include <atomic>
#include <memory>
#include <random>
#include <stdexcept>

namespace engine::testing {
namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free_all(bio); }
};
struct ExtensionDeleter {
  void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;
using Bio = std::unique_ptr<BIO, BioDeleter>;
using Extension = std::unique_ptr<X509_EXTENSION, ExtensionDeleter>;

void Require(bool ok, std::string_view what) {
  if (!ok) throw std::runtime_error("cannot make test certificates: " + std::string(what) + " failed");
}

Key MakeKey() {
  Key key(EVP_EC_gen("P-256"));
  Require(key != nullptr, "EC key generation");
  return key;
}

void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
  Require(extension != nullptr, std::string("extension ") + value);
  Require(X509_add_ext(certificate, extension.get(), -1) == 1, "adding an extension");
}

// `issuer` null makes a self-signed CA.
Certificate MakeCertificate(const std::string& commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                            long serial) {
  Certificate certificate(X509_new());
  Require(certificate != nullptr, "X509_new");
  X509* cert = certificate.get();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* subject = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Kestrel tests"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                             -1, -1, 0);
  X509* signer = issuer != nullptr ? issuer : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(signer));
  if (issuer == nullptr) {
    AddExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(cert, signer, NID_subject_key_identifier, "hash");
  } else {
    AddExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    AddExtension(cert, signer, NID_ext_key_usage, "serverAuth");
    AddExtension(cert, signer, NID_subject_key_identifier, "hash");
    AddExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
    AddExtension(cert, signer, NID_subject_alt_name, ("DNS:" + commonName).c_str());
  }
  Require(X509_sign(cert, issuerKey, EVP_sha256()) > 0, "signing " + commonName);
  return certificate;
}

void WriteCertificate(const std::filesystem::path& path, X509* certificate) {
  Bio file(BIO_new_file(path.c_str(), "w"));
  Require(file != nullptr && PEM_write_bio_X509(file.get(), certificate) == 1, "writing " + path.string());
}

void WriteKey(const std::filesystem::path& path, EVP_PKEY* key) {
  Bio file(BIO_new_file(path.c_str(), "w"));
  Require(file != nullptr && PEM_write_bio_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "writing " + path.string());
}

std::filesystem::path MakeFolder() {
  static std::atomic<int> counter{0};
  std::random_device random;
  const auto folder =
      std::filesystem::temp_directory_path() /
      ("kestrel-certs-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(random()));
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace

TestCertificates::TestCertificates(const std::vector<std::string>& leafNames) : folder_(MakeFolder()) {
  const Key caKey = MakeKey();
  const Certificate ca = MakeCertificate("Kestrel Test CA", caKey.get(), nullptr, caKey.get(), 1);
  caFile_ = folder_ / "ca.pem";
  WriteCertificate(caFile_, ca.get());
  long serial = 2;
  for (const auto& name : leafNames) {
    const Key key = MakeKey();
    const Certificate leaf = MakeCertificate(name, key.get(), ca.get(), caKey.get(), serial++);
    Leaf files{folder_ / (name + ".pem"), folder_ / (name + ".key")};
    WriteCertificate(files.certificate, leaf.get());
    WriteKey(files.key, key.get());
    leaves_.emplace(name, std::move(files));
  }
}

TestCertificates::~TestCertificates() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

const TestCertificates::Leaf& TestCertificates::LeafFor(std::string_view name) const {
  const auto found = leaves_.find(name);
  if (found == leaves_.end()) throw std::out_of_range("no test certificate for " + std::string(name));
  return found->second;
}

}  // namespace engine::testing
