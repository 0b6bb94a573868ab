// Runs the built kestrel-pack binary on temporary trees and streams.
#include <signal.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "shell/core/configuration.h"
#include "shell/crypto/byte_view.h"
#include "shell/crypto/cipher_formats.h"
#include "shell/crypto/data_decode.h"
#include "shell/crypto/index_signature.h"
#include "shell/crypto/md5.h"
#include "shell/crypto/testing/child_process.h"

namespace {

using Kestrel::Crypto::AsBytes;
using Kestrel::Crypto::AsText;
using Kestrel::testing::ChildFiles;
using Kestrel::testing::FindOnPath;
using Kestrel::testing::ReadWholeFile;
using Kestrel::testing::RunChild;
using Kestrel::testing::TemporaryFolder;
using Kestrel::testing::WriteWholeFile;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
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
    WriteWholeFile(_streams / "in", input);
    return RunFrom(_streams / "in", std::move(arguments));
  }

  // Runs kestrel-pack, behind `prefix` (a program that runs it) when given,
  // with standard input read from `input`.
  Outcome RunFrom(const std::filesystem::path& input, std::vector<std::string> arguments,
                  std::vector<std::string> prefix = {}) {
    arguments.insert(arguments.begin(), KESTREL_PACK_BINARY);
    arguments.insert(arguments.begin(), prefix.begin(), prefix.end());
    Outcome outcome;
    outcome.status = RunChild(arguments, ChildFiles{input, _streams / "out", _streams / "err"});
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

  // Every file below `root`, "/" separators, sorted.
  static std::vector<std::string> FilesBelow(const std::filesystem::path& root) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (entry.is_regular_file()) {
        files.push_back(entry.path().lexically_relative(root).generic_string());
      }
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  TemporaryFolder _streams;
  TemporaryFolder _work;
  int _keyFiles = 0;
};

