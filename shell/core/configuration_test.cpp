#include "shell/core/configuration.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/device/application.h"
#include "engine/testing/one_line_text.h"
#include "engine/testing/test_folder.h"
#include "shell/core/app_config.h"
#include "shell/core/core_state_scope.h"

namespace Kestrel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class ConfigurationFile : public ::testing::Test {
 protected:
  std::filesystem::path Write(const std::string& text) {
    const auto file = folder_ / "kestrel.json";
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

  engine::testing::TestFolder folder_;
};

TEST(Configuration, DefaultsAreTheDevelopmentValues) {
  const Configuration defaults;
  EXPECT_EQ(defaults.channelId, 5);
  EXPECT_EQ(defaults.majorVersion, 1);
  EXPECT_EQ(defaults.minorVersion, 10);
  EXPECT_EQ(defaults.serverName, "正式服");
  EXPECT_EQ(defaults.entryL.size(), 32U);
  EXPECT_EQ(defaults.entryP.size(), 16U);
  EXPECT_EQ(defaults.keysIv.size(), 8U);
  EXPECT_EQ(defaults.platform, EmulatedPlatform::Desktop);
}

TEST(Configuration, ShippedFileLoadsAndMatchesTheDefaults) {
  Configuration loaded;
  loaded.channelId = 99;
  const auto error = Configuration::LoadInto(loaded, std::filesystem::path(KESTREL_SOURCE_DIR) / "config/kestrel.json");
  ASSERT_FALSE(error) << *error;
  const Configuration defaults;
  EXPECT_EQ(loaded.channelId, defaults.channelId);
  EXPECT_EQ(loaded.serverName, defaults.serverName);
  EXPECT_EQ(loaded.entryL, defaults.entryL);
  EXPECT_EQ(loaded.gateHost, defaults.gateHost);
}

TEST_F(ConfigurationFile, PartialFileKeepsDefaultsForMembersItDoesNotName) {
  Configuration loaded;
  const auto error = Configuration::LoadInto(loaded, Write(R"({"channelId": 7, "gateHost": "gate.example.test",
                                                               "platform": "android", "hashEveryFile": true,
                                                               "downloadConnections": 1})"));
  ASSERT_FALSE(error) << *error;
  EXPECT_EQ(loaded.channelId, 7);
  EXPECT_TRUE(loaded.hashEveryFile);
  EXPECT_EQ(loaded.downloadConnections, 1);
  EXPECT_EQ(loaded.gateHost, "gate.example.test");
  EXPECT_EQ(loaded.platform, EmulatedPlatform::Android);
  EXPECT_EQ(loaded.minorVersion, Configuration{}.minorVersion);
  EXPECT_EQ(loaded.proxyHost, Configuration{}.proxyHost);
}

struct BadInput {
  const char* text;
  const char* expected;  // part of the error text after the file name
};
// Shown by its text in the test list, on one line.
void PrintTo(const BadInput& c, std::ostream* out) {
  *out << engine::testing::OneLineText(c.text);
}

class ConfigurationBadInput : public ConfigurationFile, public ::testing::WithParamInterface<BadInput> {};

TEST_P(ConfigurationBadInput, NamesTheFileAndTheMemberOnOneLineAndChangesNothing) {
  const auto file = Write(GetParam().text);
  Configuration loaded;
  loaded.channelId = 42;
  const auto error = Configuration::LoadInto(loaded, file);
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, file.string() + ": " + GetParam().expected);
  EXPECT_EQ(loaded.channelId, 42) << "a failed load must leave the target as it was";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigurationBadInput,
    ::testing::Values(
        BadInput{R"({"channelId": "five"})", R"(member "channelId" must be an integer, got string)"},
        BadInput{R"({"channelId": 1.5})", R"(member "channelId" must be an integer, got number)"},
        BadInput{R"({"channelId": 4294967296})",
                 R"(member "channelId" is out of range: 4294967296 is not from -2147483648 to 2147483647)"},
        BadInput{R"({"majorVersion": -2147483649})",
                 R"(member "majorVersion" is out of range: -2147483649 is not from -2147483648 to 2147483647)"},
        BadInput{
            R"({"minorVersion": 99999999999999999999})",
            R"(member "minorVersion" is out of range: 99999999999999999999 is not from -2147483648 to 2147483647)"},
        BadInput{R"({"gateHost": 12})", R"(member "gateHost" must be a string, got number)"},
        BadInput{R"({"channelId": 1, "entryL": null})", R"(member "entryL" must be a string, got null)"},
        BadInput{R"({"platform": "playstation"})",
                 R"(member "platform" must be one of desktop, editor, android, ios, got "playstation")"},
        BadInput{R"({"platform": "two\nlines"})",
                 R"(member "platform" must be one of desktop, editor, android, ios, got "two\nlines")"},
        BadInput{R"({"gatehost": "x"})", R"(unknown member "gatehost")"},
        BadInput{R"({"channelId": 5, "gateHost": "a.test", "channelId": 6})",
                 R"(member "channelId" is given more than once)"},
        BadInput{R"([1, 2])", "the top level must be an object, got array"},
        BadInput{"{\n  \"channelId\": 5,\n",
                 "not valid JSON at line 3, column 1: syntax error while parsing object "
                 "key - unexpected end of input; expected string literal"},
        BadInput{"{\"channelId\": 5 \"gateHost\": \"a\"}",
                 "not valid JSON at line 1, column 26: syntax error while parsing object - unexpected string literal; "
                 "expected '}'"},
        // Each key must suit its cipher; the value itself is never shown.
        BadInput{R"({"entryL": "KestrelDevelopmentScriptKey32byte"})",
                 R"(member "entryL" must be 32 bytes (the AES-256 script key), got 33)"},
        BadInput{R"({"entryP": "KestrelGateKey"})",
                 R"(member "entryP" must be 16 bytes (the AES-128 gate key), got 14)"},
        BadInput{R"({"keysIv": "\u00e9tai"})",
                 R"(member "keysIv" must be 8 bytes (the IV of the protocol cipher), got 5)"},
        BadInput{R"({"httpDnsKey": ""})",
                 R"(member "httpDnsKey" must be 8 bytes (the DES key of HTTPDNS names), got 0)"},
        BadInput{R"({"entryG": "kestrel"})", R"(member "entryG" must be 8 bytes (lower-case letters a to z), got 7)"},
        BadInput{R"({"entryG": "Kestrelg"})",
                 R"(member "entryG" must be 8 bytes (lower-case letters a to z), got other characters)"},
        BadInput{R"({"entryG": "kestrel8"})",
                 R"(member "entryG" must be 8 bytes (lower-case letters a to z), got other characters)"},
        BadInput{
            R"({"indexPublicKey": "d75a980182b10ab7"})",
            R"(member "indexPublicKey" must be empty or 64 hex digits (the Ed25519 key the index is signed with))"},
        BadInput{
            R"({"indexPublicKey": "z75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"})",
            R"(member "indexPublicKey" must be empty or 64 hex digits (the Ed25519 key the index is signed with))"},
        BadInput{R"({"downloadConnections": 0})",
                 R"(member "downloadConnections" must be from 1 to 32 (files downloaded at once), got 0)"},
        BadInput{R"({"downloadConnections": 33})",
                 R"(member "downloadConnections" must be from 1 to 32 (files downloaded at once), got 33)"},
        BadInput{R"({"hashEveryFile": 1})", R"(member "hashEveryFile" must be true or false, got number)"}));

