/*
 * Runs Lua snippets against the bound launch state and checks both sides for the same values. Each
 * test has its own script state, in which the fixture publishes `Global`; a failed Lua `assert`
 * comes back as the message `Run` returns, so an empty string means that the whole snippet held.
 */
#include "shell/launch/state/global_bindings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/lua/script_state.h"
#include "shell/launch/state/launch_test_support.h"

namespace Kestrel {
namespace {

class GlobalBindingsTest : public testing::LaunchTest {
 protected:
  // `state` is a member, so it is already built when this body runs.
  GlobalBindingsTest() { BindLaunchStateClasses(state.L()); }

  // Runs `code`; the error message, or "" when it ran.
  std::string Run(const std::string& code) {
    auto result = state.DoString(code, "=test");
    return result ? std::string() : result.error().message;
  }

  engine::lua::ScriptState state;
};

TEST_F(GlobalBindingsTest, ScriptsShareTheOneAddressState) {
  EXPECT_EQ(Run(R"(
    assert(Global.ServerType.Resource == 2 and Global.NetworkAddressSource.DomainProxy == 4)
    assert(Global.HintCode.OutOfDiskSpace == 16)
    Global.GatePort = 8443
    Global.SetServerAddress(Global.ServerType.Gate, "10.0.0.1", Global.NetworkAddressSource.Cache)
    assert(Global.GateUrlOf("gate.example.test") == "https://gate.example.test:8443/")
    assert(Global.GetBigVersion("1.10") == 10010 and Global.GetBigVersion(2, 0) == 20000)
    assert(Global.PeekNextAddressSource(Global.NetworkAddressSource.Unknown, "10.1.2.3") == 0)
    assert(Global.currentPlatform == "android" and Global.httpPrefix == "https://")
    assert(Global.deviceIdentifier == "device-0042")
    assert(Global.GetProxyOfHost(Global.ServerType.Gate) == nil)
  )"),
            "");
  EXPECT_EQ(Global::GatePort, 8443);
  EXPECT_EQ(Global::GateAddress, "10.0.0.1");
  EXPECT_EQ(Global::GateAddressSource, NetworkAddressSource::Cache);
  // The other direction: a value written in C++ after binding is seen by the script, so the field
  // is not a copy.
  Global::ServerStatus = 4;
  EXPECT_EQ(Run("assert(Global.ServerStatus == 4)"), "");
}

TEST_F(GlobalBindingsTest, TheHintTableIsALiveViewAndCanBeReplaced) {
  EXPECT_EQ(Run(R"(
    local hints = Global.HintMessageCN_Hans
    assert(hints.Count == 18 and hints[2] == "网关")
    hints[2] = "gate"
    assert(Global.GetHintMessage(Global.HintCode.Gate) == "gate")
  )"),
            "");
  EXPECT_EQ(Global::HintMessageCN_Hans[2], "gate");
  // The valid entries are 0 to 17, so 18 is the first one outside.
  EXPECT_THAT(Run("return Global.HintMessageCN_Hans[18]"), ::testing::HasSubstr("outside the table of 18 texts"));
  EXPECT_THAT(Run("Global.HintMessageCN_Hans = {1, {}}"), ::testing::HasSubstr("a list of texts"));
  EXPECT_EQ(Run(R"(Global.HintMessageCN_Hans = {"", "no network"})"), "");
  EXPECT_EQ(Global::HintMessageCN_Hans, (std::vector<std::string>{"", "no network"}));
  // Code 5 was valid among 18 texts but lies outside the two left by the replacement.
  EXPECT_THAT(Run("Global.GetHintMessage(5)"), ::testing::HasSubstr("outside the hint table"));
}

}  // namespace
}  // namespace Kestrel
