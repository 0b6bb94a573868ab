#include "shell/crypto/openssl_algorithms.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <vector>

namespace Kestrel::Crypto {
namespace {

struct LibraryContextDeleter {
  void operator()(OSSL_LIB_CTX* context) const noexcept { OSSL_LIB_CTX_free(context); }
};
struct ProviderDeleter {
  void operator()(OSSL_PROVIDER* provider) const noexcept { OSSL_PROVIDER_unload(provider); }
};
struct CipherDeleter {
  void operator()(EVP_CIPHER* cipher) const noexcept { EVP_CIPHER_free(cipher); }
};
struct DigestDeleter {
  void operator()(EVP_MD* digest) const noexcept { EVP_MD_free(digest); }
};

std::string TakeOpenSslError() {
  std::string text;
  while (const unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) {
      text += "; ";
    }
    text += buffer;
  }
  return text.empty() ? "no OpenSSL error recorded" : text;
}

}  // namespace

// Members are destroyed bottom-up: algorithms, then providers, then the context.
struct OpenSslAlgorithms::Library {
  std::unique_ptr<OSSL_LIB_CTX, LibraryContextDeleter> context;
  std::vector<std::unique_ptr<OSSL_PROVIDER, ProviderDeleter>> providers;
  std::vector<std::unique_ptr<EVP_CIPHER, CipherDeleter>> ciphers;
  std::unique_ptr<EVP_MD, DigestDeleter> md5;
};

const OpenSslAlgorithms& OpenSslAlgorithms::Get() {
  static const OpenSslAlgorithms algorithms;  // built once, thread-safe
  return algorithms;
}

OpenSslAlgorithms::OpenSslAlgorithms() : _library(std::make_unique<Library>()) {
  auto note = [this](const std::string& problem) {
    if (!unavailableReason.empty()) {
      unavailableReason += "; ";
    }
    unavailableReason += problem;
  };

  _library->context.reset(OSSL_LIB_CTX_new());
  if (!_library->context) {
    note("cannot create an OpenSSL library context: " + TakeOpenSslError());
    return;
  }
  for (const char* name : {"legacy", "default"}) {
    OSSL_PROVIDER* provider = OSSL_PROVIDER_load(_library->context.get(), name);
    if (provider == nullptr) {
      note(std::string("cannot load the OpenSSL \"") + name + "\" provider: " + TakeOpenSslError());
      continue;
    }
    _library->providers.emplace_back(provider);
  }

  auto fetchCipher = [this, &note](const char* name) -> const evp_cipher_st* {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(_library->context.get(), name, nullptr);
    if (cipher == nullptr) {
      note(std::string("cannot fetch ") + name + ": " + TakeOpenSslError());
      return nullptr;
    }
    _library->ciphers.emplace_back(cipher);
    return cipher;
  };
  desCbc = fetchCipher("DES-CBC");
  desEcb = fetchCipher("DES-ECB");
  aes128Cbc = fetchCipher("AES-128-CBC");
  aes192Cbc = fetchCipher("AES-192-CBC");
  aes256Cbc = fetchCipher("AES-256-CBC");

  _library->md5.reset(EVP_MD_fetch(_library->context.get(), "MD5", nullptr));
  if (!_library->md5) {
    note("cannot fetch MD5: " + TakeOpenSslError());
  }
  md5 = _library->md5.get();
}

OpenSslAlgorithms::~OpenSslAlgorithms() = default;

}  // namespace Kestrel::Crypto
