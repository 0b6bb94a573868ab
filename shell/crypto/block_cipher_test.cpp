#include "shell/crypto/block_cipher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/crypto/data_decode_error.h"
#include "shell/crypto/hex.h"

namespace Kestrel::Crypto {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

Bytes Hex(std::string_view text) {
  return HexDecodeIgnoringSpaces(text);
}

struct KnownAnswer {
  CipherAlgorithm algorithm;
  std::string_view keyHex;
  std::string_view ivHex;
  std::string_view plaintextHex;
  std::string_view firstBlocksHex;  // the ciphertext before the padding block
};

// NIST SP 800-38A F.2 (AES-CBC) and the classic DES worked example; with
// PKCS#7 a whole-block plaintext gains one block of padding after these.
TEST(BlockCipher, MatchesPublishedVectors) {
  const KnownAnswer cases[] = {
      {CipherAlgorithm::AesCbc, "2b7e151628aed2a6abf7158809cf4f3c", "000102030405060708090a0b0c0d0e0f",
       "6bc1bee22e409f96e93d7e117393172a", "7649abac8119b246cee98e9b12e9197d"},
      {CipherAlgorithm::AesCbc, "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", "000102030405060708090a0b0c0d0e0f",
       "6bc1bee22e409f96e93d7e117393172a", "4f021db243bc633d7178183a9fa071e8"},
      {CipherAlgorithm::AesCbc, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "000102030405060708090a0b0c0d0e0f", "6bc1bee22e409f96e93d7e117393172a", "f58c4c04d6e5f1ba779eabfb5f7bfbd6"},
      {CipherAlgorithm::DesEcb, "133457799bbcdff1", "", "0123456789abcdef", "85e813540f0ab405"},
      {CipherAlgorithm::DesCbc, "133457799bbcdff1", "0000000000000000", "0123456789abcdef", "85e813540f0ab405"},
  };
  for (const KnownAnswer& known : cases) {
    const Bytes ciphertext =
        EncryptBlock(known.algorithm, Hex(known.keyHex), Hex(known.ivHex), Hex(known.plaintextHex));
    const std::string ciphertextHex = HexEncodeLower(ciphertext);
    EXPECT_EQ(ciphertextHex.substr(0, known.firstBlocksHex.size()), known.firstBlocksHex) << known.keyHex;
    EXPECT_EQ(DecryptBlock(known.algorithm, Hex(known.keyHex), Hex(known.ivHex), ciphertext), Hex(known.plaintextHex));
  }
}

TEST(BlockCipher, CiphertextIsPlaintextRoundedUpToTheNextWholeBlock) {
  const Bytes desKey(8, 0x11), desIv(8, 0x22), aesKey(16, 0x33), aesIv(16, 0x44);
  for (std::size_t size : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u}) {
    const Bytes plaintext(size, 0x5a);
    const Bytes des = EncryptBlock(CipherAlgorithm::DesCbc, desKey, desIv, plaintext);
    const Bytes desEcb = EncryptBlock(CipherAlgorithm::DesEcb, desKey, {}, plaintext);
    const Bytes aes = EncryptBlock(CipherAlgorithm::AesCbc, aesKey, aesIv, plaintext);
    EXPECT_EQ(des.size(), (size / 8 + 1) * 8) << size;
    EXPECT_EQ(desEcb.size(), (size / 8 + 1) * 8) << size;
    EXPECT_EQ(aes.size(), (size / 16 + 1) * 16) << size;
    EXPECT_EQ(DecryptBlock(CipherAlgorithm::DesCbc, desKey, desIv, des), plaintext) << size;
    EXPECT_EQ(DecryptBlock(CipherAlgorithm::DesEcb, desKey, {}, desEcb), plaintext) << size;
    EXPECT_EQ(DecryptBlock(CipherAlgorithm::AesCbc, aesKey, aesIv, aes), plaintext) << size;
  }
}

