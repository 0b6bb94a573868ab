// Runs the built kestrel-pack binary on temporary trees and streams.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/core/configuration.h"
#include "shell/crypto/byte_view.h"
#include "shell/crypto/cipher_formats.h"
#include "shell/crypto/data_decode.h"
#include "shell/crypto/md5.h"
#include "shell/crypto/testing/child_process.h"

namespace {

using Kestrel::Crypto::AsBytes;
using Kestrel::Crypto::AsText;
using Kestrel::Testing::ChildFiles;
using Kestrel::Testing::ReadWholeFile;
using Kestrel::Testing::RunChild;
using Kestrel::Testing::TemporaryFolder;
using Kestrel::Testing::WriteWholeFile;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::string_view scriptKey = "KestrelDevelopmentScriptKey32byt";
constexpr std::string_view gateKey = "KestrelGateKey16";
constexpr std::string_view dnsKey = "kestrel8";

struct Outcome {
  int status = -1;
  std::string output;
  std::string error;
};

class KestrelPack : public ::testing::Test {
 protected:
  Outcome Run(std::vector<std::string> arguments, std::string_view input = {}) {
    arguments.insert(arguments.begin(), KESTREL_PACK_BINARY);
    WriteWholeFile(_streams / "in", input);
    Outcome outcome;
    outcome.status = RunChild(arguments, ChildFiles{_streams / "in", _streams / "out", _streams / "err"});
    outcome.output = ReadWholeFile(_streams / "out");
    outcome.error = ReadWholeFile(_streams / "err");
    return outcome;
  }

  std::filesystem::path KeyFile(std::string_view content) {
    const std::filesystem::path file = _work / ("key" + std::to_string(_keyFiles++));
    WriteWholeFile(file, content);
    return file;
  }

  void WriteTree(const std::vector<std::pair<std::string, std::string>>& files, const std::filesystem::path& root) {
    for (const auto& [relative, content] : files) {
      std::filesystem::create_directories((root / relative).parent_path());
      WriteWholeFile(root / relative, content);
    }
  }

  TemporaryFolder _streams;
  TemporaryFolder _work;
  int _keyFiles = 0;
};

TEST_F(KestrelPack, ScriptsEncryptsLuaFilesForTheLoaderAndCopiesTheRest) {
  const std::string main = "require 'Logic/Game'\nprint('启动')\n";
  const std::string game = "Game = {}\r\nreturn Game";
  const std::string image("\x89PNG\r\n\x1a\n\0\0binary", 16);
  WriteTree({{"Main.lua", main}, {"Logic/Game.lua", game}, {"Textures/logo.png", image}, {"notes.lua.txt", "x"}},
            _work / "src");
  const Outcome outcome =
      Run({"scripts", "--key-file", KeyFile(std::string(scriptKey) + "\n"), _work / "src", _work / "out"});
  ASSERT_EQ(outcome.status, 0) << outcome.error;
  for (const auto& [relative, source] : {std::pair{"Main.lua", main}, std::pair{"Logic/Game.lua", game}}) {
    const std::string file = ReadWholeFile(_work / "out" / relative);
    EXPECT_EQ(AsText(DataDecode::DecryptLuaBuffer(AsBytes(file), scriptKey)), source) << relative;
  }
  EXPECT_EQ(ReadWholeFile(_work / "out/Textures/logo.png"), image);
  EXPECT_EQ(ReadWholeFile(_work / "out/notes.lua.txt"), "x");
}

TEST_F(KestrelPack, IndexListsEveryFileSortedByBytesExceptTheIndexItself) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"b.txt", "bee"}, {"B/z.bin", std::string(70000, 'z')}, {"a/ä.txt", "umlaut"}, {"a/files.txt", "nested index"},
      {"empty", ""},    {"lua/Main.lua", "print(1)"},
  };
  WriteTree(files, _work / "res");
  WriteWholeFile(_work / "res/files.txt", "stale index\n");
  const Outcome outcome = Run({"index", _work / "res"});
  ASSERT_EQ(outcome.status, 0) << outcome.error;

  std::vector<std::string> paths;
  for (const auto& file : files) {
    paths.push_back(file.first);
  }
  std::sort(paths.begin(), paths.end());
  std::string expected;
  for (const std::string& path : paths) {
    const auto& content =
        std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == path; })->second;
    expected += path + "|" + Kestrel::Crypto::Md5Hex(AsBytes(content)) + "|" + std::to_string(content.size()) + "\n";
  }
  EXPECT_EQ(ReadWholeFile(_work / "res/files.txt"), expected);
  EXPECT_THAT(expected, StartsWith("B/z.bin|"));  // upper case sorts before lower case in byte order
  EXPECT_FALSE(std::filesystem::exists(_work / "res/files.txt.kestrel-pack-tmp"));
}

