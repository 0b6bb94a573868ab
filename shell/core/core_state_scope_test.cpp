#include "shell/core/core_state_scope.h"

#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/runtime/log.h"
#include "engine/runtime/runtime.h"
#include "shell/core/app_config.h"
#include "shell/core/app_const.h"
#include "shell/core/base.h"
#include "shell/core/configuration.h"
#include "shell/core/controller.h"
#include "shell/core/facade.h"
#include "shell/core/manager_name.h"
#include "shell/core/manager_roster.h"
#include "shell/core/util.h"

namespace Kestrel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class SilentBridge : public ScriptBridge {
 public:
  std::optional<std::vector<std::any>> CallMethod(std::string_view, std::string_view, const ScriptArgs&) override {
    return std::nullopt;
  }
};

// Changes every kind of state the scope covers, so that a member the scope
// forgets shows up as a leftover.
void ChangeEverything(std::string_view tag, ScriptBridge& bridge) {
  AppConst::DebugMode = true;
  AppConst::UpdateMode = false;
  AppConst::EnableLog = true;
  AppConst::FILE_LIST_NAME = std::string(tag) + ".txt";
  AppConst::SocketPort = 4000;
  AppConfig::ChannelID = 77;
  AppConfig::ServerName = std::string(tag);
  Configuration::Active().gateHost = std::string(tag) + ".test";
  ManagerRoster::Bind<Manager>(ManagerName::Lua);
  Controller::Instance()->RegisterCommand(std::string(tag), CommandKind::Of<ControllerCommand>());
  AppFacade::Instance()->AddManager<Manager>(tag);
  Util::SetScriptBridge(&bridge);
}

void ExpectProcessStart() {
  EXPECT_FALSE(AppConst::DebugMode);
  EXPECT_TRUE(AppConst::UpdateMode);
  EXPECT_FALSE(AppConst::EnableLog);
  EXPECT_EQ(AppConst::FILE_LIST_NAME, "files.txt");
  EXPECT_EQ(AppConst::SocketPort, 0);
  EXPECT_EQ(AppConfig::ChannelID, 5);
  EXPECT_EQ(AppConfig::ServerName, "正式服");
  EXPECT_EQ(Configuration::Active().gateHost, Configuration{}.gateHost);
  EXPECT_FALSE(ManagerRoster::IsBound(ManagerName::Lua));
  EXPECT_TRUE(ManagerRoster::IsBound(ManagerName::Sound));
  EXPECT_FALSE(Controller::Instance()->HasCommand("outer"));
  EXPECT_FALSE(Controller::Instance()->HasCommand("inner"));
  EXPECT_EQ(Util::InstalledScriptBridge(), nullptr);
  EXPECT_THAT(AppFacade::Instance()->ManagerNames(), IsEmpty());
}

TEST(CoreStateScope, StartsFromTheProcessStartAndPutsBackWhatWasThere) {
  const engine::LogStateScope logState;
  const CoreStateScope outer;
  engine::Runtime runtime;
  const auto gameManager = runtime.CreateObject(std::string(ManagerName::Game));
  SilentBridge outerBridge, innerBridge;
  ChangeEverything("outer", outerBridge);
  const auto outerController = Controller::Instance();
  const auto outerFacade = AppFacade::Instance();
  ASSERT_TRUE(outerFacade->AppGameManager());
  {
    const CoreStateScope inner;
    ExpectProcessStart();
    ChangeEverything("inner", innerBridge);
    EXPECT_NE(Controller::Instance(), outerController);
    EXPECT_NE(AppFacade::Instance(), outerFacade);
  }
  EXPECT_TRUE(AppConst::DebugMode);
  EXPECT_FALSE(AppConst::UpdateMode);
  EXPECT_EQ(AppConst::FILE_LIST_NAME, "outer.txt");
  EXPECT_EQ(AppConfig::ServerName, "outer");
  EXPECT_EQ(Configuration::Active().gateHost, "outer.test");
  EXPECT_TRUE(ManagerRoster::IsBound(ManagerName::Lua));
  EXPECT_EQ(Controller::Instance(), outerController);
  EXPECT_TRUE(Controller::Instance()->HasCommand("outer"));
  EXPECT_FALSE(Controller::Instance()->HasCommand("inner"));
  EXPECT_EQ(AppFacade::Instance(), outerFacade);
  EXPECT_THAT(outerFacade->ManagerNames(), ElementsAre("outer"));
  EXPECT_EQ(Util::InstalledScriptBridge(), &outerBridge);
}

}  // namespace
}  // namespace Kestrel
