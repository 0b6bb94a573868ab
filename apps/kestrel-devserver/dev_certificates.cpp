#include "apps/kestrel-devserver/dev_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace Kestrel::DevServer {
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

constexpr long kCaLifetimeSeconds = 10L * 365 * 24 * 3600;
constexpr long kLeafLifetimeSeconds = 30L * 24 * 3600;

void Require(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("cannot make development certificates: " + what + " failed");
}

Key MakeKey() {
  Key key(EVP_EC_gen("P-256"));
  Require(key != nullptr, "EC key generation");
  return key;
}

void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
  Require(extension != nullptr, "extension " + value);
  Require(X509_add_ext(certificate, extension.get(), -1) == 1, "adding extension " + value);
}

// Random serials: a client that cached an earlier leaf of the same CA must
// never see two different certificates under one serial.
void SetRandomSerial(X509* certificate) {
  BIGNUM* serial = BN_new();
  Require(serial != nullptr && BN_rand(serial, 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1, "serial number");
  BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(certificate));
  BN_free(serial);
}

Certificate NewCertificate(const std::string& commonName, EVP_PKEY* key, long lifetimeSeconds) {
  Certificate certificate(X509_new());
  Require(certificate != nullptr, "X509_new");
  X509* cert = certificate.get();
  X509_set_version(cert, 2);
  SetRandomSerial(cert);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), lifetimeSeconds);
  X509_set_pubkey(cert, key);
  X509_NAME* subject = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Kestrel development"),
                             -1, -1, 0);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                             -1, -1, 0);
  return certificate;
}

Certificate MakeCa(EVP_PKEY* key) {
  Certificate ca = NewCertificate("Kestrel Development CA", key, kCaLifetimeSeconds);
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  Require(X509_sign(ca.get(), key, EVP_sha256()) > 0, "signing the CA");
  return ca;
}

Certificate MakeLeaf(const DevCertificates::LeafRequest& request, EVP_PKEY* key, X509* ca, EVP_PKEY* caKey) {
  Certificate leaf = NewCertificate(request.dnsNames.front(), key, kLeafLifetimeSeconds);
  X509_set_issuer_name(leaf.get(), X509_get_subject_name(ca));
  std::string names;
  for (const auto& name : request.dnsNames) names += (names.empty() ? "DNS:" : ",DNS:") + name;
  for (const auto& address : request.ipAddresses) names += ",IP:" + address;
  AddExtension(leaf.get(), ca, NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(leaf.get(), ca, NID_key_usage, "critical,digitalSignature,keyEncipherment");
  AddExtension(leaf.get(), ca, NID_ext_key_usage, "serverAuth");
  AddExtension(leaf.get(), ca, NID_subject_key_identifier, "hash");
  AddExtension(leaf.get(), ca, NID_authority_key_identifier, "keyid:always");
  AddExtension(leaf.get(), ca, NID_subject_alt_name, names);
  Require(X509_sign(leaf.get(), caKey, EVP_sha256()) > 0, "signing " + request.dnsNames.front());
  return leaf;
}

void WriteCertificate(const std::filesystem::path& path, X509* certificate) {
  Bio file(BIO_new_file(path.c_str(), "w"));
  Require(file != nullptr && PEM_write_bio_X509(file.get(), certificate) == 1, "writing " + path.string());
}

// The key file is made owner-only before a byte of the key goes into it.
void WriteKey(const std::filesystem::path& path, EVP_PKEY* key) {
  {
    Bio created(BIO_new_file(path.c_str(), "w"));
    Require(created != nullptr, "creating " + path.string());
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  Bio file(BIO_new_file(path.c_str(), "w"));
  Require(file != nullptr && PEM_write_bio_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "writing " + path.string());
}

// The CA already in the folder, when both files read and the certificate
// has not expired; otherwise none.
bool LoadCa(const std::filesystem::path& certificateFile, const std::filesystem::path& keyFile, Certificate& ca,
            Key& key) {
  Bio certificateBio(BIO_new_file(certificateFile.c_str(), "r"));
  Bio keyBio(BIO_new_file(keyFile.c_str(), "r"));
  if (certificateBio == nullptr || keyBio == nullptr) return false;
  ca.reset(PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr));
  key.reset(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
  if (ca == nullptr || key == nullptr) return false;
  return X509_check_private_key(ca.get(), key.get()) == 1 && X509_cmp_current_time(X509_get0_notAfter(ca.get())) > 0;
}

}  // namespace

DevCertificates::DevCertificates(const std::filesystem::path& folder, const std::vector<LeafRequest>& leaves)
    : caFile_(folder / "ca.pem") {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error)
    throw std::runtime_error("cannot create the certificate folder " + folder.string() + ": " + error.message());
  const auto caKeyFile = folder / "ca.key";
  Certificate ca;
  Key caKey;
  if (!LoadCa(caFile_, caKeyFile, ca, caKey)) {
    caKey = MakeKey();
    ca = MakeCa(caKey.get());
    WriteKey(caKeyFile, caKey.get());
    WriteCertificate(caFile_, ca.get());
    madeNewCa_ = true;
  }
  for (const auto& request : leaves) {
    if (request.dnsNames.empty()) throw std::invalid_argument("a server certificate needs at least one DNS name");
    const Key key = MakeKey();
    const Certificate leaf = MakeLeaf(request, key.get(), ca.get(), caKey.get());
    Leaf files{folder / (request.dnsNames.front() + ".pem"), folder / (request.dnsNames.front() + ".key")};
    WriteKey(files.key, key.get());
    WriteCertificate(files.certificate, leaf.get());
    leaves_.push_back(std::move(files));
  }
}

}  // namespace Kestrel::DevServer
