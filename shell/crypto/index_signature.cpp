#include "shell/crypto/index_signature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "shell/crypto/hex.h"

namespace Kestrel::Crypto {

namespace {

constexpr std::size_t kPublicKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};
struct BioDeleter {
  void operator()(BIO* bio) const noexcept { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Context = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The raw bytes of `hex` when it is exactly `bytes` bytes of hex digits.
std::optional<Bytes> FixedHex(std::string_view hex, std::size_t bytes) {
  if (hex.size() != bytes * 2) return std::nullopt;
  for (const char digit : hex) {
    const bool isHex =
        (digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f') || (digit >= 'A' && digit <= 'F');
    if (!isHex) return std::nullopt;
  }
  return HexDecodeIgnoringSpaces(hex);
}

}  // namespace

std::optional<std::string> PublicKeyRefusal(std::string_view publicKeyHex) {
  if (!FixedHex(Trimmed(publicKeyHex), kPublicKeyBytes)) return "the public key is not 64 hex digits";
  return std::nullopt;
}

std::optional<std::string> SignatureRefusal(std::string_view publicKeyHex, ByteView message,
                                            std::string_view signatureText) {
  const auto keyBytes = FixedHex(Trimmed(publicKeyHex), kPublicKeyBytes);
  if (!keyBytes) return "the public key is not 64 hex digits";
  const auto signature = FixedHex(Trimmed(signatureText), kSignatureBytes);
  if (!signature) return "the signature is not 128 hex digits";
  const Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, keyBytes->data(), keyBytes->size()));
  if (!key) return "the public key is not an Ed25519 key";
  const Context context(EVP_MD_CTX_new());
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return "cannot check an Ed25519 signature here";
  }
  if (EVP_DigestVerify(context.get(), signature->data(), signature->size(), message.data(), message.size()) != 1) {
    return "the signature does not match the index";
  }
  return std::nullopt;
}

Signed SignWithPrivateKey(std::string_view privateKeyPem, std::string_view keyName, ByteView message) {
  const std::unique_ptr<BIO, BioDeleter> bio(
      BIO_new_mem_buf(privateKeyPem.data(), static_cast<int>(privateKeyPem.size())));
  Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) throw SigningKeyError(std::string(keyName) + " is not a PEM private key");
  if (EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
    throw SigningKeyError(std::string(keyName) +
                          " is not an Ed25519 key (openssl genpkey -algorithm ed25519 makes one)");
  }
  const Context context(EVP_MD_CTX_new());
  Bytes signature(kSignatureBytes);
  std::size_t length = signature.size();
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) != 1 ||
      length != kSignatureBytes) {
    throw SigningKeyError("cannot sign with " + std::string(keyName));
  }
  Bytes publicKey(kPublicKeyBytes);
  std::size_t publicLength = publicKey.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), publicKey.data(), &publicLength) != 1 || publicLength != kPublicKeyBytes) {
    throw SigningKeyError("cannot take the public key of " + std::string(keyName));
  }
  return {HexEncodeLower(signature) + "\n", HexEncodeLower(publicKey)};
}

}  // namespace Kestrel::Crypto