TEST_F(KestrelPack, ScriptsEncryptsLuaFilesForTheLoaderAndCopiesTheRest) {
  const std::string main = "require 'Logic/Game'\nprint('启动')\n";
  const std::string game = "Game = {}\r\nreturn Game";
  const std::string image("\x89PNG\r\n\x1a\n\0\0binary", 16);
  WriteTree({{"Main.lua", main}, {"Logic/Game.lua", game}, {"Textures/logo.png", image}, {"notes.txt", "x"}},
            _work / "src");
  const Outcome outcome =
      Run({"scripts", "--key-file", KeyFile(std::string(scriptKey) + "\n"), _work / "src", _work / "out"});
  ASSERT_EQ(outcome.status, 0) << outcome.error;
  for (const auto& [relative, source] : {std::pair{"Main.lua", main}, std::pair{"Logic/Game.lua", game}}) {
    const std::string file = ReadWholeFile(_work / "out" / relative);
    EXPECT_EQ(AsText(DataDecode::DecryptLuaBuffer(AsBytes(file), scriptKey)), source) << relative;
  }
  EXPECT_EQ(ReadWholeFile(_work / "out/Textures/logo.png"), image);
  EXPECT_EQ(ReadWholeFile(_work / "out/notes.txt"), "x");
  EXPECT_THAT(outcome.error, HasSubstr("copied in clear: Textures/logo.png\n"));
  EXPECT_THAT(outcome.error, HasSubstr("copied in clear: notes.txt\n"));
  EXPECT_THAT(outcome.error, Not(HasSubstr("copied in clear: Main.lua")));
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

TEST_F(KestrelPack, SignWritesASignatureBesideTheIndexThatItsPrintedKeyChecks) {
  WriteTree({{"lua/Main.lua", "print(1)"}}, _work / "res");
  ASSERT_EQ(Run({"index", _work / "res"}).status, 0);
  const std::string index = ReadWholeFile(_work / "res/files.txt");
  // RFC 8032's first test key, as `openssl genpkey -algorithm ed25519` writes keys.
  const auto key = KeyFile(
      "-----BEGIN PRIVATE KEY-----\n"
      "MC4CAQAwBQYDK2VwBCIEIJ1hsZ3v/VpguoRK9JLsLMREScVpezJpGXA7rAMcrn9g\n"
      "-----END PRIVATE KEY-----\n");
  const Outcome signedIndex = Run({"sign", "--key", key, _work / "res"});
  ASSERT_EQ(signedIndex.status, 0) << signedIndex.error;
  EXPECT_EQ(signedIndex.output, "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a\n");
  EXPECT_EQ(ReadWholeFile(_work / "res/files.txt"), index) << "the index itself stays as it was";
  EXPECT_EQ(Kestrel::Crypto::SignatureRefusal("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",
                                              AsBytes(index), ReadWholeFile(_work / "res/files.txt.sig")),
            std::nullopt);
  // A key file that holds no key: one line naming it, exit 1, no signature written.
  std::filesystem::remove(_work / "res/files.txt.sig");
  const auto notAKey = KeyFile("secret words that are no key\n");
  const Outcome refused = Run({"sign", "--key", notAKey, _work / "res"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.error, "kestrel-pack: " + notAKey.string() + " is not a PEM private key\n");
  EXPECT_FALSE(std::filesystem::exists(_work / "res/files.txt.sig"));
}

TEST_F(KestrelPack, EachCodecWritesWhatTheShellReadsAndDecryptGivesBackTheInputThroughAPipe) {
  const std::string text = "{\"Notice\":\"维护中\"}\n";      // the trailing line end is part of the input
  const std::string binary("\x1bLJ\x02\0bytecode\xff", 14);  // no line end of its own
  const std::string gateKeyFile = KeyFile(std::string(gateKey) + "\r\n");
  const std::string scriptKeyFile = KeyFile(scriptKey);
  const std::string ivBytes("\0\1\2\3\4\5\6\7", 8);
  struct Case {
    std::vector<std::string> encrypt;
    std::vector<std::string> decrypt;
    std::string input;
    std::function<std::string(const std::string&)> shellReads;  // the shell's routine on the encrypted text
  };
  const Case cases[] = {
      {{"proto", "encrypt", "--key", std::string(gateKey)},
       {"proto", "decrypt", "--key-file", gateKeyFile},
       text,
       [](const std::string& sealed) { return DataDecode::DecryptLuaProto(sealed, false, gateKey); }},
      {{"proto", "encrypt", "--key-file", gateKeyFile, "--gzip"},
       {"proto", "decrypt", "--key", std::string(gateKey), "--gzip"},
       binary,
       [](const std::string& sealed) { return DataDecode::DecryptLuaProto(sealed, true, gateKey); }},
      {{"dns", "encrypt", "--key", std::string(dnsKey)},
       {"dns", "decrypt", "--key", std::string(dnsKey)},
       "gate.kestrel.test",
       [](const std::string& hex) { return DataDecode::DecryptDNS(hex.substr(0, hex.size() - 1), dnsKey); }},
      {{"des", "encrypt", "--key", std::string(dnsKey)},
       {"des", "decrypt", "--key", std::string(dnsKey)},
       text,
       [](const std::string& sealed) { return DataDecode::DecryptWithKey(sealed, dnsKey); }},
      {{"des", "encrypt", "--key", std::string(dnsKey), "--iv-hex", "0001020304050607"},
       {"des", "decrypt", "--key", std::string(dnsKey), "--iv-hex", "00 01 02 03 04 05 06 07"},
       binary,
       [&](const std::string& sealed) { return Kestrel::Crypto::DecryptDesCbc(sealed, dnsKey, AsBytes(ivBytes)); }},
      {{"script", "encrypt", "--key-file", scriptKeyFile},
       {"script", "decrypt", "--key-file", scriptKeyFile},
       binary,
       [](const std::string& file) {
         return std::string(AsText(DataDecode::DecryptLuaBuffer(AsBytes(file), scriptKey)));
       }},
  };
  for (const Case& codec : cases) {
    SCOPED_TRACE(codec.encrypt[0] + " " + codec.encrypt.back());
    const Outcome sealed = Run(codec.encrypt, codec.input);
    ASSERT_EQ(sealed.status, 0) << sealed.error;
    EXPECT_THAT(sealed.output, EndsWith("\n"));
    EXPECT_EQ(std::count(sealed.output.begin(), sealed.output.end(), '\n'), 1);
    EXPECT_EQ(codec.shellReads(sealed.output), codec.input);
    const Outcome opened = Run(codec.decrypt, sealed.output);  // as `encrypt | decrypt` hands it on
    EXPECT_EQ(opened.status, 0) << opened.error;
    EXPECT_EQ(opened.output, codec.input);  // byte for byte, nothing added
    EXPECT_EQ(Run(codec.decrypt, sealed.output.substr(0, sealed.output.size() - 1) + "\r\n").output, codec.input);
  }
}

// A wrong command line exits 2 with the parser's message; a failure of the
// work exits 1. Either way: one line naming the file or argument, no output.
TEST_F(KestrelPack, BadInputExitsWithItsDocumentedStatusAndOneLineNamingTheFileOrArgument) {
  WriteTree({{"work/src/Main.lua", "print(1)"}}, _work.Path());
  const std::string src = (_work / "work/src").string();
  const std::string goodProto = DataDecode::EncryptLuaProto("reply", false, gateKey);
  const std::string shortKeyFile = KeyFile("short\n");
  const std::string scriptKeyFile = KeyFile(scriptKey);
  const std::string missing = (_work / "missing.key").string();
  WriteWholeFile(_work / "kestrel.json", "{}");
  const std::string config = (_work / "kestrel.json").string();
  const std::string fifo = (_work / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  constexpr int usage = 2;
  constexpr int failure = 1;
  struct Case {
    std::vector<std::string> arguments;
    std::string input;
    int status;
    std::string expected;
  };
  const Case cases[] = {
      {{}, "", usage, "A subcommand is required"},
      {{"proto", "encrypt"}, "x", usage, "--key, --key-file or --config is required"},
      {{"des", "decrypt", "--config", config}, "x", usage, "--key or --key-file is required"},
      // Release content never falls back to the key every build knows.
      {{"scripts", src, (_work / "out").string()}, "", usage, "--key-file, --config or --dev-keys is required"},
      {{"scripts", "--dev-keys", "--config", config, src, (_work / "out").string()}, "", usage, "excludes"},
      {{"scripts", "--dev-keys", "--key-file", scriptKeyFile, src, (_work / "out").string()}, "", usage, "excludes"},
      {{"proto", "encrypt", "--key", "KestrelGateKey16", "--bogus"}, "x", usage, "--bogus"},
      {{"des", "encrypt", "--key-file", missing}, "x", usage, missing},
      {{"des", "encrypt", "--key", "kestrel8", "--key-file", shortKeyFile}, "x", usage, "excludes"},
      {{"scripts", "--key-file", scriptKeyFile, "--config", config, src, (_work / "out").string()},
       "",
       usage,
       "excludes"},
      {{"index", (_work / "nowhere").string()}, "", usage, (_work / "nowhere").string()},
      {{"proto", "encrypt", "--key", "KestrelGateKey1"},
       "x",
       failure,
       "--key: AES-CBC key must be 16, 24 or 32 bytes, got 15"},
      {{"dns", "encrypt", "--key-file", shortKeyFile},
       "x",
       failure,
       "--key-file " + shortKeyFile + ": DES-ECB key must be 8"},
      {{"des", "encrypt", "--key", "kestrel8", "--iv-hex", "0011"},
       "x",
       failure,
       "--iv-hex: the DES-CBC IV must be 8 bytes"},
      {{"des", "encrypt", "--key", "kestrel8", "--iv-hex", "zz"}, "x", failure, "--iv-hex: invalid hex text"},
      {{"proto", "decrypt", "--key", "KestrelGateKey17"}, goodProto, failure, "standard input: AES-CBC: bad padding"},
      {{"proto", "decrypt", "--key", std::string(gateKey), "--gzip"},
       goodProto,
       failure,
       "standard input: not a valid gzip"},
      {{"dns", "decrypt", "--key", "kestrel8"},
       "abc",
       failure,
       "standard input: invalid hex text: odd number of digits"},
      {{"des", "decrypt", "--key", "kestrel8"}, "not base64!", failure, "standard input: invalid Base64"},
      {{"script", "decrypt", "--key-file", scriptKeyFile},
       "\xEF\xBB\xBF"
       "abcd",
       failure,
       "standard input: invalid Base64"},
      {{"scripts", "--key-file", scriptKeyFile, src, src + "/out"},
       "",
       failure,
       "OUT_DIR " + src + "/out lies inside SRC_DIR"},
      {{"scripts", "--key-file", scriptKeyFile, src, src}, "", failure, "OUT_DIR " + src + " lies inside SRC_DIR"},
      {{"scripts", "--key-file", scriptKeyFile, src, (_work / "work").string()},
       "",
       failure,
       "OUT_DIR " + (_work / "work").string() + " holds SRC_DIR " + src},
      {{"scripts", "--key-file", scriptKeyFile, src, _work.Path().string()}, "", failure, "holds SRC_DIR " + src},
      {{"scripts", "--key-file", shortKeyFile, src, (_work / "out").string()},
       "",
       failure,
       "--key-file " + shortKeyFile + ": AES-CBC key must be 16, 24 or 32 bytes, got 5 bytes"},
      // A FIFO was waited on for ever, a device read for ever.
      {{"des", "encrypt", "--key-file", fifo}, "x", failure, "cannot read " + fifo + ": not a regular file (a FIFO)"},
      {{"dns", "encrypt", "--key-file", "/dev/zero"},
       "x",
       failure,
       "cannot read /dev/zero: not a regular file (a character device)"},
      {{"proto", "encrypt", "--config", fifo},
       "x",
       failure,
       "cannot read configuration " + fifo + ": not a regular file (a FIFO)"},
  };
  for (const Case& bad : cases) {
    const Outcome outcome = Run(bad.arguments, bad.input);
    SCOPED_TRACE(bad.expected);
    EXPECT_EQ(outcome.status, bad.status);
    EXPECT_EQ(outcome.output, "");
    EXPECT_THAT(outcome.error, StartsWith("kestrel-pack: "));
    EXPECT_THAT(outcome.error, HasSubstr(bad.expected));
    EXPECT_EQ(std::count(outcome.error.begin(), outcome.error.end(), '\n'), 1) << outcome.error;
  }
  // The refused trees were left as they were.
  EXPECT_EQ(ReadWholeFile(_work / "work/src/Main.lua"), "print(1)");
  EXPECT_FALSE(std::filesystem::exists(_work / "work/src/out"));
  EXPECT_FALSE(std::filesystem::exists(_work / "Main.lua"));
}

TEST_F(KestrelPack, ScriptsFollowsLinksThatStayInsideAndRefusesTheRestBeforeWritingAnything) {
  namespace fs = std::filesystem;
  struct Case {
    std::string name;
    std::function<void(const fs::path& src, const fs::path& outside)> build;
    std::string refusal;                     // empty: the tree packs
    std::vector<std::string> shipped;        // then: every file written below OUT_DIR
    std::vector<std::string> reported = {};  // and: lines on standard error
  };
  const std::vector<Case> cases = {
      {"a folder link inside",
       [](const fs::path& src, const fs::path&) { fs::create_directory_symlink("Logic", src / "Alias"); },
       "",
       {"Alias/Game.lua", "Logic/Game.lua", "Main.lua"}},
      {"a file link inside",
       [](const fs::path& src, const fs::path&) { fs::create_symlink("../Main.lua", src / "Logic/Entry.lua"); },
       "",
       {"Logic/Entry.lua", "Logic/Game.lua", "Main.lua"}},
      {"a file link outside",
       [](const fs::path& src, const fs::path& outside) {
         fs::create_symlink(outside / "secret.txt", src / "secret.txt");
       },
       "symbolic link " + (_work / "src/secret.txt").string() + " -> " + (_work / "outside/secret.txt").string() +
           " leads outside SRC_DIR",
       {}},
      {"a folder link outside",
       [](const fs::path& src, const fs::path& outside) { fs::create_directory_symlink(outside, src / "Logic/more"); },
       "leads outside SRC_DIR",
       {}},
      {"a link to nothing",
       [](const fs::path& src, const fs::path&) { fs::create_symlink("missing.lua", src / "Gone.lua"); },
       "symbolic link " + (_work / "src/Gone.lua").string() + " -> missing.lua leads nowhere",
       {}},
      {"a link back into its own folder",
       [](const fs::path& src, const fs::path&) { fs::create_directory_symlink("..", src / "Logic/up"); },
       "leads back into a folder it lies in",
       {}},
      {"version-control folders and look-alike names that are not scripts",
       [](const fs::path& src, const fs::path&) {
         for (const char* file : {".git/HEAD", ".git/objects/ab/cdef", "Logic/.svn/entries", ".hg/store/data"}) {
           fs::create_directories((src / file).parent_path());
           WriteWholeFile(src / file, "print('source in clear')");
         }
         fs::create_directory_symlink("../.git/objects", src / "Logic/history");
         WriteWholeFile(src / ".luacheckrc", "std = 'luajit'");
         WriteWholeFile(src / "Logic/Game.luac", "bytecode");
       },
       "",
       {".luacheckrc", "Logic/Game.lua", "Logic/Game.luac", "Main.lua"},
       {"skipped version-control folder .git\n", "skipped version-control folder .hg\n",
        "skipped version-control folder Logic/.svn\n", "skipped version-control folder Logic/history\n",
        "copied in clear: .luacheckrc\n", "copied in clear: Logic/Game.luac\n"}},
  };
  std::vector<Case> all = cases;
  for (const char* name : {"Other.LUA", "Logic/Game.Lua", "Main.lua~", "Logic/Game.lua.bak", "notes.lua.txt",
                           ".Main.lua.swp", "#Main.lua#"}) {
    all.push_back({name,
                   [name](const fs::path& src, const fs::path&) { WriteWholeFile(src / name, "print(1)"); },
                   (_work / "src" / name).string() + " looks like a script source but would be copied in clear",
                   {}});
  }
  WriteTree({{"outside/secret.txt", "not for shipping"}}, _work.Path());
  const std::string keyFile = KeyFile(scriptKey);
  for (const Case& tree : all) {
    SCOPED_TRACE(tree.name);
    fs::remove_all(_work / "src");
    fs::remove_all(_work / "out");
    WriteTree({{"Main.lua", "return 1"}, {"Logic/Game.lua", "return 2"}}, _work / "src");
    tree.build(_work / "src", _work / "outside");
    const Outcome outcome = Run({"scripts", "--key-file", keyFile, _work / "src", _work / "out"});
    if (!tree.refusal.empty()) {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_THAT(outcome.error, HasSubstr(tree.refusal));
      EXPECT_EQ(std::count(outcome.error.begin(), outcome.error.end(), '\n'), 1) << outcome.error;
      EXPECT_FALSE(fs::exists(_work / "out"));
      continue;
    }
    ASSERT_EQ(outcome.status, 0) << outcome.error;
    EXPECT_THAT(FilesBelow(_work / "out"), ElementsAreArray(tree.shipped));
    for (const std::string& line : tree.reported) {
      EXPECT_THAT(outcome.error, HasSubstr(line));
    }
    for (const std::string& file : tree.shipped) {
      if (file.ends_with(".lua")) {
        EXPECT_NO_THROW(DataDecode::DecryptLuaBuffer(AsBytes(ReadWholeFile(_work / "out" / file)), scriptKey)) << file;
      }
    }
  }
}

// A write that fails part way (here: a file-size limit, as a full disk would)
// leaves the file an earlier run wrote, and no temporary beside it.
TEST_F(KestrelPack, AFailedWriteLeavesTheEarlierFileWholeAndNoTemporary) {
  const auto prlimit = FindOnPath("prlimit");
  if (!prlimit) {
    GTEST_SKIP() << "prlimit is not on PATH";
  }
  constexpr std::size_t limit = 64 * 1024;
  std::string large;
  for (std::size_t i = 0; large.size() < 3 * limit; ++i) {
    large += "print('line " + std::to_string(i) + "')\n";
  }
  // Past the limit, write() fails with EFBIG instead of the process being killed.
  struct sigaction ignore {};
  struct sigaction saved {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &saved), 0);
  const std::string keyFile = KeyFile(scriptKey);
  for (const std::string file : {"Textures/atlas.bin", "Logic/Big.lua"}) {
    SCOPED_TRACE(file);
    std::filesystem::remove_all(_work / "src");
    WriteTree({{"Main.lua", "return 1"}, {file, large}}, _work / "src");
    WriteTree({{file, "the earlier run's file"}}, _work / "out");
    const Outcome outcome = RunFrom("/dev/null", {"scripts", "--key-file", keyFile, _work / "src", _work / "out"},
                                    {prlimit->string(), "--fsize=" + std::to_string(limit), "--"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.error, HasSubstr(file));
    EXPECT_THAT(outcome.error, HasSubstr("File too large"));
    EXPECT_EQ(ReadWholeFile(_work / "out" / file), "the earlier run's file");
    for (const std::string& written : FilesBelow(_work / "out")) {
      EXPECT_THAT(written, Not(HasSubstr(".kestrel-pack-tmp")));
    }
  }
  ::sigaction(SIGXFSZ, &saved, nullptr);
}

// Encryption refuses input its decryption could not read back, by the size
// of a regular file before reading it. The input is a sparse file, so the
// test stores nothing; under a file-size limit a tool that went ahead would
// fail on its output instead of running long.
TEST_F(KestrelPack, EncryptRefusesWhatDecryptCouldNotReadBack) {
  const auto prlimit = FindOnPath("prlimit");
  if (!prlimit) {
    GTEST_SKIP() << "prlimit is not on PATH";
  }
  const std::filesystem::path huge = _streams / "huge";
  WriteWholeFile(huge, "");
  std::filesystem::resize_file(huge, Kestrel::Crypto::MAX_PAYLOAD_SIZE + 1);
  struct sigaction ignore {};
  struct sigaction saved {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &saved), 0);
  const std::string refusal = "standard input of 1073741825 bytes is larger than the largest payload that reads back";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"script", "encrypt", "--key-file", KeyFile(scriptKey)}, refusal + " (1073741824 bytes)"},
      {{"proto", "encrypt", "--key", std::string(gateKey)}, refusal + " (1073741824 bytes)"},
      {{"proto", "encrypt", "--key", std::string(gateKey), "--gzip"}, refusal + " (536870912 bytes)"},
      {{"dns", "encrypt", "--key", std::string(dnsKey)}, refusal + " (1073741824 bytes)"},
      {{"des", "encrypt", "--key", std::string(dnsKey)}, refusal + " (1073741824 bytes)"},
  };
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(arguments[0]);
    const Outcome outcome = RunFrom(huge, arguments, {prlimit->string(), "--fsize=1048576", "--"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.error, "kestrel-pack: " + message + "\n");
  }
  ::sigaction(SIGXFSZ, &saved, nullptr);
}

