#include "shell/launch/state/gate_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/launch/state/launch_test_support.h"

namespace Kestrel {
namespace {

using Json = nlohmann::json;

constexpr const char* kWholeReply = R"({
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
    }})";

TEST(GateRecordsTest, ReadsEveryMemberOfAWholeReply) {
  const GateInfo info = GateInfo::CreateFromJSON(kWholeReply);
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
      {R"({"ServerInfo": {"PackageUpdate": [{"hintSwitch": 4294967296}]}})", "is out of the 32-bit range"},
      {R"({"ServerInfo": {"PackageUpdate": [{"ChannelID": -2147483649}]}})", "is out of the 32-bit range"},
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

class GateRecordsTypeTest : public testing::LaunchTest {};

// One member of the whole reply given a value of the wrong type. A member the
// client reads refuses the reply with an error naming it; one it never reads
// is passed over with a warning naming it, and the reply reads as if the
// member were not there.
TEST_F(GateRecordsTypeTest, OnlyTheMembersTheClientReadsAreChecked) {
  const struct {
    const char* member;  // a JSON pointer into the whole reply
    Json value;
    bool read;            // the client reads it
    const char* problem;  // in the error, or else in the warning
  } cases[] = {
      {"/StatusCode", "200", false, "the document.StatusCode must be an integer, not string"},
      {"/StatusCode", 4294967296, false, "the document.StatusCode is out of the 32-bit range: 4294967296"},
      {"/Debug", 7, false, "the document.Debug must be a string, not number"},
      {"/ServerInfo", "x", true, "ServerInfo must be an object, not string"},
      {"/ServerInfo/ServerList", Json::object(), true, "ServerInfo.ServerList must be an array, not object"},
      {"/ServerInfo/ServerList/0", 7, true, "ServerInfo.ServerList[0] must be an object, not number"},
      {"/ServerInfo/ServerList/0/ServerKey", 1, false, "ServerInfo.ServerList[0].ServerKey must be a string"},
      {"/ServerInfo/ServerList/0/GameVersion", 1.5, true, "ServerInfo.ServerList[0].GameVersion must be a string"},
      {"/ServerInfo/ServerList/0/Platform", 1, true, "ServerInfo.ServerList[0].Platform must be a string"},
      {"/ServerInfo/ServerList/0/Name", false, false, "ServerInfo.ServerList[0].Name must be a string, not boolean"},
      {"/ServerInfo/ServerList/0/GameServer", Json::array(), true, "ServerInfo.ServerList[0].GameServer must be"},
      {"/ServerInfo/ServerList/0/Resource", Json::object(), true, "ServerInfo.ServerList[0].Resource must be"},
      {"/ServerInfo/ServerList/0/MaintainDesc", 0, true, "ServerInfo.ServerList[0].MaintainDesc must be a string"},
      {"/ServerInfo/ServerList/0/Status", "4", true, "ServerInfo.ServerList[0].Status must be an integer"},
      {"/ServerInfo/ServerList/0/Status", 4.5, true, "ServerInfo.ServerList[0].Status must be an integer"},
      {"/ServerInfo/ServerList/0/BgUpdate", 0, false, "ServerInfo.ServerList[0].BgUpdate must be true or false"},
      {"/ServerInfo/ServerList/0/BgUpdate", "yes", false, "ServerInfo.ServerList[0].BgUpdate must be true or false"},
      {"/ServerInfo/ServerList/0/SpecialSwitch", 1, true, "ServerInfo.ServerList[0].SpecialSwitch must be a string"},
      {"/ServerInfo/ServerList/0/ExtraData", Json{{"OpenProxy", 1}}, true,
       "ServerInfo.ServerList[0].ExtraData must be a string, not object"},
      {"/ServerInfo/Channel", "five", false, "ServerInfo.Channel must be an array, not string"},
      {"/ServerInfo/Channel/0", 7, false, "ServerInfo.Channel[0] must be an object, not number"},
      {"/ServerInfo/Channel/0/ChannelID", "5", false, "ServerInfo.Channel[0].ChannelID must be an integer"},
      {"/ServerInfo/Channel/0/ChannelName", 5, false, "ServerInfo.Channel[0].ChannelName must be a string"},
      {"/ServerInfo/PackageUpdate", 5, true, "ServerInfo.PackageUpdate must be an array, not number"},
      {"/ServerInfo/PackageUpdate/0", "x", true, "ServerInfo.PackageUpdate[0] must be an object, not string"},
      {"/ServerInfo/PackageUpdate/0/ChannelID", "5", true, "ServerInfo.PackageUpdate[0].ChannelID must be an"},
      {"/ServerInfo/PackageUpdate/0/UpdateLink", 1, true, "ServerInfo.PackageUpdate[0].UpdateLink must be a string"},
      {"/ServerInfo/PackageUpdate/0/Remark", 1, false, "ServerInfo.PackageUpdate[0].Remark must be a string"},
      {"/ServerInfo/PackageUpdate/0/update_remark", 1, true, "ServerInfo.PackageUpdate[0].update_remark must be"},
      {"/ServerInfo/PackageUpdate/0/ButtonDesc", 1, true, "ServerInfo.PackageUpdate[0].ButtonDesc must be a string"},
      {"/ServerInfo/PackageUpdate/0/hintSwitch", true, true, "ServerInfo.PackageUpdate[0].hintSwitch must be an"},
      {"/ServerInfo/PackageUpdate/0/hintSwitch", 4294967296, true, "hintSwitch is out of the 32-bit range"},
  };
  const Json whole = Json::parse(kWholeReply);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    const Json::json_pointer member(c.member);
    Json changed = whole;
    changed[member] = c.value;
    if (c.read) {
      EXPECT_THAT([&] { GateInfo::CreateFromJSON(changed.dump()); },
                  ::testing::ThrowsMessage<GateReplyError>(::testing::HasSubstr(c.problem)));
      continue;
    }
    Json without = whole;
    Json& parent = without[member.parent_pointer()];
    if (parent.is_array()) {
      parent.erase(std::stoul(member.back()));
    } else {
      parent.erase(member.back());
    }
    const std::size_t linesBefore = LogLines().size();
    GateInfo read;
    ASSERT_NO_THROW(read = GateInfo::CreateFromJSON(changed.dump()));
    EXPECT_EQ(read, GateInfo::CreateFromJSON(without.dump())) << "read as if the member were not there";
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), linesBefore + 1);
    EXPECT_THAT(lines.back(), ::testing::HasSubstr(c.problem));
    EXPECT_THAT(lines.back(), ::testing::HasSubstr("the client does not read it"));
  }
}

}  // namespace
}  // namespace Kestrel
