#include "shell/launch/state/gate_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace Kestrel {
namespace {

TEST(GateRecordsTest, ReadsEveryMemberOfAWholeReply) {
  const GateInfo info = GateInfo::CreateFromJSON(R"({
    "StatusCode": 200, "Debug": "ok", "Unlisted": {"anything": [1, 2]},
    "ServerInfo": {
      "ServerList": [{
        "ServerKey": "s1", "GameVersion": "1.5:1.10:1.10:345", "Platform": "android", "Name": "正式服",
        "GameServer": "game.example.test:81", "Resource": "cdn.example.test:res", "MaintainDesc": "维护",
        "Status": 4, "BgUpdate": true, "SpecialSwitch": "sw", "ExtraData": "{\"OpenProxy\":1}"
      }],
      "Channel": [{"ChannelID": 5, "ChannelName": "five"}],
      "PackageUpdate": [{"ChannelID": 5, "UpdateLink": "https://pkg.example.test/", "Remark": "r",
                         "update_remark": "新版本", "ButtonDesc": "去更新", "hintSwitch": 1}]
    }})");
  EXPECT_EQ(info.StatusCode, 200);
  EXPECT_EQ(info.Debug, "ok");
  ASSERT_TRUE(info.HasServerInfo);
  ASSERT_EQ(info.ServerInfo.ServerList.size(), 1U);
  const ServerListData& set = info.ServerInfo.ServerList[0];
  EXPECT_EQ(set.ServerKey, "s1");
  EXPECT_EQ(set.GameVersion, "1.5:1.10:1.10:345");
  EXPECT_EQ(set.Platform, "android");
  EXPECT_EQ(set.Name, "正式服");
  EXPECT_EQ(set.GameServer, "game.example.test:81");
  EXPECT_EQ(set.Resource, "cdn.example.test:res");
  EXPECT_EQ(set.MaintainDesc, "维护");
  EXPECT_EQ(set.Status, 4);
  EXPECT_TRUE(set.BgUpdate);
  EXPECT_EQ(set.SpecialSwitch, "sw");
  EXPECT_EQ(set.ExtraData, "{\"OpenProxy\":1}");
  ASSERT_EQ(info.ServerInfo.Channel.size(), 1U);
  EXPECT_EQ(info.ServerInfo.Channel[0].ChannelID, 5);
  EXPECT_EQ(info.ServerInfo.Channel[0].ChannelName, "five");
  ASSERT_EQ(info.ServerInfo.PackageUpdate.size(), 1U);
  const PackageUpdateData& update = info.ServerInfo.PackageUpdate[0];
  EXPECT_EQ(update.ChannelID, 5);
  EXPECT_EQ(update.UpdateLink, "https://pkg.example.test/");
  EXPECT_EQ(update.Remark, "r");
  EXPECT_EQ(update.update_remark, "新版本");
  EXPECT_EQ(update.ButtonDesc, "去更新");
  EXPECT_EQ(update.hintSwitch, 1);
}

TEST(GateRecordsTest, MissingAndNullMembersKeepTheirZeroValues) {
  const GateInfo info = GateInfo::CreateFromJSON(R"({"ServerInfo": {"ServerList": [{"Platform": null}]}})");
  ASSERT_EQ(info.ServerInfo.ServerList.size(), 1U);
  const ServerListData& set = info.ServerInfo.ServerList[0];
  EXPECT_EQ(set.Platform, "");
  EXPECT_EQ(set.Status, 0);
  EXPECT_FALSE(set.BgUpdate);
  EXPECT_TRUE(info.ServerInfo.PackageUpdate.empty());
  EXPECT_EQ(info.StatusCode, 0);

  EXPECT_FALSE(GateInfo::CreateFromJSON("{}").HasServerInfo);
  EXPECT_TRUE(GateData::CreateFromJSON(R"({"ServerList": []})").ServerList.empty());
}

TEST(GateRecordsTest, AMalformedReplyIsOneErrorNamingTheMemberNeverTheText) {
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {"", "gate reply is not JSON (at byte 1)"},
      {"{\"ServerInfo\": {\"SuperSecretToken", "gate reply is not JSON"},
      {"[1, 2]", "the document must be an object, not array"},
      {R"({"StatusCode": 2E345})", "gate reply is not JSON (a number out of range)"},
      {R"({"ServerInfo": "x"})", "ServerInfo must be an object, not string"},
      {R"({"ServerInfo": {"ServerList": {}}})", "ServerInfo.ServerList must be an array, not object"},
      {R"({"ServerInfo": {"ServerList": [7]}})", "ServerInfo.ServerList[0] must be an object, not number"},
      {R"({"ServerInfo": {"ServerList": [{"Status": "4"}]}})", "ServerInfo.ServerList[0].Status must be an integer"},
      {R"({"ServerInfo": {"ServerList": [{"Status": 4.5}]}})", "ServerInfo.ServerList[0].Status must be an integer"},
      {R"({"ServerInfo": {"ServerList": [{"Platform": 1}]}})", "ServerInfo.ServerList[0].Platform must be a string"},
      {R"({"ServerInfo": {"ServerList": [{"BgUpdate": 1}]}})", "ServerInfo.ServerList[0].BgUpdate must be true or"},
      {R"({"ServerInfo": {"PackageUpdate": [{"hintSwitch": 4294967296}]}})", "is out of the 32-bit range"},
      {R"({"ServerInfo": {"PackageUpdate": [{"ChannelID": -2147483649}]}})", "is out of the 32-bit range"},
      {R"({"StatusCode": "200"})", "the document.StatusCode must be an integer"},
  };
  for (const auto& badCase : cases) {
    try {
      GateInfo::CreateFromJSON(badCase.json);
      ADD_FAILURE() << badCase.json << " was read";
    } catch (const GateReplyError& error) {
      EXPECT_THAT(error.what(), ::testing::HasSubstr(badCase.error)) << badCase.json;
      EXPECT_THAT(error.what(), ::testing::Not(::testing::HasSubstr("SuperSecret")));
    }
  }
}

}  // namespace
}  // namespace Kestrel