// Values made with --config decrypt in the shell started from the same file:
// kestrel-lua, given that file, loads the packed scripts through the shell's
// loader and opens the payloads with the shell's routines.
TEST_F(KestrelPack, ValuesMadeWithConfigDecryptInTheShellBuiltFromThatFile) {
  const std::filesystem::path data = _work / "data";
  const std::string config = (_work / "kestrel.json").string();
  // Every key and the IV differ from the built-in ones.
  WriteWholeFile(config, "{\"dataPath\": \"" + data.string() +
                             "\", \"entryL\": \"AnotherScriptKeyOf32BytesForTest\", \"entryP\": \"AnotherGateKey16\","
                             " \"httpDnsKey\": \"dnskey88\", \"keysIv\": \"NotDflt8\"}");
  Kestrel::Configuration loaded;
  ASSERT_EQ(Kestrel::Configuration::LoadInto(loaded, config), std::nullopt);
  ASSERT_NE(loaded.keysIv, Kestrel::Configuration{}.keysIv);
  // Without an option the shell's scripts live in the streaming assets, below dataPath.
  const std::filesystem::path scripts = data / "StreamingAssets/lua";
  WriteTree({{"Packed.lua", "return 'packed under entryL'"}}, _work / "src");
  const Outcome tree = Run({"scripts", "--config", config, _work / "src", scripts});
  ASSERT_EQ(tree.status, 0) << tree.error;
  const Outcome single = Run({"script", "encrypt", "--config", config}, "return 'one file under entryL'");
  ASSERT_EQ(single.status, 0) << single.error;
  WriteWholeFile(scripts / "Single.lua", single.output);

  auto sealed = [&](std::vector<std::string> arguments, std::string_view input) {
    const Outcome outcome = Run(std::move(arguments), input);
    EXPECT_EQ(outcome.status, 0) << outcome.error;
    return outcome.output.substr(0, outcome.output.find('\n'));
  };
  const std::string proto = sealed({"proto", "encrypt", "--config", config}, "gate reply");
  const std::string dns = sealed({"dns", "encrypt", "--config", config}, "gate.kestrel.test");
  const std::string des = sealed({"des", "encrypt", "--config", config, "--key", "callerk8"}, "keyed text");

  WriteWholeFile(_work / "check.lua", R"(
    local proto, dns, des = ...
    assert(require("Packed") == "packed under entryL", "the scripts tree")
    assert(require("Single") == "one file under entryL", "one script")
    assert(DataDecode.DecryptLuaProto(proto, false, Thirdparty.EntryP) == "gate reply", "proto")
    assert(DataDecode.DecryptDNS(dns, "dnskey88") == "gate.kestrel.test", "dns")
    assert(DataDecode.DecryptWithKey(des, "callerk8") == "keyed text", "des")
    os.exit(0)
  )");
  const int status = RunChild({KESTREL_LUA_BINARY, "--config", config, (_work / "check.lua").string(), proto, dns, des},
                              ChildFiles{"/dev/null", _streams / "out", _streams / "err"});
  EXPECT_EQ(status, 0) << ReadWholeFile(_streams / "err");
}