TEST(BlockCipher, DecryptsInPlaceWithinTheBufferItWasGiven) {
  const Bytes key(32, 0x01), iv(16, 0x02);
  Bytes plaintext(100000);
  for (std::size_t i = 0; i < plaintext.size(); ++i) {
    plaintext[i] = static_cast<std::uint8_t>(i * 7);
  }
  Bytes buffer = EncryptBlock(CipherAlgorithm::AesCbc, key, iv, plaintext);
  const std::size_t ciphertextSize = buffer.size();
  buffer.resize(ciphertextSize + 16);
  const std::uint8_t* storage = buffer.data();
  buffer.resize(DecryptInPlace(CipherAlgorithm::AesCbc, key, iv, buffer, ciphertextSize));
  EXPECT_EQ(buffer.data(), storage);
  EXPECT_EQ(buffer, plaintext);
}

struct BadSetup {
  CipherAlgorithm algorithm;
  std::size_t keySize;
  std::size_t ivSize;
  std::string_view reason;
};

TEST(BlockCipher, RejectsKeysAndIvsOfTheWrongLengthWithoutShowingTheKey) {
  const BadSetup cases[] = {
      {CipherAlgorithm::DesCbc, 7, 8, "DES-CBC key must be 8 bytes, got 7 bytes"},
      {CipherAlgorithm::DesCbc, 9, 8, "DES-CBC key must be 8 bytes, got 9 bytes"},
      {CipherAlgorithm::DesEcb, 16, 0, "DES-ECB key must be 8 bytes, got 16 bytes"},
      {CipherAlgorithm::DesCbc, 8, 7, "DES-CBC IV must be 8 bytes, got 7 bytes"},
      {CipherAlgorithm::DesEcb, 8, 8, "DES-ECB IV must be 0 bytes, got 8 bytes"},
      {CipherAlgorithm::AesCbc, 0, 16, "AES-CBC key must be 16, 24 or 32 bytes, got 0 bytes"},
      {CipherAlgorithm::AesCbc, 15, 16, "got 15 bytes"},
      {CipherAlgorithm::AesCbc, 33, 16, "got 33 bytes"},
      {CipherAlgorithm::AesCbc, 24, 8, "AES-CBC IV must be 16 bytes, got 8 bytes"},
  };
  for (const BadSetup& bad : cases) {
    const Bytes key(bad.keySize, 'Q'), iv(bad.ivSize, 0);
    try {
      BlockCipher cipher(bad.algorithm, CipherDirection::Encrypt, key, iv);
      ADD_FAILURE() << bad.reason;
    } catch (const DataDecodeError& error) {
      EXPECT_THAT(error.what(), HasSubstr(bad.reason));
      EXPECT_THAT(error.what(), Not(HasSubstr("QQQQ")));
    }
  }
}

TEST(BlockCipher, ReportsPartialBlocksAndBadPaddingAsErrors) {
  const Bytes key(16, 0x07), otherKey(16, 0x08), iv(16, 0);
  EXPECT_THAT([&] { DecryptBlock(CipherAlgorithm::AesCbc, key, iv, Bytes(15)); },
              ::testing::ThrowsMessage<DataDecodeError>(HasSubstr("15 bytes is not a whole number of 16-byte blocks")));
  EXPECT_THAT([&] { DecryptBlock(CipherAlgorithm::AesCbc, key, iv, {}); },
              ::testing::ThrowsMessage<DataDecodeError>(HasSubstr("0 bytes is not a whole number")));
  // A wrong key almost always shows as bad padding; pick text where it does.
  const Bytes ciphertext = EncryptBlock(CipherAlgorithm::AesCbc, key, iv, Bytes(20, 'x'));
  EXPECT_THAT([&] { DecryptBlock(CipherAlgorithm::AesCbc, otherKey, iv, ciphertext); },
              ::testing::ThrowsMessage<DataDecodeError>(HasSubstr("bad padding after decrypting 32 bytes")));
}

}  // namespace
}  // namespace Kestrel::Crypto