TEST_F(KestrelPack, EachCodecWritesWhatTheShellReadsAndReadsWhatItWrites) {
  const std::string text = "{\"Notice\":\"维护中\"}\n";  // the trailing line end is part of the input
  const std::string keyFile = KeyFile(std::string(gateKey) + "\r\n");

  Outcome proto = Run({"proto", "encrypt", "--key", std::string(gateKey)}, text);
  ASSERT_EQ(proto.status, 0) << proto.error;
  EXPECT_EQ(proto.output, DataDecode::EncryptLuaProto(text, false, gateKey) + "\n");
  Outcome zipped = Run({"proto", "encrypt", "--key-file", keyFile, "--gzip"}, text);
  EXPECT_EQ(DataDecode::DecryptLuaProto(zipped.output, true, gateKey), text);
  EXPECT_EQ(Run({"proto", "decrypt", "--key-file", keyFile, "--gzip"}, zipped.output).output, text + "\n");

  Outcome dns = Run({"dns", "encrypt", "--key", std::string(dnsKey)}, "gate.kestrel.test");
  EXPECT_EQ(dns.output, DataDecode::EncryptDNS("gate.kestrel.test", dnsKey) + "\n");
  dns.output.pop_back();  // hex input is read byte for byte, so the line feed must go
  EXPECT_EQ(Run({"dns", "decrypt", "--key", std::string(dnsKey)}, dns.output).output, "gate.kestrel.test\n");

  Outcome des = Run({"des", "encrypt", "--key", std::string(dnsKey)}, text);
  EXPECT_EQ(DataDecode::DecryptWithKey(des.output, dnsKey), text);
  Outcome desWithIv = Run({"des", "encrypt", "--key", std::string(dnsKey), "--iv-hex", "0001020304050607"}, text);
  EXPECT_EQ(desWithIv.output,
            Kestrel::Crypto::EncryptDesCbc(text, dnsKey, AsBytes(std::string_view("\0\1\2\3\4\5\6\7", 8))) + "\n");
  EXPECT_EQ(
      Run({"des", "decrypt", "--key", std::string(dnsKey), "--iv-hex", "00 01 02 03 04 05 06 07"}, desWithIv.output)
          .output,
      text + "\n");

  const std::string binaryScript("\x1bLJ\x02\0bytecode\xff\n", 15);
  const std::string scriptKeyFile = KeyFile(scriptKey);
  Outcome script = Run({"script", "encrypt", "--key-file", scriptKeyFile}, binaryScript);
  EXPECT_EQ(AsText(DataDecode::DecryptLuaBuffer(AsBytes(script.output), scriptKey)), binaryScript);
  Outcome source = Run({"script", "decrypt", "--key-file", scriptKeyFile}, script.output);
  EXPECT_EQ(source.output, binaryScript);  // binary output: byte for byte, no line feed added
}

