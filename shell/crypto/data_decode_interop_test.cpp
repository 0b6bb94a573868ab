// The formats checked against independent tools: the `openssl enc` and `gzip`
// command-line programs, run as child processes on temporary files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/core/configuration.h"
#include "shell/crypto/cipher_formats.h"
#include "shell/crypto/data_decode.h"
#include "shell/crypto/hex.h"
#include "shell/crypto/testing/child_process.h"

namespace {

using Kestrel::Crypto::AsBytes;
using Kestrel::Crypto::AsText;
using Kestrel::Crypto::HexEncodeLower;
using Kestrel::testing::ChildFiles;
using Kestrel::testing::FindOnPath;
using Kestrel::testing::ReadWholeFile;
using Kestrel::testing::RunChild;
using Kestrel::testing::TemporaryFolder;
using Kestrel::testing::WriteWholeFile;

constexpr std::string_view scriptKey = "KestrelDevelopmentScriptKey32byt";
constexpr std::string_view gateKey = "KestrelGateKey16";
constexpr std::string_view dnsKey = "kestrel8";

std::string HexOf(std::string_view text) {
  return HexEncodeLower(AsBytes(text));
}

std::string ScriptSource() {
  std::string source;
  for (int i = 0; i < 300; ++i) {
    source += "print('第" + std::to_string(i) + "行 — line')\n";
  }
  return source;
}

class Interop : public ::testing::Test {
 protected:
  void RequireTool(const std::string& name, std::filesystem::path& into) {
    const auto found = FindOnPath(name);
    if (!found) {
      GTEST_SKIP() << name << " is not on PATH";
    }
    into = *found;
  }

  // Runs the tool with `input` as standard input and returns its standard output.
  std::string Run(const std::vector<std::string>& arguments, std::string_view input) {
    WriteWholeFile(_folder / "in", input);
    const ChildFiles files{_folder / "in", _folder / "out", _folder / "err"};
    const int status = RunChild(arguments, files);
    EXPECT_EQ(status, 0) << arguments[0] << ": " << ReadWholeFile(_folder / "err");
    return ReadWholeFile(_folder / "out");
  }

  TemporaryFolder _folder;
};

TEST_F(Interop, OpenSslScriptFileDecryptsWithDecryptLuaBuffer) {
  std::filesystem::path openssl;
  RequireTool("openssl", openssl);
  const std::string source = ScriptSource();
  // `openssl enc -a` breaks its Base64 into lines of 64 characters.
  const std::string file =
      Run({openssl, "enc", "-aes-256-cbc", "-a", "-K", HexOf(scriptKey), "-iv", HexOf(Kestrel::Crypto::SCRIPT_FILE_IV)},
          source);
  ASSERT_NE(file.find('\n'), file.size() - 1) << "expected Base64 in several lines";
  EXPECT_EQ(AsText(DataDecode::DecryptLuaBuffer(AsBytes(file), scriptKey)), source);
}

TEST_F(Interop, ScriptFilesAndProtocolPayloadsDecryptWithOpenSsl) {
  std::filesystem::path openssl;
  RequireTool("openssl", openssl);
  const std::string source = ScriptSource();
  EXPECT_EQ(Run({openssl, "enc", "-d", "-aes-256-cbc", "-a", "-A", "-K", HexOf(scriptKey), "-iv",
                 HexOf(Kestrel::Crypto::SCRIPT_FILE_IV)},
                Kestrel::Crypto::EncryptScript(AsBytes(source), scriptKey)),
            source);
  const std::string reply = "{\"ServerList\":[],\"Notice\":\"维护中\"}";
  EXPECT_EQ(Run({openssl, "enc", "-d", "-aes-128-cbc", "-a", "-A", "-K", HexOf(gateKey), "-iv",
                 HexOf(Kestrel::Crypto::PROTOCOL_IV)},
                DataDecode::EncryptLuaProto(reply, false, gateKey)),
            reply);
}

TEST_F(Interop, EncryptDnsOutputDecryptsWithOpenSslDesEcb) {
  std::filesystem::path openssl;
  RequireTool("openssl", openssl);
  for (std::string_view name : {"gate.kestrel.test", "0123456789abcdef", ""}) {
    const std::string hex = DataDecode::EncryptDNS(name, dnsKey);
    const DataDecode::Bytes ciphertext = DataDecode::HexStringToBytes(hex);
    EXPECT_EQ(
        Run({openssl, "enc", "-d", "-des-ecb", "-provider", "legacy", "-provider", "default", "-K", HexOf(dnsKey)},
            AsText(ciphertext)),
        name);
  }
  // And the HTTPDNS answer the other way: openssl's ciphertext, as hex, decrypts.
  const std::string answer = "203.0.113.7;203.0.113.8";
  const std::string ciphertext =
      Run({openssl, "enc", "-des-ecb", "-provider", "legacy", "-provider", "default", "-K", HexOf(dnsKey)}, answer);
  EXPECT_EQ(DataDecode::DecryptDNS(HexOf(ciphertext), dnsKey), answer);
}

TEST_F(Interop, EncryptWithKeyOutputDecryptsWithOpenSslDesCbcUnderTheConfiguredIv) {
  std::filesystem::path openssl;
  RequireTool("openssl", openssl);
  const std::string text = "script data — 数据";
  EXPECT_EQ(Run({openssl, "enc", "-d", "-des-cbc", "-provider", "legacy", "-provider", "default", "-a", "-A", "-K",
                 HexOf(dnsKey), "-iv", HexOf(Kestrel::Configuration::Active().keysIv)},
                DataDecode::EncryptWithKey(text, dnsKey)),
            text);
}

TEST_F(Interop, DataDecodeGzipOutputDecompressesWithGzip) {
  std::filesystem::path gzip;
  RequireTool("gzip", gzip);
  for (const std::string& content : {std::string(), ScriptSource()}) {
    const DataDecode::Bytes stream = DataDecode::CompressStringUseGZip(content);
    EXPECT_EQ(Run({gzip, "-d", "-c"}, AsText(stream)), content);
  }
}

TEST_F(Interop, GzipOutputDecompressesWithUncompressBufferUseGZip) {
  std::filesystem::path gzip;
  RequireTool("gzip", gzip);
  const std::string content = ScriptSource();
  for (const char* level : {"-1", "-6", "-9"}) {
    const std::string stream = Run({gzip, level, "-c"}, content);
    EXPECT_EQ(AsText(DataDecode::UncompressBufferUseGZip(AsBytes(stream))), content) << level;
  }
  // `gzip -c` of a named file records the name in the header; that is still a valid stream.
  WriteWholeFile(_folder / "named.lua", content);
  const ChildFiles files{"/dev/null", _folder / "named.gz", _folder / "err"};
  ASSERT_EQ(RunChild({gzip, "-c", "-N", (_folder / "named.lua").string()}, files), 0);
  EXPECT_EQ(DataDecode::UncompressStringUseGZip(AsBytes(ReadWholeFile(_folder / "named.gz"))), content);
}

}  // namespace
