// Fixed key and text against ciphertext computed once with the `openssl enc`
// and `gzip` command-line programs and written here as literals, so a changed
// IV, cipher, key size or order of gzip and cipher fails even where a round
// trip through the same code would still pass.
#include <gtest/gtest.h>

#include <functional>

#include "shell/crypto/base64.h"
#include "shell/crypto/block_cipher.h"
#include "shell/crypto/cipher_formats.h"
#include "shell/crypto/data_decode.h"
#include "shell/crypto/gzip_stream.h"

namespace {

using Kestrel::Crypto::AsBytes;
using Kestrel::Crypto::AsText;

constexpr std::string_view scriptKey = "KestrelDevelopmentScriptKey32byt";
constexpr std::string_view gateKey = "KestrelGateKey16";
constexpr std::string_view desKey = "kestrel8";

constexpr std::string_view scriptText = "print('Kestrel script file')";
constexpr std::string_view protoText = "{\"Notice\":\"维护中\",\"Port\":8080}";
constexpr std::string_view dnsText = "gate.kestrel.test";
constexpr std::string_view desText = "keyed text — 数据";

struct Vector {
  std::string_view name;
  std::function<std::string(std::string_view)> encrypt;
  std::function<std::string(std::string_view)> decrypt;
  std::string_view plaintext;
  std::string_view ciphertext;
};

TEST(KnownAnswer, EachFormatGivesTheCiphertextOfTheStandardTools) {
  const Vector vectors[] = {
      // openssl enc -aes-256-cbc -a -A -K <hex of the key> -iv <hex of "5098817630277041">
      {"script file", [](std::string_view text) { return Kestrel::Crypto::EncryptScript(AsBytes(text), scriptKey); },
       [](std::string_view text) {
         return std::string(AsText(DataDecode::DecryptLuaBuffer(AsBytes(text), scriptKey)));
       },
       scriptText, "QnLrIqGeIsm5dkABQrmizPRxAGctK0nMYtGRe1uMHrY="},
      // openssl enc -aes-128-cbc -a -A -K <hex of the key> -iv <hex of "8370052916648802">
      {"protocol payload", [](std::string_view text) { return DataDecode::EncryptLuaProto(text, false, gateKey); },
       [](std::string_view text) { return DataDecode::DecryptLuaProto(text, false, gateKey); }, protoText,
       "ZiVfgavv3UejruPSXNx1aykTYvsFQLFMDFRbT0gtEeyyRpU1jbP3p4eZtugNU6s5"},
      // openssl enc -des-ecb -K <hex of the key> | xxd -p
      {"HTTPDNS name", [](std::string_view text) { return DataDecode::EncryptDNS(text, desKey); },
       [](std::string_view text) { return DataDecode::DecryptDNS(text, desKey); }, dnsText,
       "a00ed3773bbab9cf9ffdaf99bb25c81a0573fb127db10058"},
      // openssl enc -des-cbc -a -A -K <hex of the key> -iv <hex of "KstrlIV8">
      {"keyed text",
       [](std::string_view text) { return Kestrel::Crypto::EncryptDesCbc(text, desKey, AsBytes("KstrlIV8")); },
       [](std::string_view text) { return Kestrel::Crypto::DecryptDesCbc(text, desKey, AsBytes("KstrlIV8")); }, desText,
       "0k3Y4UHwAvq8Tjq2ZfNNGAowZo0XgvC5"},
  };
  for (const Vector& vector : vectors) {
    SCOPED_TRACE(vector.name);
    EXPECT_EQ(vector.encrypt(vector.plaintext), vector.ciphertext);
    EXPECT_EQ(vector.decrypt(vector.ciphertext), vector.plaintext);
  }
}

TEST(KnownAnswer, GzipComesBeforeTheCipherOnTheWayOut) {
  // gzip -9 -n | openssl enc -aes-128-cbc -a -A -K <hex of the key> -iv <hex of "8370052916648802">
  constexpr std::string_view sealed =
      "9Xrj/emfmGMc0Acmma8rsScWQi1Z733rMEcqoVERNZl67mBS+emWJmWWVrkzqavnsvueJPv0dnTkyvV4avFnkg==";
  EXPECT_EQ(DataDecode::DecryptLuaProto(sealed, true, gateKey), protoText);

  // Compressors may differ in their bytes, so the way in is checked by
  // taking the cipher off with the literal IV and finding a gzip stream.
  const std::string encrypted = DataDecode::EncryptLuaProto(protoText, true, gateKey);
  const DataDecode::Bytes ciphertext =
      Kestrel::Crypto::DecryptBlock(Kestrel::Crypto::CipherAlgorithm::AesCbc, AsBytes(gateKey),
                                    AsBytes("8370052916648802"), Kestrel::Crypto::Base64Decode(encrypted));
  ASSERT_GE(ciphertext.size(), 2u);
  EXPECT_EQ(ciphertext[0], 0x1f);
  EXPECT_EQ(ciphertext[1], 0x8b);
  EXPECT_EQ(AsText(Kestrel::Crypto::GzipDecompress(ciphertext)), protoText);
}

}  // namespace
