#include "shell/core/startup_command.h"

#include <any>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime.h"
#include "shell/core/app_view.h"
#include "shell/core/core_test_support.h"
#include "shell/core/main_component.h"
#include "shell/core/manager_name.h"
#include "shell/core/manager_roster.h"
#include "shell/core/noti_const.h"
#include "shell/core/socket_command.h"
#include "shell/core/sound_manager.h"
#include "shell/core/thread_manager.h"
#include "shell/core/timer_manager.h"

namespace {

using Kestrel::ManagerName;
using Kestrel::ManagerRoster;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::SizeIs;

// One creation step of a recording manager: its name and the managers that
// were registered when it ran.
struct Creation {
  std::string name;
  std::vector<std::string> registeredBefore;
};
std::vector<Creation> creations;

// A test double for slot `Index`; each slot gets its own kind so the facade's
// kind checks see ten different kinds, as with the real managers.
template <int Index>
class RecordingManager : public Manager {
 public:
  void OnCreate() override {
    creations.push_back({std::string(ManagerRoster::Slots().at(Index).name), AppFacade::Instance()->ManagerNames()});
  }
};

template <int... Index>
void BindRecordersTo(std::integer_sequence<int, Index...> /*indexes*/) {
  (ManagerRoster::Bind<RecordingManager<Index>>(ManagerRoster::Slots().at(Index).name), ...);
}

std::vector<std::string> SlotNames() {
  std::vector<std::string> names;
  for (const auto& slot : ManagerRoster::Slots()) names.emplace_back(slot.name);
  return names;
}

class StartUpTest : public Kestrel::testing::CoreTest {
 protected:
  StartUpTest() : driver(runtime) { creations.clear(); }

  // The game scene as the launch page leaves it: an inactive "GameManager"
  // carrying Main, then activated.
  engine::ObjectRef BuildAndActivateGameManager() {
    auto gameManager = runtime.CreateObject(std::string(ManagerName::Game));
    gameManager->SetActive(false);
    gameManager->AddComponent<Kestrel::Main>();
    gameManager->SetActive(true);
    return gameManager;
  }