// --dev-keys packs under the key a shell without a configuration of its own
// has (as the one kestrel-devserver writes), and says so.
TEST_F(KestrelPack, ScriptsWithDevKeysLoadInAShellOnTheBuiltInKeys) {
  const std::filesystem::path data = _work / "data";
  const std::string config = (_work / "kestrel.json").string();
  WriteWholeFile(config, "{\"dataPath\": \"" + data.string() + "\"}");
  WriteTree({{"Packed.lua", "return 'packed under the development key'"}}, _work / "src");
  const Outcome packed = Run({"scripts", "--dev-keys", _work / "src", data / "StreamingAssets/lua"});
  ASSERT_EQ(packed.status, 0) << packed.error;
  EXPECT_THAT(packed.error, HasSubstr("kestrel-pack scripts: --dev-keys: encrypting with the built-in development "
                                      "script key, the one the shell and kestrel-devserver use without a "
                                      "configuration; not for release content\n"));
  WriteWholeFile(_work / "check.lua", R"(
    assert(require("Packed") == "packed under the development key")
    os.exit(0)
  )");
  const int status = RunChild({KESTREL_LUA_BINARY, "--config", config, (_work / "check.lua").string()},
                              ChildFiles{"/dev/null", _streams / "out", _streams / "err"});
  EXPECT_EQ(status, 0) << ReadWholeFile(_streams / "err");
}