// Files that fail inside a key: the error says where, never what.
struct KeyLeak {
  const char* text;
  const char* expected;  // the error after the file name
};
// Shown by its text in the test list, on one line.
void PrintTo(const KeyLeak& c, std::ostream* out) {
  *out << engine::testing::OneLineText(c.text);
}

class ConfigurationKeyInError : public ConfigurationFile, public ::testing::WithParamInterface<KeyLeak> {};

TEST_P(ConfigurationKeyInError, GivesTheMemberAndThePositionButNoCharacterOfTheKey) {
  const auto file = Write(GetParam().text);
  Configuration loaded;
  const auto error = Configuration::LoadInto(loaded, file);
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, file.string() + ": " + GetParam().expected);
  for (const auto* fragment : {"Super", "Secret", "SUPER", "<U+"}) EXPECT_THAT(*error, Not(HasSubstr(fragment)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigurationKeyInError,
    ::testing::Values(
        KeyLeak{"{\n  \"channelId\": 5,\n  \"entryL\": \"SuperSecretScriptKey",
                "not valid JSON at line 3, column 34, in the value of member \"entryL\": syntax error while parsing "
                "value - invalid string: missing closing quote"},
        KeyLeak{R"({"entryP": "SuperSecret\qGate"})",
                "not valid JSON at line 1, column 25, in the value of member \"entryP\": syntax error while parsing "
                "value - invalid string: forbidden character after backslash"},
        KeyLeak{"{\"keysIv\": \"Super\x01Sec\"}",
                "not valid JSON at line 1, column 18, in the value of member \"keysIv\": syntax error while parsing "
                "value - invalid string: unescaped control character"},
        KeyLeak{"{\"httpDnsKey\": \"SuperSe\xff\"}",
                "not valid JSON at line 1, column 24, in the value of member \"httpDnsKey\": syntax error while "
                "parsing value - invalid string: ill-formed UTF-8 byte"},
        KeyLeak{R"({"entryG": SUPERSECRET})",
                "not valid JSON at line 1, column 12, in the value of member \"entryG\": syntax error while parsing "
                "value - invalid literal"},
        KeyLeak{R"({"entryL": "SuperSecret"})", R"(member "entryL" must be 32 bytes (the AES-256 script key), got 11)"},
        KeyLeak{R"({"entryP": ["SuperSecretGateK"]})", R"(member "entryP" must be a string, got array)"}));

// Files that cannot be read: the system's own reason.
struct Unreadable {
  const char* name;
  std::function<std::filesystem::path(const std::filesystem::path& folder)> make;
  const char* reason;
};
// Shown by name in the test list, not as bytes.
void PrintTo(const Unreadable& c, std::ostream* out) {
  *out << c.name;
}

class ConfigurationUnreadable : public ConfigurationFile, public ::testing::WithParamInterface<Unreadable> {};

TEST_P(ConfigurationUnreadable, SaysWhyWithTheSystemsReason) {
  const auto file = GetParam().make(folder_.Path());
  Configuration loaded;
  const auto error = Configuration::LoadInto(loaded, file);
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "cannot read configuration " + file.string() + ": " + GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigurationUnreadable,
                         ::testing::Values(Unreadable{"Missing",
                                                      [](const auto& folder) { return folder / "absent.json"; },
                                                      "No such file or directory"},
                                           Unreadable{"Folder",
                                                      [](const auto& folder) {
                                                        std::filesystem::create_directory(folder / "config.json");
                                                        return folder / "config.json";
                                                      },
                                                      "Is a directory"},
                                           Unreadable{"BelowAFile",
                                                      [](const auto& folder) {
                                                        std::ofstream(folder / "plain") << "{}";
                                                        return folder / "plain" / "kestrel.json";
                                                      },
                                                      "Not a directory"},
                                           Unreadable{"LinkLoop",
                                                      [](const auto& folder) {
                                                        std::filesystem::create_symlink(folder / "loop.json",
                                                                                        folder / "loop.json");
                                                        return folder / "loop.json";
                                                      },
                                                      "Too many levels of symbolic links"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigurationFile, WrongTypeForAKeyDoesNotQuoteTheValue) {
  Configuration loaded;
  const auto error = Configuration::LoadInto(loaded, Write(R"({"entryP": 1234567890123})"));
  ASSERT_TRUE(error);
  EXPECT_THAT(*error, Not(HasSubstr("1234567890123")));
}

TEST(Configuration, DescribeGivesKeyLengthsButNeverKeys) {
  Configuration configuration;
  configuration.entryL = "ScriptKeyThatMustNotBeLogged!!32";
  configuration.entryP = "GateKeyNotLogged";
  configuration.entryG = "secretgg";
  configuration.keysIv = "IvSecret";
  configuration.httpDnsKey = "DnsKey88";
  const std::string described = configuration.Describe();
  for (const auto* secret :
       {"ScriptKeyThatMustNotBeLogged!!32", "GateKeyNotLogged", "secretgg", "IvSecret", "DnsKey88"}) {
    EXPECT_THAT(described, Not(HasSubstr(secret)));
  }
  EXPECT_THAT(described, HasSubstr("entryL: <32 bytes>"));
  EXPECT_THAT(described, HasSubstr("entryP: <16 bytes>"));
  EXPECT_THAT(described, HasSubstr("httpDnsKey: <8 bytes>"));
  EXPECT_THAT(described, HasSubstr("gateHost: \"gate.kestrel.test\""));
  EXPECT_THAT(described, HasSubstr("platform: desktop"));
}

TEST(Configuration, ApplyingCopiesTheBuildIdentityIntoAppConfig) {
  const CoreStateScope coreState;
  Configuration configuration;
  configuration.channelId = 11;
  configuration.majorVersion = 3;
  configuration.serverName = "测试服";
  configuration.proxyHost = "proxy.example.test";
  ApplyToAppConfig(configuration);
  EXPECT_EQ(AppConfig::ChannelID, 11);
  EXPECT_EQ(AppConfig::MajorVersion, 3);
  EXPECT_EQ(AppConfig::ServerName, "测试服");
  EXPECT_EQ(AppConfig::ProxyAddress, "proxy.example.test");
}

TEST(Configuration, ShippedFileKeepsTheBuildIdentityAtItsDefaults) {
  const CoreStateScope coreState;
  Configuration shipped;
  const auto error =
      Configuration::LoadInto(shipped, std::filesystem::path(KESTREL_SOURCE_DIR) / "config/kestrel.json");
  ASSERT_FALSE(error) << *error;
  ApplyToAppConfig(shipped);
  EXPECT_EQ(AppConfig::ChannelID, 5);
  EXPECT_EQ(AppConfig::ChannelVersion, 0);
  EXPECT_EQ(AppConfig::MajorVersion, 1);
  EXPECT_EQ(AppConfig::MinorVersion, 10);
  EXPECT_EQ(AppConfig::ServerName, "正式服");
  EXPECT_EQ(AppConfig::PlatformID, 2);
  EXPECT_EQ(AppConfig::ShareImageName, "Saffron.png");
}

TEST(Configuration, EmulatedAndroidDeviceHasThePackageLayout) {
  Configuration configuration;
  configuration.platform = EmulatedPlatform::Android;
  configuration.dataPath = "/device/app/base.apk";
  configuration.writableDataFolder = "/device/files/";
  configuration.deviceId = "0123456789abcdef0123456789abcdef";
  const auto environment = EnvironmentFor(configuration);
  EXPECT_EQ(environment.platform, engine::RuntimePlatform::Android);
  EXPECT_EQ(environment.dataPath, "/device/app/base.apk");
  EXPECT_EQ(environment.writableDataFolder, "/device/files");
  EXPECT_EQ(environment.streamingAssetsFolder, "jar:file:///device/app/base.apk!/assets");
  EXPECT_EQ(environment.deviceIdentifier, configuration.deviceId);
}

TEST(Configuration, EmptyFoldersFallBelowTheWorkingDirectory) {
  Configuration configuration;
  const auto environment = EnvironmentFor(configuration);
  const auto here = std::filesystem::current_path();
  EXPECT_EQ(environment.platform, engine::RuntimePlatform::LinuxDesktop);
  EXPECT_EQ(environment.dataPath, (here / "Data").string());
  EXPECT_EQ(environment.streamingAssetsFolder, (here / "Data/StreamingAssets").string());
  EXPECT_EQ(environment.writableDataFolder, (here / "Persistent").string());
}

}  // namespace
}  // namespace Kestrel
