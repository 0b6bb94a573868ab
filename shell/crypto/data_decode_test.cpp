#include "shell/crypto/data_decode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/runtime/log.h"
#include "shell/core/app_const.h"
#include "shell/core/configuration.h"
#include "shell/crypto/cipher_formats.h"
#include "shell/crypto/data_decode_error.h"
#include "shell/crypto/testing/gzip_settings_scope.h"
#include "shell/crypto/zip_helper.h"

namespace {

using Kestrel::Crypto::AsBytes;
using Kestrel::Crypto::AsText;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::ThrowsMessage;

constexpr std::string_view desKey = "kestrel8";
// DES ignores the lowest bit of each key byte, so "kestrel9" would be the same key.
constexpr std::string_view otherDesKey = "Kestrel8";
constexpr std::string_view nonAsciiDesKey = "ключ";  // 4 characters, 8 UTF-8 bytes
constexpr std::string_view aes128Key = "KestrelGateKey16";
constexpr std::string_view aes192Key = "Kestrel-AES-192-key-24by";
constexpr std::string_view aes256Key = "KestrelDevelopmentScriptKey32byt";
constexpr std::string_view encryptWarning = "DataDecode: Encrypt - catch exception when do encrypt";
constexpr std::string_view decryptWarning = "DataDecode: Decrypt - catch exception when do decrypt";

// Texts at and around each block boundary, plus empty and non-ASCII text.
std::vector<std::string> SampleTexts() {
  std::vector<std::string> texts = {"", "你好，Kestrel — ünïcødé 🎮", "line one\nline two\r\n\0nul"};
  for (std::size_t size : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 1000u}) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
      text += static_cast<char>('a' + i % 26);
    }
    texts.push_back(text);
  }
  return texts;
}

// Records the engine log's warnings while debug logging is switched on.
class WarningCapture {
 public:
  WarningCapture()
      : _wasEnabled(Kestrel::AppConst::EnableLog),
        _subscription(engine::Log::OnWritingThread([this](const engine::LogEntry& entry) {
          const std::lock_guard lock(_mutex);
          _entries.push_back(std::string(engine::ToString(entry.type)) + ": " + entry.message);
        })) {
    Kestrel::AppConst::EnableLog = true;
  }
  ~WarningCapture() { Kestrel::AppConst::EnableLog = _wasEnabled; }
  std::vector<std::string> Entries() {
    const std::lock_guard lock(_mutex);
    return _entries;
  }

 private:
  bool _wasEnabled;
  std::mutex _mutex;
  std::vector<std::string> _entries;
  engine::LogSubscription _subscription;
};

std::string Warning(std::string_view text) {
  return std::string(engine::ToString(engine::LogType::Warning)) + ": " + std::string(text);
}

TEST(DataDecode, EveryPairRoundTripsEmptyNonAsciiAndBlockBoundaryTexts) {
  for (const std::string& text : SampleTexts()) {
    SCOPED_TRACE(testing::Message() << text.size() << " bytes");
    for (std::string_view key : {desKey, nonAsciiDesKey}) {
      EXPECT_EQ(DataDecode::DecryptWithKey(DataDecode::EncryptWithKey(text, key), key), text);
      EXPECT_EQ(DataDecode::DecryptDNS(DataDecode::EncryptDNS(text, key), key), text);
    }
    for (std::string_view key : {aes128Key, aes192Key, aes256Key}) {
      for (bool gzip : {false, true}) {
        EXPECT_EQ(DataDecode::DecryptLuaProto(DataDecode::EncryptLuaProto(text, gzip, key), gzip, key), text);
      }
      const std::string scriptFile = Kestrel::Crypto::EncryptScript(AsBytes(text), key);
      EXPECT_EQ(AsText(DataDecode::DecryptLuaBuffer(AsBytes(scriptFile), key)), text);
    }
    EXPECT_EQ(DataDecode::UncompressStringUseGZip(DataDecode::CompressStringUseGZip(text)), text);
    EXPECT_EQ(DataDecode::UncompressBufferUseGZip(DataDecode::CompressBufferUseGZip(AsBytes(text))),
              DataDecode::Bytes(text.begin(), text.end()));
  }
}

