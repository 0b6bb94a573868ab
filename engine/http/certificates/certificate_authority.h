#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct evp_pkey_st;
struct x509_st;

namespace engine {

// What a server certificate names, all as subject alternative names; the
// first DNS name is also its common name.
struct CertificateNames {
  std::vector<std::string> dnsNames;
  std::vector<std::string> ipAddresses;
};

// A certificate authority for local TLS servers (tests and development
// servers on loopback): an EC P-256 key and a self-signed CA certificate
// that signs server certificates. Keys are written unencrypted, owner-only.
// Every failure throws std::runtime_error naming the step or the file.
class CertificateAuthority {
 public:
  // A new CA; `organisation` and `commonName` go into its subject and its
  // certificates' issuer.
  CertificateAuthority(std::string organisation, std::string_view commonName, std::chrono::seconds lifetime);
  // The CA saved at these files, or none when a file does not read, the key
  // does not match the certificate or the certificate has expired.
  static std::optional<CertificateAuthority> Load(const std::filesystem::path& certificate,
                                                  const std::filesystem::path& key);
  ~CertificateAuthority();
  CertificateAuthority(CertificateAuthority&&) noexcept;
  CertificateAuthority& operator=(CertificateAuthority&&) noexcept;

  void Save(const std::filesystem::path& certificate, const std::filesystem::path& key) const;

  // Writes a server certificate for `names` signed by this CA (PEM) and its
  // new key. Needs at least one DNS name.
  void Issue(const CertificateNames& names, std::chrono::seconds lifetime, const std::filesystem::path& certificate,
             const std::filesystem::path& key) const;

 private:
  struct KeyDeleter {
    void operator()(evp_pkey_st* key) const;
  };
  struct CertificateDeleter {
    void operator()(x509_st* certificate) const;
  };
  CertificateAuthority() = default;

  std::string organisation_;
  std::unique_ptr<evp_pkey_st, KeyDeleter> key_;
  std::unique_ptr<x509_st, CertificateDeleter> certificate_;
};

}  // namespace engine
