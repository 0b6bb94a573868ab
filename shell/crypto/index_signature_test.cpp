#include "shell/crypto/index_signature.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace Kestrel::Crypto {
namespace {

// RFC 8032, section 7.1: test 1's private key as OpenSSL writes it in PEM
// (made once with `openssl pkey` from the RFC's secret), its public key and
// its signature of the empty message; test 2's public key and its signature
// of the byte 0x72.
constexpr const char* kPrivateKeyPem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VwBCIEIJ1hsZ3v/VpguoRK9JLsLMREScVpezJpGXA7rAMcrn9g\n"
    "-----END PRIVATE KEY-----\n";
constexpr const char* kPublicKey = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
constexpr const char* kEmptySignature =
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe2465"
    "5141438e7a100b";
constexpr const char* kOtherPublicKey = "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c";
constexpr const char* kOtherSignatureOf72 =
    "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aee"
    "b00d291612bb0c00";

TEST(IndexSignatureTest, SignsAndChecksAsTheKnownAnswersSay) {
  const Signed empty = SignWithPrivateKey(kPrivateKeyPem, "key.pem", AsBytes(""));
  EXPECT_EQ(empty.signatureText, std::string(kEmptySignature) + "\n");
  EXPECT_EQ(empty.publicKeyHex, kPublicKey);
  EXPECT_EQ(SignatureRefusal(kOtherPublicKey, AsBytes("\x72"), kOtherSignatureOf72), std::nullopt);
  EXPECT_EQ(SignatureRefusal(std::string(" ") + kPublicKey + "\n", AsBytes(""), std::string(kEmptySignature) + "\r\n"),
            std::nullopt);
}

TEST(IndexSignatureTest, RefusalsSayWhatIsWrong) {
  const std::string signature = SignWithPrivateKey(kPrivateKeyPem, "key.pem", AsBytes("\x72")).signatureText;
  const std::string upper = [&] {
    std::string text = signature;
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  }();
  const struct {
    const char* name;
    std::string key;
    std::string message;
    std::string signatureText;
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {"a changed message", kPublicKey, "\x73", signature, "the signature does not match the index"},
      {"another key", kOtherPublicKey, "\x72", signature, "the signature does not match the index"},
      {"a changed signature", kPublicKey, "\x72", std::string(signature[0] == '0' ? "1" : "0") + signature.substr(1),
       "the signature does not match the index"},
      {"the signature itself", kPublicKey, "\x72", signature, nullptr},
      {"upper-case digits", kPublicKey, "\x72", upper, nullptr},
      {"a signature cut short", kPublicKey, "\x72", signature.substr(0, 126), "the signature is not 128 hex digits"},
      {"an empty signature file", kPublicKey, "\x72", "", "the signature is not 128 hex digits"},
      {"not hex", kPublicKey, "\x72", std::string(128, 'g'), "the signature is not 128 hex digits"},
      {"a key cut short", std::string(kPublicKey).substr(2), "\x72", signature, "the public key is not 64 hex digits"},
  };
  for (const auto& check : cases) {
    SCOPED_TRACE(check.name);
    const auto refusal = SignatureRefusal(check.key, AsBytes(check.message), check.signatureText);
    if (check.refusal == nullptr) {
      EXPECT_EQ(refusal, std::nullopt);
    } else {
      EXPECT_EQ(refusal, std::optional<std::string>(check.refusal));
    }
  }
  EXPECT_EQ(PublicKeyRefusal(kPublicKey), std::nullopt);
  EXPECT_EQ(PublicKeyRefusal("xyz"), std::optional<std::string>("the public key is not 64 hex digits"));
}

TEST(IndexSignatureTest, AKeyThatIsNotAnEd25519PrivateKeyIsNamedNeverShown) {
  try {
    SignWithPrivateKey("not a key at all", "release.pem", AsBytes("index"));
    FAIL() << "signed with garbage";
  } catch (const SigningKeyError& error) {
    EXPECT_STREQ(error.what(), "release.pem is not a PEM private key");
  }
  // A key-exchange key is a private key, but not one that signs.
  constexpr const char* kExchangeKey =
      "-----BEGIN PRIVATE KEY-----\n"
      "MC4CAQAwBQYDK2VuBCIEIBjT1FgE9L+QZo6tDVR8tZ9lEHzdc6ODWqCv6Hl/6cJl\n"
      "-----END PRIVATE KEY-----\n";
  try {
    SignWithPrivateKey(kExchangeKey, "x25519.pem", AsBytes("index"));
    FAIL() << "signed with a key-exchange key";
  } catch (const SigningKeyError& error) {
    EXPECT_THAT(error.what(), ::testing::StartsWith("x25519.pem is not an Ed25519 key"));
  }
}

}  // namespace
}  // namespace Kestrel::Crypto
