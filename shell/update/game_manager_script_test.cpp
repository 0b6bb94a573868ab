#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <span>

#include "engine/lua/object_handles.h"
#include "shell/core/configuration.h"
#include "shell/crypto/cipher_formats.h"
#include "shell/net/socket/network_manager.h"
#include "shell/script/lua_manager.h"
#include "shell/script/script_binder.h"
#include "shell/script/script_calls.h"
#include "shell/script/script_host_state_scope.h"
#include "shell/update/game_manager_bindings.h"
#include "shell/update/update_test_support.h"

namespace Kestrel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using State = GameManager::ResourceState;
using testing::Tree;

std::string Encrypted(const std::string& source) {
  return Crypto::EncryptScript(std::span(reinterpret_cast<const std::uint8_t*>(source.data()), source.size()),
                               Configuration::Active().entryL);
}

// Every entry point the game manager calls writes a line to the log.
const std::string kGameScript = R"(
  local log = Kestrel.Util.Log
  Game = {}
  function Game.OnInitOK(object) log('OnInitOK ' .. object.name) end
  function Game.Update(dt, unscaled) log(string.format('Update %.3f %.3f', dt, unscaled)) end
  function Game.OnApplicationPause(paused) log('OnApplicationPause ' .. tostring(paused)) end
  function Game.OnApplicationQuit() log('OnApplicationQuit') end
  Network = {Unload = function() log('Network.Unload') end}
)";

Tree PackageWith(const std::string& gameScript) {
  return {
      {"lua/BindingStart.lua", Encrypted("")},
      {"lua/Main.lua", Encrypted("function Main() Kestrel.Util.Log('Main') end")},
      {"lua/Logic/Game.lua", Encrypted(gameScript)},
      {"lua/Launcher/Launcher.lua",
       Encrypted("Launcher = {OnInitOK = function(o) Kestrel.Util.Log('Launcher.OnInitOK ' .. o.name) end}")},
  };
}

// The update ends with the script host on the same scene object, as start-up
// leaves it.
class ScriptStartTest : public testing::UpdateTest {
 protected:
  ScriptStartTest() { ScriptBinder::Units().Add("update", &BindUpdateClasses); }

  ScriptHostStateScope scriptHost_;

  void Run(const std::string& gameScript, bool withNetworkManager = false) {
    Package(PackageWith(gameScript));
    cdn_.Serve(PackageWith(gameScript));
    Start([withNetworkManager](Facade& facade) {
      facade.AddManager<LuaManager>(ManagerName::Lua);
      if (withNetworkManager) facade.AddManager<NetworkManager>(ManagerName::Network);
    });
  }
  LuaManager& Lua() { return *AppFacade::Instance()->GetManager<LuaManager>(ManagerName::Lua); }
  // The script lines logged since `from`.
  std::vector<std::string> ScriptLines(std::size_t from = 0) const {
    std::vector<std::string> lines;
    const auto all = InfoLines();
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (i < from) continue;
      const auto& line = all[i];
      if (line.starts_with("On") || line.starts_with("Update") || line.starts_with("Main") ||
          line.starts_with("Network") || line.starts_with("Launcher"))
        lines.push_back(line);
    }
    return lines;
  }
};

TEST_F(ScriptStartTest, TheEndOfTheUpdateTellsTheLaunchPageThenStartsMainAndTheGame) {
  Run(kGameScript);
  ASSERT_TRUE(StepUntilState(State::Initialized));
  EXPECT_EQ(Messages().back(), "ResourceInited");
  EXPECT_THAT(ScriptLines(), ElementsAre("Main", "OnInitOK GameManager"));
  EXPECT_TRUE(Game().ScriptsStarted());
  EXPECT_EQ(Game().ScriptStartFailure(), std::nullopt);
}

TEST_F(ScriptStartTest, FramesPauseAndQuitReachTheScriptsOnlyOnceInitialized) {
  Run(kGameScript);
  // The same functions, defined before the update ends, must not be called.
  ASSERT_TRUE(Lua().State()->DoString(kGameScript, "=early"));
  runtime_->SendPause(true);
  runtime_->SendQuit();
  driver_.Step(0.25);
  EXPECT_THAT(ScriptLines(), IsEmpty());

  ASSERT_TRUE(StepUntilState(State::Initialized));
  runtime_->Clock().SetTimeScale(0.5);
  const std::size_t from = InfoLines().size();
  driver_.Step(0.25);
  runtime_->SendPause(true);
  runtime_->SendPause(false);
  runtime_->SendQuit();
  EXPECT_THAT(ScriptLines(from), ElementsAre("Update 0.125 0.250", "OnApplicationPause true",
                                             "OnApplicationPause false", "OnApplicationQuit"));
}

