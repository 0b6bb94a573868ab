/*
 * Makes a certificate authority with OpenSSL, signs server certificates with it and moves both to
 * and from PEM files. The constructor and Issue take the same path: MakeKey, Fill, the issuer
 * name, AddExtension, then X509_sign last, since the signature covers all that was set before.
 * Require turns a failed step into an exception, and the owning pointers free what was built by
 * then. Load reports an unusable pair by returning none, and recovers the organisation from the
 * certificate because Issue puts it into what it signs.
 */
#include "engine/http/certificates/certificate_authority.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace engine {
namespace {

struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free_all(bio); }
};
struct ExtensionDeleter {
  void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};
struct NumberDeleter {
  void operator()(BIGNUM* number) const { BN_free(number); }
};
using Bio = std::unique_ptr<BIO, BioDeleter>;
using Extension = std::unique_ptr<X509_EXTENSION, ExtensionDeleter>;
using Number = std::unique_ptr<BIGNUM, NumberDeleter>;

void Require(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("cannot make certificates: " + what + " failed");
}

// Returns an owning raw pointer; callers put it straight into a pointer with KeyDeleter.
EVP_PKEY* MakeKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  Require(key != nullptr, "EC key generation");
  return key;
}

// The context names both certificates because some values are computed from them: "hash" from the
// public key of `certificate`, "keyid" from the subject key identifier of `issuer`. So Fill must
// have set the key first, and the CA needs its own identifier before it issues. X509_add_ext
// stores a copy, which leaves `extension` to free its own.
void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
  Require(extension != nullptr, "extension " + value);
  Require(X509_add_ext(certificate, extension.get(), -1) == 1, "adding extension " + value);
}

// Random serials: a client that kept an earlier certificate of the same CA
// never sees two certificates under one serial.
void SetRandomSerial(X509* certificate) {
  // At most 63 bits keeps the serial within eight bytes of DER, with no extra leading byte for the
  // sign.
  Number serial(BN_new());
  Require(serial != nullptr && BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1, "serial number");
  Require(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)) != nullptr, "serial number");
}

void Fill(X509* certificate, const std::string& organisation, const std::string& commonName, EVP_PKEY* key,
          std::chrono::seconds lifetime) {
  // Versions count from zero, so 2 means X.509 v3, the first that can carry extensions.
  X509_set_version(certificate, 2);
  SetRandomSerial(certificate);
  // Valid from an hour ago, so a peer whose clock runs a little behind accepts it. The end counts
  // from now: a lifetime of 86400 seconds gives a window of 90000.
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), static_cast<long>(lifetime.count()));
  X509_set_pubkey(certificate, key);
  X509_NAME* subject = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(organisation.c_str()),
                             -1, -1, 0);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                             -1, -1, 0);
}

void WriteCertificate(const std::filesystem::path& path, X509* certificate) {
  Bio file(BIO_new_file(path.c_str(), "w"));
  Require(file != nullptr && PEM_write_bio_X509(file.get(), certificate) == 1, "writing " + path.string());
}

// The file is made owner-only before a byte of the key goes into it.
void WriteKey(const std::filesystem::path& path, EVP_PKEY* key) {
  {
    Bio created(BIO_new_file(path.c_str(), "w"));
    Require(created != nullptr, "creating " + path.string());
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Opening with "w" again empties the file but keeps its mode, so the key goes into a file
  // already narrowed to its owner.
  Bio file(BIO_new_file(path.c_str(), "w"));
  Require(file != nullptr && PEM_write_bio_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "writing " + path.string());
}

}  // namespace

void CertificateAuthority::KeyDeleter::operator()(evp_pkey_st* key) const {
  EVP_PKEY_free(key);
}
void CertificateAuthority::CertificateDeleter::operator()(x509_st* certificate) const {
  X509_free(certificate);
}

CertificateAuthority::CertificateAuthority(std::string organisation, std::string_view commonName,
                                           std::chrono::seconds lifetime)
    : organisation_(std::move(organisation)), key_(MakeKey()), certificate_(X509_new()) {
  Require(certificate_ != nullptr, "X509_new");
  X509* ca = certificate_.get();
  // `organisation` was moved from in the initialiser list, so the member is read here.
  Fill(ca, organisation_, std::string(commonName), key_.get(), lifetime);
  X509_set_issuer_name(ca, X509_get_subject_name(ca));
  AddExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(ca, ca, NID_subject_key_identifier, "hash");
  // X509_sign returns the signature's length, zero on failure.
  Require(X509_sign(ca, key_.get(), EVP_sha256()) > 0, "signing the CA");
}

