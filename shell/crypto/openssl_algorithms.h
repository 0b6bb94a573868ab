#pragma once

#include <memory>
#include <string>

struct evp_cipher_st;  // OpenSSL's EVP_CIPHER
struct evp_md_st;      // OpenSSL's EVP_MD

// The OpenSSL algorithms this subsystem uses, fetched once per process from a
// library context of its own. DES lives in OpenSSL 3's "legacy" provider, which
// is loaded here explicitly together with "default"; keeping them in a private
// context leaves the process-wide default (used by TLS elsewhere) untouched.
// Get() is safe to call from any thread; the table is read-only once built and
// lives until the process exits.
namespace Kestrel::Crypto {

class OpenSslAlgorithms {
 public:
  static const OpenSslAlgorithms& Get();

  // Views of the fetched algorithms, owned by this table. Null when an
  // algorithm could not be fetched; `unavailableReason` says why.
  const evp_cipher_st* desCbc = nullptr;
  const evp_cipher_st* desEcb = nullptr;
  const evp_cipher_st* aes128Cbc = nullptr;
  const evp_cipher_st* aes192Cbc = nullptr;
  const evp_cipher_st* aes256Cbc = nullptr;
  const evp_md_st* md5 = nullptr;
  std::string unavailableReason;

  OpenSslAlgorithms(const OpenSslAlgorithms&) = delete;
  OpenSslAlgorithms& operator=(const OpenSslAlgorithms&) = delete;
  ~OpenSslAlgorithms();

 private:
  OpenSslAlgorithms();
  struct Library;  // the library context, its providers and the fetched algorithms
  std::unique_ptr<Library> _library;
};

}  // namespace Kestrel::Crypto