  engine::Runtime runtime;
  engine::ManualDriver driver;
};

TEST_F(StartUpTest, MainRegistersDispatchAndTheTenManagersInOrder) {
  BindRecordersTo(std::make_integer_sequence<int, 10>{});
  const auto gameManager = BuildAndActivateGameManager();
  EXPECT_FALSE(Controller::Instance()->HasCommand(NotiConst::DISPATCH_MESSAGE)) << "nothing before Main first runs";

  driver.Step(1.0 / 60);

  const auto facade = AppFacade::Instance();
  EXPECT_TRUE(facade->HasCommand(NotiConst::DISPATCH_MESSAGE));
  EXPECT_FALSE(facade->HasCommand(NotiConst::START_UP)) << "StartUp is gone after start-up";
  EXPECT_THAT(facade->ManagerNames(),
              ElementsAre("LuaScriptMgr", "PanelManager", "SoundManager", "TimeManager", "NetworkManager",
                          "ResourceManager", "ThreadManager", "ObjectPoolManager", "HttpManager", "GameManager"));

  // Each creation step ran before the next manager was attached: the i-th
  // saw exactly the i managers before it registered.
  ASSERT_THAT(creations, SizeIs(10));
  const auto names = SlotNames();
  for (std::size_t i = 0; i < creations.size(); ++i) {
    EXPECT_EQ(creations[i].name, names[i]);
    EXPECT_THAT(creations[i].registeredBefore, ElementsAreArray(names.begin(), names.begin() + static_cast<long>(i)));
  }
  EXPECT_EQ(creations.back().name, "GameManager");
  EXPECT_EQ(gameManager->ComponentCount(), 11U) << "Main and the ten managers on the one object";
}

TEST_F(StartUpTest, StartUpSentAgainAfterStartUpDoesNothing) {
  BindRecordersTo(std::make_integer_sequence<int, 10>{});
  const auto gameManager = BuildAndActivateGameManager();
  driver.Step(1.0 / 60);
  ASSERT_THAT(creations, SizeIs(10));

  AppFacade::Instance()->SendMessageCommand(NotiConst::START_UP);
  driver.Step(1.0 / 60);
  EXPECT_THAT(creations, SizeIs(10));
  EXPECT_EQ(gameManager->ComponentCount(), 11U);
}

TEST_F(StartUpTest, UnboundSlotsGetPlaceholdersAndCoreBindsItsOwnThree) {
  const Kestrel::testing::LogRecorder recorder;
  BuildAndActivateGameManager();
  driver.Step(1.0 / 60);

  const auto facade = AppFacade::Instance();
  EXPECT_NE(facade->GetManager<Kestrel::SoundManager>(ManagerName::Sound), nullptr);
  EXPECT_NE(facade->GetManager<Kestrel::TimerManager>(ManagerName::Timer), nullptr);
  EXPECT_NE(facade->GetManager<Kestrel::ThreadManager>(ManagerName::Thread), nullptr);
  EXPECT_NE(facade->GetManager<Manager>(ManagerName::Lua), nullptr);
  EXPECT_THAT(facade->ManagerNames(), SizeIs(10));

  const auto warnings = recorder.Messages(engine::LogType::Warning);
  ASSERT_THAT(warnings, SizeIs(7));
  EXPECT_EQ(warnings.front(), "no LuaManager is bound for manager \"LuaScriptMgr\"; a placeholder Manager stands in");
  EXPECT_THAT(warnings.back(), HasSubstr("GameManager"));
}

TEST_F(StartUpTest, DebugOverlayGoesOnGlobalGeneratorWhenThatObjectExists) {
  const auto generator = runtime.CreateObject("GlobalGenerator");
  BuildAndActivateGameManager();
  driver.Step(1.0 / 60);
  const auto overlay = generator->GetComponent<AppView>();
  ASSERT_TRUE(overlay);
  AppFacade::Instance()->SendMessageCommand(NotiConst::UPDATE_MESSAGE, std::string("checking resources"));
  EXPECT_EQ(overlay->LastText(), "checking resources");
}

TEST_F(StartUpTest, BindingAnUnknownNameIsRefused) {
  EXPECT_THROW(ManagerRoster::Bind<Kestrel::SoundManager>("AudioManager"), std::invalid_argument);
  EXPECT_FALSE(ManagerRoster::IsBound("AudioManager"));
}

class ScriptRecorder : public Kestrel::ScriptBridge {
 public:
  std::optional<std::vector<std::any>> CallMethod(std::string_view module, std::string_view func,
                                                  const Kestrel::ScriptArgs& args) override {
    calls.push_back(std::string(module) + "." + std::string(func));
    lastArgs = args;
    return std::vector<std::any>{};
  }
  std::vector<std::string> calls;
  Kestrel::ScriptArgs lastArgs;
};

TEST_F(StartUpTest, DispatchMessageWithoutBodyDoesNotCallTheScript) {
  ScriptRecorder scripts;
  Kestrel::Util::SetScriptBridge(&scripts);
  BuildAndActivateGameManager();
  driver.Step(1.0 / 60);
  AppFacade::Instance()->SendMessageCommand(NotiConst::DISPATCH_MESSAGE);
  EXPECT_TRUE(scripts.calls.empty());
}

TEST_F(StartUpTest, DispatchMessageHandsCodeAndBufferToNetworkOnSocket) {
  ScriptRecorder scripts;
  Kestrel::Util::SetScriptBridge(&scripts);
  BuildAndActivateGameManager();
  driver.Step(1.0 / 60);
  const auto buffer = std::make_shared<std::vector<unsigned char>>(std::vector<unsigned char>{1, 2, 3});
  AppFacade::Instance()->SendMessageCommand(NotiConst::DISPATCH_MESSAGE, SocketMessageBody{104, buffer});
  EXPECT_THAT(scripts.calls, ElementsAre("Network.OnSocket"));
  ASSERT_EQ(scripts.lastArgs.size(), 2U);
  EXPECT_EQ(std::any_cast<std::int32_t>(scripts.lastArgs[0]), 104);
  EXPECT_EQ(std::any_cast<std::shared_ptr<std::vector<unsigned char>>>(scripts.lastArgs[1]), buffer)
      << "the buffer arrives as the socket manager put it in, not wrapped again";
}

TEST_F(StartUpTest, DispatchMessageWithAForeignBodySaysWhatItGot) {
  BuildAndActivateGameManager();
  driver.Step(1.0 / 60);
  try {
    AppFacade::Instance()->SendMessageCommand(NotiConst::DISPATCH_MESSAGE, 7);
    ADD_FAILURE() << "expected an error";
  } catch (const std::invalid_argument& error) {
    EXPECT_THAT(error.what(), HasSubstr("DispatchMessage needs a body of (event code, byte buffer), got int"));
  }
}

// Stands in the game manager's slot and notes what it still finds while the
// "GameManager" object goes down.
class ShutdownProbe : public Manager {
 public:
  void OnDestroy() override {
    dispatchRegisteredAtDestroy = Controller::Instance()->HasCommand(NotiConst::DISPATCH_MESSAGE);
    facadeAtDestroy = AppFacade::Instance();
  }
  static inline bool dispatchRegisteredAtDestroy = false;
  static inline std::shared_ptr<AppFacade> facadeAtDestroy;
};

TEST_F(StartUpTest, DestroyingGameManagerClearsFacadeAndControllerAfterItsComponentsWentDown) {
  ManagerRoster::Bind<ShutdownProbe>(ManagerName::Game);
  for (const bool deferred : {false, true}) {
    SCOPED_TRACE(deferred ? "destroyed at the end of the frame" : "destroyed at once");
    const auto gameManager = BuildAndActivateGameManager();
    driver.Step(1.0 / 60);
    const auto startedFacade = AppFacade::Instance();
    const auto startedController = Controller::Instance();
    ASSERT_TRUE(startedController->HasCommand(NotiConst::DISPATCH_MESSAGE));

    if (deferred) {
      runtime.Destroy(gameManager);
      driver.Step(1.0 / 60);
    } else {
      runtime.DestroyNow(gameManager);
    }
    EXPECT_TRUE(ShutdownProbe::dispatchRegisteredAtDestroy) << "the managers go down before the controller is cleared";
    EXPECT_EQ(std::exchange(ShutdownProbe::facadeAtDestroy, nullptr), startedFacade);
    EXPECT_NE(Controller::Instance(), startedController);
    EXPECT_FALSE(Controller::Instance()->HasCommand(NotiConst::DISPATCH_MESSAGE)) << "every registration is dropped";
    EXPECT_NE(AppFacade::Instance(), startedFacade);
    EXPECT_THAT(AppFacade::Instance()->ManagerNames(), SizeIs(0));
  }
}

TEST_F(StartUpTest, MainRunAgainStartsFromAFreshFacade) {
  BindRecordersTo(std::make_integer_sequence<int, 10>{});
  BuildAndActivateGameManager();
  driver.Step(1.0 / 60);
  const auto first = AppFacade::Instance();

  // A restart: the old object goes, a new scene builds a new one.
  runtime.DestroyNow(runtime.Find(ManagerName::Game));
  creations.clear();
  BuildAndActivateGameManager();
  driver.Step(1.0 / 60);
  EXPECT_NE(AppFacade::Instance(), first);
  EXPECT_THAT(creations, SizeIs(10));
  EXPECT_THAT(AppFacade::Instance()->ManagerNames(), SizeIs(10));
}

}  // namespace
