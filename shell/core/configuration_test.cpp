#include "shell/core/configuration.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/device/application.h"
#include "engine/testing/test_folder.h"
#include "shell/core/app_config.h"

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
                                                               "platform": "android"})"));
  ASSERT_FALSE(error) << *error;
  EXPECT_EQ(loaded.channelId, 7);
  EXPECT_EQ(loaded.gateHost, "gate.example.test");
  EXPECT_EQ(loaded.platform, EmulatedPlatform::Android);
  EXPECT_EQ(loaded.minorVersion, Configuration{}.minorVersion);
  EXPECT_EQ(loaded.proxyHost, Configuration{}.proxyHost);
}

struct BadInput {
  const char* text;
  const char* expected;  // part of the error text after the file name
};

class ConfigurationBadInput : public ConfigurationFile, public ::testing::WithParamInterface<BadInput> {};

TEST_P(ConfigurationBadInput, NamesTheFileAndTheMemberAndChangesNothing) {
  const auto file = Write(GetParam().text);
  Configuration loaded;
  loaded.channelId = 42;
  const auto error = Configuration::LoadInto(loaded, file);
  ASSERT_TRUE(error);
  EXPECT_THAT(*error, HasSubstr(file.string()));
  EXPECT_THAT(*error, HasSubstr(GetParam().expected));
  EXPECT_EQ(loaded.channelId, 42) << "a failed load must leave the target as it was";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigurationBadInput,
    ::testing::Values(BadInput{R"({"channelId": "five"})", R"(member "channelId" must be an integer, got string)"},
                      BadInput{R"({"channelId": 1.5})", R"(member "channelId" must be an integer, got number)"},
                      BadInput{R"({"channelId": 4294967296})", R"(member "channelId" must fit in 32 bits)"},
                      BadInput{R"({"gateHost": 12})", R"(member "gateHost" must be a string, got number)"},
                      BadInput{R"({"channelId": 1, "entryL": null})", R"(member "entryL" must be a string, got null)"},
                      BadInput{R"({"platform": "playstation"})",
                               R"(member "platform" must be one of desktop, editor, android, ios)"},
                      BadInput{R"({"gatehost": "x"})", R"(unknown member "gatehost")"},
                      BadInput{R"([1, 2])", "the top level must be an object, got array"},
                      BadInput{R"({"channelId": 5,)", "not valid JSON"}));

TEST_F(ConfigurationFile, WrongTypeForAKeyDoesNotQuoteTheValue) {
  Configuration loaded;
  const auto error = Configuration::LoadInto(loaded, Write(R"({"entryP": 1234567890123})"));
  ASSERT_TRUE(error);
  EXPECT_THAT(*error, Not(HasSubstr("1234567890123")));
}

TEST_F(ConfigurationFile, MissingFileSaysSo) {
  Configuration loaded;
  const auto missing = folder_ / "absent.json";
  const auto error = Configuration::LoadInto(loaded, missing);
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "cannot read configuration " + missing.string() + ": no such file");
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
  ApplyToAppConfig(Configuration{});
  EXPECT_EQ(AppConfig::ChannelID, 5);
}

TEST(Configuration, ShippedFileKeepsTheBuildIdentityAtItsDefaults) {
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
  ApplyToAppConfig(Configuration{});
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