TEST_F(ScriptStartTest, AGameScriptWithoutOnInitOkStillEndsTheUpdateAndGetsFrames) {
  Run(R"(Game = {Update = function() Kestrel.Util.Log('Update') end})");
  ASSERT_TRUE(StepUntilState(State::Initialized));
  EXPECT_EQ(Messages().back(), "ResourceInited");
  driver_.Step(1.0 / 60);
  EXPECT_THAT(ScriptLines(), Contains("Update"));
  EXPECT_FALSE(Game().ScriptsStarted()) << "no OnInitOK ran";
  EXPECT_EQ(Game().ScriptStartFailure(), std::nullopt);
}

// The state says Initialized whatever the scripts did; whether OnInitOK ran
// to its end, and why the start failed, are told apart.
TEST_F(ScriptStartTest, AFailingScriptStartLeavesOnInitOkUnfinishedAndKeepsTheError) {
  const std::pair<const char*, std::string> cases[] = {
      {"the game script failed", kGameScript + "\nerror('the game script failed')"},
      {"OnInitOK failed", "Game = {OnInitOK = function() error('OnInitOK failed') end}"},
  };
  for (const auto& [failure, script] : cases) {
    SCOPED_TRACE(failure);
    const std::size_t from = InfoLines().size();
    Run(script);
    ASSERT_TRUE(RunToEnd());
    EXPECT_THAT(ScriptLines(from), ElementsAre("Main"));
    bool logged = false;
    for (const auto& entry : log_.Entries()) logged |= entry.message.find(failure) != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_FALSE(Game().ScriptsStarted());
    ASSERT_TRUE(Game().ScriptStartFailure());
    EXPECT_THAT(*Game().ScriptStartFailure(), ::testing::HasSubstr(failure));
    EndRun();
  }
}

TEST_F(ScriptStartTest, TheLauncherStartRunsItsOwnScriptAndChangesNoState) {
  Run(kGameScript);
  ASSERT_TRUE(StepUntilState(State::Initialized));
  const std::size_t from = InfoLines().size();
  Game().OnLaunchResourceInited();
  EXPECT_THAT(ScriptLines(from), ElementsAre("Main", "Launcher.OnInitOK GameManager"));
  EXPECT_EQ(Game().CurrentState(), State::Initialized);
}

TEST_F(ScriptStartTest, ScriptsReachTheUpdateStepsThroughTheBindings) {
  Tree server = PackageWith(kGameScript);
  server["res/extra.bin"] = "extra";
  Package(PackageWith(kGameScript));
  cdn_.Serve(server);
  Start([](Facade& facade) { facade.AddManager<LuaManager>(ManagerName::Lua); });
  ASSERT_TRUE(StepUntilState(State::WaitUpdateQuery));
  ASSERT_TRUE(Lua().State()->DoString(R"(
    Test = {}
    function Test.Accept(manager)
      assert(manager.currentState == Kestrel.ResourceState.WaitUpdateQuery)
      manager:OnUpdateQueryResult()
    end)",
                                      "=accept"));
  const auto accept = ScriptCalls::GetMethod("Test", "Accept");
  ASSERT_TRUE(accept);
  auto called = accept->Call(engine::lua::DynamicComponent{&Game()});
  ASSERT_TRUE(called) << called.error().message;
  EXPECT_NE(Game().CurrentState(), State::WaitUpdateQuery);
  ASSERT_TRUE(StepUntilState(State::Initialized));
  EXPECT_EQ(engine::testing::ReadWholeFile(DataFolder() / "res/extra.bin"), "extra");
}

TEST_F(ScriptStartTest, DestroyingTheManagerUnloadsTheNetworkClosesTheStateAndClearsTheSingletons) {
  for (const bool withNetworkManager : {false, true}) {
    SCOPED_TRACE(withNetworkManager);
    Run(kGameScript, withNetworkManager);
    ASSERT_TRUE(StepUntilState(State::Initialized));
    const auto facadeBefore = AppFacade::Instance();
    const auto controllerBefore = Controller::Instance();
    LuaManager& lua = Lua();
    const std::size_t from = InfoLines().size();
    managerObject_->GetComponent<GameManager>()->Destroy();
    driver_.Step(1.0 / 60);
    EXPECT_EQ(lua.State(), nullptr) << "the script state is closed";
    EXPECT_NE(AppFacade::Instance(), facadeBefore);
    EXPECT_NE(Controller::Instance(), controllerBefore);
    if (withNetworkManager) {
      EXPECT_THAT(ScriptLines(from), Contains("Network.Unload"));
    } else {
      EXPECT_THAT(ScriptLines(from), Not(Contains("Network.Unload")));
    }
    EXPECT_THAT(InfoLines(), Contains("~GameManager was destroyed"));
    EndRun();
  }
}

}  // namespace
}  // namespace Kestrel
