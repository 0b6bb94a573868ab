/*
 * Checks how a gate reply lands in `Global` and which step the launch takes next. The
 * `GateReplyTest` cases build a JSON reply with `ReplyWith`, send it through the real parser and
 * `ApplyGateReply` by way of `Apply`, and then look at the fields of `Global`, the returned flag
 * and the log lines. The refusal cases also check that earlier values survive. `GateDecisionTest`
 * needs none of this, since `DecideAfterGateReply` works on its argument alone.
 */
#include "shell/launch/state/gate_reply.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/launch/state/launch_test_support.h"

namespace Kestrel {
namespace {

using Json = nlohmann::json;
using ::testing::Contains;
using ::testing::HasSubstr;

// A reply with one "android" server set; tests change what they look at.
Json ReplyWith(Json serverSet, Json packageUpdates = Json::array()) {
  // The default entry is complete enough to be applied as it is, so `ReplyWith({})` is a valid
  // reply without port, postfix or `ExtraData`.
  Json android = {{"Platform", "android"},
                  {"GameVersion", "1.5:1.10:1.10:345"},
                  {"GameServer", "game.example.test"},
                  {"Resource", "cdn.example.test"},
                  {"Status", 0}};
  // A name already in the entry is replaced and a new one is added, so a test can break one field
  // and keep the rest valid.
  for (auto& [name, value] : serverSet.items()) android[name] = value;
  return {{"ServerInfo", {{"ServerList", Json::array({android})}, {"PackageUpdate", packageUpdates}}}};
}

// Going through text and `CreateFromJSON` means the tests cover the reading of the records as well
// as their use.
AppliedGateReply Apply(const Json& reply) {
  return ApplyGateReply(GateInfo::CreateFromJSON(reply.dump()));
}

class GateReplyTest : public testing::LaunchTest {};

TEST_F(GateReplyTest, TheAndroidServerSetFillsTheAddressState) {
  // Status 4 does not stop the reply from being applied; maintenance is judged later, in
  // `DecideAfterGateReply`.
  const AppliedGateReply applied = Apply(ReplyWith({{"GameServer", "game.example.test:81"},
                                                    {"Resource", "cdn.example.test:res"},
                                                    {"Status", 4},
                                                    {"SpecialSwitch", "sw"},
                                                    {"MaintainDesc", "维护中"},
                                                    {"ExtraData", R"({"WhiteList":"a,device-0042,b"})"}}));
  EXPECT_FALSE(applied.forceOpenProxy);
  // 1.5 becomes 1 × 10000 + 5 = 10005 and 1.10 becomes 10010, so the minor part counts as a number
  // and not as a decimal fraction.
  EXPECT_EQ(Global::MinServerVersion, 10005);
  EXPECT_EQ(Global::MaxServerVersion, 10010);
  EXPECT_EQ(Global::CheckServerVersion, 10010);
  EXPECT_EQ(Global::SvnVersion, 345);
  EXPECT_EQ(Global::GameHost, "game.example.test");
  EXPECT_EQ(Global::GamePort, 81);
  EXPECT_EQ(Global::ResourceHost, "cdn.example.test");
  EXPECT_EQ(Global::ResourcePostfix, "res");
  EXPECT_EQ(Global::ServerStatus, 4);
  EXPECT_EQ(Global::SpecialSwitch, "sw");
  EXPECT_EQ(Global::MaintainDesc, "维护中");
  EXPECT_EQ(Global::BD, "a,device-0042,b");
  // `ExtraData` is also kept as the raw text, next to the white list read out of it.
  EXPECT_EQ(Global::ExtraData, R"({"WhiteList":"a,device-0042,b"})");
  const auto lines = LogLines();
  EXPECT_THAT(lines, Contains("platform: android"));
  EXPECT_THAT(lines, Contains("version: 1.5:1.10:1.10:345"));
  EXPECT_THAT(lines, Contains("final game server: game.example.test:81"));
  EXPECT_THAT(lines, Contains("final resources server: cdn.example.test:res"));
}

TEST_F(GateReplyTest, HostsWithoutAColonHaveNoPortAndNoPostfix) {
  // Values left over from an earlier reply. Without them the test could not tell a field that is
  // reset from one that is never written.
  Global::GamePort = 99, Global::ResourcePostfix = "old", Global::BD = "old";
  Apply(ReplyWith({}));
  EXPECT_EQ(Global::GamePort, -1);
  EXPECT_EQ(Global::ResourcePostfix, "");
  EXPECT_EQ(Global::BD, "");
}

TEST_F(GateReplyTest, OnlyTheFirstAndroidEntryCountsAndEveryEntryLookedAtIsLogged) {
  Json reply = ReplyWith({{"GameServer", "first.example.test"}});
  // The ios entry goes in front and has no `GameVersion`. That is no error, because only the entry
  // of this platform is handed to `ReadServerSet`.
  reply["ServerInfo"]["ServerList"].insert(reply["ServerInfo"]["ServerList"].begin(),
                                           Json{{"Platform", "ios"}, {"GameServer", "ios.example.test"}});
  reply["ServerInfo"]["ServerList"].push_back(
      Json{{"Platform", "android"}, {"GameVersion", "1.0:1.0:1.0:1"}, {"GameServer", "second.example.test"}});
  Apply(reply);
  EXPECT_EQ(Global::GameHost, "first.example.test");
  const auto lines = LogLines();
  EXPECT_THAT(lines, Contains("game server: ios.example.test"));
  // The loop stops at the first match, so the second android entry is neither applied nor logged.
  EXPECT_THAT(lines, ::testing::Not(Contains("game server: second.example.test")));
}

TEST_F(GateReplyTest, OpenProxyInItsTextFormSendsTheResourceServerThroughTheProxy) {
  // The text is compared with "1", so the number 1 and the string "1" switch the proxy on while
  // "true" does not. The empty `extra` skips the JSON parsing altogether.
  const struct {
    const char* extra;
    const char* resource;
    bool proxy;
  } cases[] = {
      {R"({"OpenProxy":1})", "cdn.example.test", true},
      {R"({"OpenProxy":"1"})", "cdn.example.test", true},
      {R"({"OpenProxy":0})", "cdn.example.test", false},
      {R"({"OpenProxy":"true"})", "cdn.example.test", false},
      {R"({})", "cdn.example.test", false},
      {"", "cdn.example.test", false},
      {R"({"OpenProxy":1})", "10.0.0.9", false},  // an IP resource host is never proxied
  };
  for (const auto& proxyCase : cases) {
    // Puts `Global` back after each case. Otherwise the `DomainProxy` source set by the first case
    // would still be there when a later one expects `Unknown`.
    GlobalStateScope scope;
    const AppliedGateReply applied =
        Apply(ReplyWith({{"ExtraData", proxyCase.extra}, {"Resource", proxyCase.resource}}));
    EXPECT_EQ(applied.forceOpenProxy, proxyCase.proxy) << proxyCase.extra << " " << proxyCase.resource;
    EXPECT_EQ(Global::ResourceAddressSource,
              proxyCase.proxy ? NetworkAddressSource::DomainProxy : NetworkAddressSource::Unknown);
    // For the proxy the address is the host name itself; no IP address is looked up first.
    if (proxyCase.proxy) EXPECT_EQ(Global::ResourceAddress, proxyCase.resource);
  }
}

TEST_F(GateReplyTest, AnAppNewerThanTheLiveServersUsesTheCheckServersThroughTheProxy) {
  // The app is at 10010 and the maximum, 1.5, is 10005, so the check servers are used.
  AppConfig::MajorVersion = 1, AppConfig::MinorVersion = 10;
  const AppliedGateReply applied =
      Apply(ReplyWith({{"GameVersion", "1.0:1.5:1.5:7"},
                       {"ExtraData", R"({"CheckServer":"check.example.test:90","CheckCDN":"checkcdn.example.test:c",
                                         "OpenProxy":"0"})"}}));
  // The proxy is on although `OpenProxy` is "0", because the check-server branch does not read it.
  EXPECT_TRUE(applied.forceOpenProxy);
  EXPECT_EQ(Global::GameHost, "check.example.test");
  EXPECT_EQ(Global::GamePort, 90);
  EXPECT_EQ(Global::ResourceHost, "checkcdn.example.test");
  EXPECT_EQ(Global::ResourcePostfix, "c");
  EXPECT_EQ(Global::ResourceAddressSource, NetworkAddressSource::DomainProxy);
  EXPECT_THAT(LogLines(), Contains("Use check server data"));
}

TEST_F(GateReplyTest, ThisChannelsPackageUpdateEntryIsTakenAndOthersLeaveTheFieldsAlone) {
  AppConfig::ChannelID = 5;
  Global::PackageUpdateLink = "kept";
  // The only entry is for channel 6 and this app is channel 5, so nothing matches and no package
  // field is written.
  Apply(ReplyWith({}, Json::array({Json{{"ChannelID", 6}, {"UpdateLink", "six"}}})));
  EXPECT_EQ(Global::PackageUpdateLink, "kept");
  EXPECT_TRUE(Global::EnablePackageUpdateHint);

  // Two entries carry channel 5; the link expected below shows that the first one wins.
  Apply(ReplyWith({}, Json::array({Json{{"ChannelID", 5},
                                        {"UpdateLink", "https://pkg.example.test/"},
                                        {"update_remark", "有新版本"},
                                        {"ButtonDesc", "去下载"},
                                        {"hintSwitch", 0}},
                                   Json{{"ChannelID", 5}, {"UpdateLink", "second"}}})));
  EXPECT_EQ(Global::PackageUpdateLink, "https://pkg.example.test/");
  EXPECT_EQ(Global::PackageUpdateHint, "有新版本");
  EXPECT_EQ(Global::PackageButtonDesc, "去下载");
  // `hintSwitch` 0 turns the offer off; any other number would turn it on.
  EXPECT_FALSE(Global::EnablePackageUpdateHint);
  EXPECT_THAT(LogLines(), Contains("hint switch: 0"));
}

TEST_F(GateReplyTest, AMalformedServerSetChangesNothingAndSaysWhatIsWrong) {
  // Each row breaks one thing and names a fragment of the message, enough to show which check
  // refused the reply.
  const struct {
    Json reply;
    const char* error;
  } cases[] = {
      {Json::object(), "gate reply has no ServerInfo"},
      {Json{{"ServerInfo", {{"ServerList", Json::array({Json{{"Platform", "ios"}}})}}}},
       "no server set for the platform \"android\""},
      {ReplyWith({{"GameVersion", "1.5:1.10:1.10"}}), "has fewer than four fields"},
      {ReplyWith({{"GameVersion", "1.x:1.10:1.10:3"}}),
       "in GameVersion \"1.x:1.10:1.10:3\": version \"1.x\": \"x\" is not a decimal integer"},
      {ReplyWith({{"GameVersion", "1.5:1.10:1.10:r3"}}), "resource version \"r3\" is not a decimal integer"},
      // It wrapped round to a negative minimum, so the forced update was skipped.
      {ReplyWith({{"GameVersion", "214749.0:214749.0:1.10:1"}}),
       "in GameVersion \"214749.0:214749.0:1.10:1\": version \"214749.0\" is too large for a big version"},
      {ReplyWith({{"GameServer", "game.example.test:port"}}), "game server port \"port\""},
      {ReplyWith({{"ExtraData", "[1]"}}), "ExtraData is not a JSON object"},
      {ReplyWith({{"ExtraData", "{not json"}}), "ExtraData is not JSON"},
      {ReplyWith({{"ExtraData", R"({"OpenProxy": 1E400})"}}), "ExtraData is not JSON (a number out of range)"},
  };
  for (const auto& badCase : cases) {
    // Marker values, set anew for each row so that an earlier row cannot hide a change.
    Global::GameHost = "before.example.test";
    Global::PackageUpdateLink = "before";
    Json reply = badCase.reply;
    // Indexing a reply without `ServerInfo` would create that member, and the first row would no
    // longer test its absence.
    if (reply.contains("ServerInfo")) {
      reply["ServerInfo"]["PackageUpdate"] = Json::array({Json{{"ChannelID", 5}, {"UpdateLink", "after"}}});
    }
    try {
      Apply(reply);
      // Reached only if nothing was thrown. An exception of another type is not caught here and
      // fails the test as well.
      ADD_FAILURE() << reply.dump() << " was applied";
    } catch (const GateReplyError& error) {
      EXPECT_THAT(error.what(), HasSubstr(badCase.error)) << reply.dump();
    }
    // Both the address fields and the package fields must be untouched, whichever check refused
    // the reply.
    EXPECT_EQ(Global::GameHost, "before.example.test") << reply.dump();
    EXPECT_EQ(Global::PackageUpdateLink, "before") << reply.dump();
  }
}

// The decision after a reply, case by case: maintenance comes first, then a
// version too old, and an offer only between the oldest and the newest.
TEST(GateDecisionTest, MaintenanceThenForcedThenOptionalUpdateElseTheRunGoesOn) {
  // The standing is filled by position: status, white-listed, current, minimum and maximum
  // version, offer switch. Adding or reordering members of `GateStanding` means going through
  // every row. The versions are plain small numbers because they are only compared with each
  // other; 99 and 100, and 119 and 120, sit on either side of the two limits.
  const struct {
    const char* name;
    GateStanding standing;
    GateDecision expected;
  } cases[] = {
      {"maintenance", {4, false, 110, 100, 120, true}, GateDecision::Maintenance},
      {"maintenance before a version too old", {4, false, 90, 100, 120, true}, GateDecision::Maintenance},
      {"a white-listed device passes maintenance", {4, true, 120, 100, 120, true}, GateDecision::GoOn},
      {"and is still asked to update", {4, true, 90, 100, 120, true}, GateDecision::ForcedUpdate},
      {"another status is no maintenance", {3, false, 120, 100, 120, true}, GateDecision::GoOn},
      {"older than the oldest allowed", {0, false, 99, 100, 120, true}, GateDecision::ForcedUpdate},
      {"forced even with the offer switched off", {0, false, 99, 100, 120, false}, GateDecision::ForcedUpdate},
      {"the oldest allowed is offered the newer", {0, false, 100, 100, 120, true}, GateDecision::OptionalUpdate},
      {"below the newest", {0, false, 119, 100, 120, true}, GateDecision::OptionalUpdate},
      {"the offer switched off", {0, false, 119, 100, 120, false}, GateDecision::GoOn},
      {"the newest", {0, false, 120, 100, 120, true}, GateDecision::GoOn},
      {"newer than the servers", {0, false, 130, 100, 120, true}, GateDecision::GoOn},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(DecideAfterGateReply(test.standing), test.expected) << test.name;
  }
}

}  // namespace
}  // namespace Kestrel