CertificateAuthority::~CertificateAuthority() = default;
CertificateAuthority::CertificateAuthority(CertificateAuthority&&) noexcept = default;
CertificateAuthority& CertificateAuthority::operator=(CertificateAuthority&&) noexcept = default;

std::optional<CertificateAuthority> CertificateAuthority::Load(const std::filesystem::path& certificate,
                                                               const std::filesystem::path& key) {
  Bio certificateFile(BIO_new_file(certificate.c_str(), "r"));
  Bio keyFile(BIO_new_file(key.c_str(), "r"));
  if (certificateFile == nullptr || keyFile == nullptr) return std::nullopt;
  CertificateAuthority loaded;
  loaded.certificate_.reset(PEM_read_bio_X509(certificateFile.get(), nullptr, nullptr, nullptr));
  loaded.key_.reset(PEM_read_bio_PrivateKey(keyFile.get(), nullptr, nullptr, nullptr));
  // The null checks come first because the later calls need both objects. The time comparison
  // gives zero for a date it cannot read, so `<= 0` turns that away along with an expired
  // certificate.
  if (loaded.certificate_ == nullptr || loaded.key_ == nullptr ||
      X509_check_private_key(loaded.certificate_.get(), loaded.key_.get()) != 1 ||
      X509_cmp_current_time(X509_get0_notAfter(loaded.certificate_.get())) <= 0) {
    return std::nullopt;
  }
  const X509_NAME* subject = X509_get_subject_name(loaded.certificate_.get());
  const int at = X509_NAME_get_index_by_NID(subject, NID_organizationName, -1);
  const ASN1_STRING* organisation = at < 0 ? nullptr : X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at));
  if (organisation != nullptr) {
    loaded.organisation_.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(organisation)),
                                static_cast<std::size_t>(ASN1_STRING_length(organisation)));
  }
  return loaded;
}

void CertificateAuthority::Save(const std::filesystem::path& certificate, const std::filesystem::path& key) const {
  // If writing stops between the two files, a new key stands beside an older certificate, and Load
  // refuses a pair that does not match.
  WriteKey(key, key_.get());
  WriteCertificate(certificate, certificate_.get());
}

void CertificateAuthority::Issue(const CertificateNames& names, std::chrono::seconds lifetime,
                                 const std::filesystem::path& certificate, const std::filesystem::path& key) const {
  if (names.dnsNames.empty()) throw std::invalid_argument("a server certificate needs at least one DNS name");
  const std::unique_ptr<evp_pkey_st, KeyDeleter> leafKey(MakeKey());
  const std::unique_ptr<x509_st, CertificateDeleter> leaf(X509_new());
  Require(leaf != nullptr, "X509_new");
  X509* ca = certificate_.get();
  Fill(leaf.get(), organisation_, names.dnsNames.front(), leafKey.get(), lifetime);
  X509_set_issuer_name(leaf.get(), X509_get_subject_name(ca));
  std::string alternatives;
  for (const auto& name : names.dnsNames) alternatives += (alternatives.empty() ? "DNS:" : ",DNS:") + name;
  for (const auto& address : names.ipAddresses) alternatives += ",IP:" + address;
  AddExtension(leaf.get(), ca, NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(leaf.get(), ca, NID_key_usage, "critical,digitalSignature,keyEncipherment");
  AddExtension(leaf.get(), ca, NID_ext_key_usage, "serverAuth");
  AddExtension(leaf.get(), ca, NID_subject_key_identifier, "hash");
  AddExtension(leaf.get(), ca, NID_authority_key_identifier, "keyid:always");
  AddExtension(leaf.get(), ca, NID_subject_alt_name, alternatives);
  // Signed with the CA's key; `leafKey` only supplied the public key inside.
  Require(X509_sign(leaf.get(), key_.get(), EVP_sha256()) > 0, "signing " + names.dnsNames.front());
  WriteKey(key, leafKey.get());
  WriteCertificate(certificate, leaf.get());
}

}  // namespace engine
