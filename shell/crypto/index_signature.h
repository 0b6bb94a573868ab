#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "shell/crypto/byte_view.h"

// Ed25519 signatures of the index file: TLS proves the CDN's name and the
// index proves each file, but whoever controls the CDN's content could ship
// any index; a signature made with the build's private key, checked against
// the public key in the configuration, proves the index itself.
//
// Forms as they travel: a public key is 64 hex digits (its 32 raw bytes), a
// signature file holds 128 hex digits (its 64 raw bytes), white space around
// either ignored. Private keys stay with whoever packs: a PEM file as
// `openssl genpkey -algorithm ed25519` writes it. Stateless; any thread.
namespace Kestrel::Crypto {

// A private key that cannot be read or is not an Ed25519 key; the text names
// the file, never a byte of the key.
class SigningKeyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether `signatureText` is a signature of `message` by `publicKeyHex`:
// none when it is, otherwise why not ("the signature is not 128 hex digits",
// "the signature does not match the index", ...).
std::optional<std::string> SignatureRefusal(std::string_view publicKeyHex, ByteView message,
                                            std::string_view signatureText);

// Whether `publicKeyHex` is a public key in the form above; none when it is,
// otherwise why not.
std::optional<std::string> PublicKeyRefusal(std::string_view publicKeyHex);

struct Signed {
  std::string signatureText;  // 128 hex digits and a line end
  std::string publicKeyHex;   // the key that checks it
};

// Signs `message` with the Ed25519 private key in PEM text `privateKeyPem`
// (read from `keyName`, which the error names); throws SigningKeyError.
Signed SignWithPrivateKey(std::string_view privateKeyPem, std::string_view keyName, ByteView message);

}  // namespace Kestrel::Crypto