TEST_F(KestrelPack, BadInputExitsNonZeroWithOneLineNamingTheFileOrArgument) {
  WriteTree({{"src/Main.lua", "print(1)"}}, _work.Path());
  const std::string goodProto = DataDecode::EncryptLuaProto("reply", false, gateKey);
  const std::string shortKeyFile = KeyFile("short\n");
  const std::string missing = (_work / "missing.key").string();
  struct Case {
    std::vector<std::string> arguments;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {{}, "", "A subcommand is required"},
      {{"proto", "encrypt"}, "x", "--key or --key-file is required"},
      {{"proto", "encrypt", "--key", "KestrelGateKey1"}, "x", "--key: AES-CBC key must be 16, 24 or 32 bytes, got 15"},
      {{"dns", "encrypt", "--key-file", shortKeyFile}, "x", "--key-file " + shortKeyFile + ": DES-ECB key must be 8"},
      {{"des", "encrypt", "--key-file", missing}, "x", missing},
      {{"des", "encrypt", "--key", "kestrel8", "--key-file", shortKeyFile}, "x", "excludes"},
      {{"des", "encrypt", "--key", "kestrel8", "--iv-hex", "0011"}, "x", "--iv-hex: the DES-CBC IV must be 8 bytes"},
      {{"des", "encrypt", "--key", "kestrel8", "--iv-hex", "zz"}, "x", "--iv-hex: invalid hex text"},
      {{"proto", "decrypt", "--key", "KestrelGateKey17"}, goodProto, "standard input: AES-CBC: bad padding"},
      {{"proto", "decrypt", "--key", std::string(gateKey), "--gzip"}, goodProto, "standard input: not a valid gzip"},
      {{"dns", "decrypt", "--key", "kestrel8"}, "abc", "standard input: invalid hex text: odd number of digits"},
      {{"des", "decrypt", "--key", "kestrel8"}, "not base64!", "standard input: invalid Base64"},
      {{"script", "decrypt", "--key-file", KeyFile(scriptKey)},
       "\xEF\xBB\xBF"
       "abcd",
       "standard input: invalid Base64"},
      {{"index", (_work / "nowhere").string()}, "", (_work / "nowhere").string()},
      {{"scripts", "--key-file", KeyFile(scriptKey), (_work / "src").string(), (_work / "src/out").string()},
       "",
       "OUT_DIR " + (_work / "src/out").string() + " lies inside SRC_DIR"},
      {{"scripts", "--key-file", shortKeyFile, (_work / "src").string(), (_work / "out").string()},
       "",
       "--key-file " + shortKeyFile + ": AES-CBC key must be 16, 24 or 32 bytes, got 5 bytes"},
  };
  for (const Case& bad : cases) {
    const Outcome outcome = Run(bad.arguments, bad.input);
    SCOPED_TRACE(bad.expected);
    EXPECT_NE(outcome.status, 0);
    EXPECT_EQ(outcome.output, "");
    EXPECT_THAT(outcome.error, StartsWith("kestrel-pack: "));
    EXPECT_THAT(outcome.error, HasSubstr(bad.expected));
    EXPECT_EQ(std::count(outcome.error.begin(), outcome.error.end(), '\n'), 1) << outcome.error;
  }
}

TEST_F(KestrelPack, IndexNamesAFileItCannotRecord) {
  WriteTree({{"ok.txt", "ok"}, {"odd|name.txt", "bar"}}, _work / "res");
  const Outcome outcome = Run({"index", _work / "res"});
  EXPECT_NE(outcome.status, 0);
  EXPECT_THAT(outcome.error, HasSubstr("odd|name.txt"));
  EXPECT_FALSE(std::filesystem::exists(_work / "res/files.txt"));
}

TEST_F(KestrelPack, EveryCommandExplainsItselfWithHelp) {
  const std::vector<std::vector<std::string>> commands = {
      {"--help"},
      {"scripts", "--help"},
      {"index", "--help"},
      {"script", "--help"},
      {"script", "decrypt", "--help"},
      {"proto", "encrypt", "--help"},
      {"dns", "decrypt", "--help"},
      {"des", "encrypt", "--help"},
  };
  for (const auto& command : commands) {
    const Outcome outcome = Run(command);
    EXPECT_EQ(outcome.status, 0) << command[0];
    EXPECT_THAT(outcome.output, HasSubstr("Usage")) << command[0];
  }
  EXPECT_THAT(Run({"des", "encrypt", "--help"}).output, HasSubstr("--iv-hex"));
  EXPECT_THAT(Run({"proto", "decrypt", "--help"}).output, HasSubstr("--gzip"));
}

}  // namespace