TEST_F(KestrelPack, IndexWarnsOfNamesACdnMayMishandleAndStillListsThem) {
  WriteTree({{"ok.txt", "ok"}, {"res/with space.bin", "s"}, {"res/a+b.bin", "p"}, {"res/a#b.bin", "h"}}, _work / "res");
  const Outcome outcome = Run({"index", _work / "res"});
  ASSERT_EQ(outcome.status, 0) << outcome.error;
  EXPECT_THAT(outcome.error, HasSubstr("kestrel-pack index: warning: res/with space.bin: its URL must escape some of "
                                       "its bytes (as res/with%20space.bin), which some CDNs mishandle\n"));
  EXPECT_THAT(outcome.error, HasSubstr("kestrel-pack index: warning: res/a#b.bin: its URL must escape"));
  EXPECT_THAT(outcome.error,
              HasSubstr("kestrel-pack index: warning: res/a+b.bin: it holds '+', which some CDNs read as a space\n"));
  EXPECT_THAT(outcome.error, Not(HasSubstr("ok.txt:")));
  EXPECT_THAT(ReadWholeFile(_work / "res/files.txt"), HasSubstr("res/with space.bin|"));
}

TEST_F(KestrelPack, IndexLeavesOutTheNamesTheUpdateKeepsForItself) {
  WriteTree({{"ok.txt", "ok"}, {"files.txt.sig", "signature"}, {".staging/x.part", "x"}, {"lua/files.txt.sig", "s"}},
            _work / "res");
  const Outcome outcome = Run({"index", _work / "res"});
  ASSERT_EQ(outcome.status, 0) << outcome.error;
  const std::string index = ReadWholeFile(_work / "res/files.txt");
  EXPECT_THAT(index, StartsWith("lua/files.txt.sig|"));
  EXPECT_THAT(index, HasSubstr("\nok.txt|"));
  EXPECT_THAT(index, Not(HasSubstr("\nfiles.txt.sig|")));
  EXPECT_THAT(index, Not(HasSubstr(".staging")));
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
  EXPECT_THAT(Run({"des", "encrypt", "--help"}).output, HasSubstr("--config"));
  EXPECT_THAT(Run({"--help"}).output, HasSubstr("Exit status:\n  0      the command did its work"));
  EXPECT_THAT(Run({"scripts", "--help"}).output, HasSubstr("Symbolic links"));
  EXPECT_THAT(Run({"proto", "decrypt", "--help"}).output, HasSubstr("nothing added"));
  EXPECT_THAT(Run({"proto", "decrypt", "--help"}).output, HasSubstr("--gzip"));
}

}  // namespace