TEST(DataDecode, TextFormsAreBase64WithoutBreaksAndLowerCaseHex) {
  const std::string text(200, 'k');
  const std::string base64 = DataDecode::EncryptLuaProto(text, false, aes128Key);
  EXPECT_EQ(base64.size(), 4 * ((208 + 2) / 3));
  EXPECT_EQ(base64.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  const std::string hex = DataDecode::EncryptDNS(text, desKey);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(DataDecode, EncryptDnsGivesOneHexPairPerCiphertextByteInWholeBlocks) {
  EXPECT_EQ(DataDecode::EncryptDNS("0123456789abcdef", desKey).size(), 48u);  // two data blocks and a padding block
  EXPECT_EQ(DataDecode::EncryptDNS("0123456789abcde", desKey).size(), 32u);
  EXPECT_EQ(DataDecode::EncryptDNS("", desKey).size(), 16u);
}

TEST(DataDecode, DecryptDnsReadsUpperCaseAndSpacedHex) {
  const std::string hex = DataDecode::EncryptDNS("www.kestrel.test", desKey);
  std::string upper = hex;
  for (char& c : upper) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  std::string spaced;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    spaced += hex.substr(i, 2) + "  ";
  }
  EXPECT_EQ(DataDecode::DecryptDNS(upper, desKey), "www.kestrel.test");
  EXPECT_EQ(DataDecode::DecryptDNS(" " + spaced, desKey), "www.kestrel.test");
}

TEST(DataDecode, DecryptLuaBufferReadsBase64BrokenIntoLines) {
  const std::string source = "local greeting = '你好'\nreturn greeting\n";
  const std::string file = Kestrel::Crypto::EncryptScript(AsBytes(source), aes256Key);
  std::string broken;
  for (std::size_t i = 0; i < file.size(); i += 10) {
    broken += file.substr(i, 10) + (i % 20 == 0 ? "\r\n" : "\n");
  }
  EXPECT_EQ(AsText(DataDecode::DecryptLuaBuffer(AsBytes(broken), aes256Key)), source);
}

TEST(DataDecode, KeysIsTheConfiguredIvOfTheKeyedRoutines) {
  const std::string& configured = Kestrel::Configuration::Active().keysIv;
  EXPECT_EQ(AsText(DataDecode::Keys()), configured);
  EXPECT_EQ(DataDecode::EncryptWithKey("keyed text", desKey),
            Kestrel::Crypto::EncryptDesCbc("keyed text", desKey, AsBytes(configured)));
  EXPECT_NE(DataDecode::EncryptWithKey("keyed text", desKey),
            Kestrel::Crypto::EncryptDesCbc("keyed text", desKey, AsBytes("otherIV8")));
}

TEST(DataDecode, CompressStringOfEmptyTextIsACompleteEmptyGzipStream) {
  const DataDecode::Bytes stream = DataDecode::CompressStringUseGZip("");
  ASSERT_GE(stream.size(), 20u);  // 10-byte header, empty deflate block, 8-byte trailer
  EXPECT_THAT(DataDecode::Bytes(stream.begin(), stream.begin() + 3), ElementsAre(0x1f, 0x8b, 0x08));
  EXPECT_THAT(DataDecode::Bytes(stream.end() - 4, stream.end()), ElementsAre(0, 0, 0, 0));
  EXPECT_EQ(DataDecode::UncompressStringUseGZip(stream), "");
}

TEST(DataDecode, DecryptWithKeyReturnsItsInputAndWarnsOnAnyFailure) {
  const std::string good = DataDecode::EncryptWithKey("secret", desKey);
  const std::pair<std::string, std::string_view> cases[] = {
      {"not Base64 at all!", desKey},  // bad Base64
      {"\xEF\xBB\xBFQUJD", desKey},    // byte-order mark
      {good, "short"},                 // key of the wrong length
      {good, "kestrel8kestrel8"},      // an AES-sized key is still wrong for DES
      {good, otherDesKey},             // wrong key: bad padding
      {"QUJD", desKey},                // 3 bytes: not a whole block
      {"", desKey},                    // no ciphertext at all
  };
  for (const auto& [toD, key] : cases) {
    WarningCapture capture;
    EXPECT_EQ(DataDecode::DecryptWithKey(toD, key), toD);
    EXPECT_THAT(capture.Entries(), ElementsAre(Warning(decryptWarning))) << toD;
  }
}

TEST(DataDecode, EncryptWithKeyWarnsAndRaisesRatherThanReturnPlaintext) {
  for (std::string_view key : {"", "seven77", "nine99999", "kestrel8kestrel8"}) {
    WarningCapture capture;
    EXPECT_THAT([&] { DataDecode::EncryptWithKey("plaintext that must not leak", key); },
                ThrowsMessage<DataDecodeError>(
                    HasSubstr("DES-CBC key must be 8 bytes, got " + std::to_string(key.size()) + " bytes")));
    EXPECT_THAT(capture.Entries(), ElementsAre(Warning(encryptWarning))) << key;
  }
}

TEST(DataDecode, DecryptLuaProtoReturnsEmptyTextSilentlyOnAnyFailure) {
  const std::string plain = DataDecode::EncryptLuaProto("{\"ok\":true}", false, aes128Key);
  const std::string zipped = DataDecode::EncryptLuaProto("{\"ok\":true}", true, aes128Key);
  struct Case {
    std::string_view encryptStr;
    bool gzip;
    std::string_view key;
  };
  const Case cases[] = {
      {plain, false, "KestrelGateKey17"},  // wrong key
      {zipped, false, aes256Key},          // wrong key of another AES size
      {plain, true, aes128Key},            // gzip on data that was not compressed
      {"%%%", false, aes128Key},           // bad Base64
      {plain, false, "short"},             // key of the wrong length
      {"", false, aes128Key},              // nothing to decrypt
  };
  for (const Case& bad : cases) {
    WarningCapture capture;
    EXPECT_EQ(DataDecode::DecryptLuaProto(bad.encryptStr, bad.gzip, bad.key), "") << bad.encryptStr;
    EXPECT_THAT(capture.Entries(), IsEmpty());
  }
}

TEST(DataDecode, GzipContentBeyondTheLimitFailsEachRoutineAsBadDataDoes) {
  const std::string content(5000, 'k');
  const DataDecode::Bytes stream = DataDecode::CompressStringUseGZip(content);
  const std::string sealed = DataDecode::EncryptLuaProto(content, true, aes128Key);
  const std::string text = ZipHelper::GZipCompressString(content);
  Kestrel::testing::GzipSettingsScope settings;
  settings.SetMaxContentSize(content.size() - 1);

  EXPECT_EQ(DataDecode::DecryptLuaProto(sealed, true, aes128Key), "");
  EXPECT_THROW(DataDecode::UncompressBufferUseGZip(stream), DataDecodeError);
  EXPECT_THROW(DataDecode::UncompressStringUseGZip(stream), DataDecodeError);
  EXPECT_THROW(ZipHelper::Decompress(stream), DataDecodeError);
  EXPECT_THROW(ZipHelper::GZipDecompressString(text), DataDecodeError);
  // The protocol cipher refuses to seal what its reader would refuse to open.
  EXPECT_THAT(
      [&] { DataDecode::EncryptLuaProto(content, true, aes128Key); },
      ThrowsMessage<DataDecodeError>(HasSubstr("is larger than the largest payload that reads back (4999 bytes)")));
  EXPECT_EQ(DataDecode::DecryptLuaProto(DataDecode::EncryptLuaProto(content, false, aes128Key), false, aes128Key),
            content);
}

TEST(DataDecode, DecryptDnsReturnsEmptyTextSilentlyOnAnyFailure) {
  const std::string good = DataDecode::EncryptDNS("www.kestrel.test", desKey);
  const std::pair<std::string, std::string_view> cases[] = {
      {good.substr(1), desKey},  // odd digit count
      {"zz" + good, desKey},     // not hex
      {good, otherDesKey},       // wrong key
      {good, aes128Key},         // key of the wrong length
      {good.substr(2), desKey},  // not a whole block
  };
  for (const auto& [data, key] : cases) {
    WarningCapture capture;
    EXPECT_EQ(DataDecode::DecryptDNS(data, key), "") << data;
    EXPECT_THAT(capture.Entries(), IsEmpty());
  }
}

TEST(DataDecode, RaisingRoutinesSayWhatFailedAndNeverShowTheKey) {
  const std::string script = Kestrel::Crypto::EncryptScript(AsBytes("return 1"), aes256Key);
  const std::string bom = "\xEF\xBB\xBF" + script;
  struct Case {
    std::function<void()> call;
    std::string_view reason;
  };
  const Case cases[] = {
      {[&] { DataDecode::DecryptLuaBuffer(AsBytes(bom), aes256Key); },
       "byte 0xef at offset 0 is not a Base64 character"},
      {[&] { DataDecode::DecryptLuaBuffer(AsBytes(script), "KestrelDevelopmentScriptKey32"); },
       "AES-CBC key must be 16, 24 or 32 bytes, got 29 bytes"},
      {[&] { DataDecode::DecryptLuaBuffer(AsBytes(script), "KestrelDevelopmentScriptKey32byT"); }, "bad padding"},
      {[&] { DataDecode::DecryptLuaBuffer({}, aes256Key); }, "0 bytes is not a whole number of 16-byte blocks"},
      {[] { DataDecode::EncryptLuaProto("x", false, "KestrelGateKey1"); }, "got 15 bytes"},
      {[] { DataDecode::EncryptLuaProto("x", true, ""); }, "got 0 bytes"},
      {[] { DataDecode::EncryptDNS("x", "kestrel"); }, "DES-ECB key must be 8 bytes, got 7 bytes"},
      {[] { DataDecode::HexStringToBytes("abc"); }, "odd number of digits"},
      {[] { DataDecode::HexStringToBytes("gg"); }, "'g' at offset 0 is not a hex digit"},
      {[] { DataDecode::UncompressBufferUseGZip(AsBytes("PK\x03\x04 zip, not gzip")); }, "incorrect header check"},
      {[] { DataDecode::UncompressStringUseGZip({}); }, "no data"},
  };
  for (const Case& bad : cases) {
    try {
      bad.call();
      ADD_FAILURE() << "did not raise: " << bad.reason;
    } catch (const DataDecodeError& error) {
      EXPECT_THAT(error.what(), HasSubstr(bad.reason));
      EXPECT_THAT(error.what(), ::testing::Not(HasSubstr("KestrelDevelopment")));
    }
  }
}

TEST(DataDecode, HexStringToBytesDropsSpacesAndReadsEitherCase) {
  EXPECT_THAT(DataDecode::HexStringToBytes("0a FF 7c"), ElementsAre(0x0a, 0xff, 0x7c));
  EXPECT_THAT(DataDecode::HexStringToBytes(""), IsEmpty());
}

TEST(DataDecode, RoutinesGiveTheSameResultsFromManyThreadsAtOnce) {
  const std::string text = "shared across threads: 线程";
  const std::string proto = DataDecode::EncryptLuaProto(text, true, aes128Key);
  const std::string dns = DataDecode::EncryptDNS(text, desKey);
  const std::string keyed = DataDecode::EncryptWithKey(text, desKey);
  std::atomic<int> mismatches = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        mismatches += DataDecode::EncryptLuaProto(text, true, aes128Key) != proto;
        mismatches += DataDecode::DecryptLuaProto(proto, true, aes128Key) != text;
        mismatches += DataDecode::EncryptDNS(text, desKey) != dns;
        mismatches += DataDecode::DecryptWithKey(keyed, desKey) != text;
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
