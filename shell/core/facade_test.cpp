#include "shell/core/facade.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime.h"
#include "shell/core/base.h"
#include "shell/core/core_test_support.h"
#include "shell/core/manager_name.h"
#include "shell/core/sound_manager.h"
#include "shell/core/timer_manager.h"

namespace {

using Kestrel::ManagerName;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class CountingManager : public Manager {
 public:
  void OnCreate() override { ++creations; }
  static inline int creations = 0;
};

class FacadeTest : public Kestrel::testing::CoreTest {
 protected:
  FacadeTest() {
    CountingManager::creations = 0;
    gameManager = runtime.CreateObject(std::string(ManagerName::Game));
    facade = AppFacade::Instance();
  }

  engine::Runtime runtime;
  engine::ObjectRef gameManager;
  std::shared_ptr<AppFacade> facade;
};

TEST_F(FacadeTest, KindTakingAddManagerTwiceAttachesOneComponent) {
  auto* first = facade->AddManager<CountingManager>("Counting");
  auto* second = facade->AddManager<CountingManager>("Counting");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(CountingManager::creations, 1);
  EXPECT_EQ(gameManager->GetComponents<CountingManager>().size(), 1U);
  EXPECT_EQ(facade->GetManager<CountingManager>("Counting"), first);
}

TEST_F(FacadeTest, GetManagerOfAnUnregisteredNameGivesNone) {
  EXPECT_EQ(facade->GetManager<Kestrel::SoundManager>(ManagerName::Sound), nullptr);
}

TEST_F(FacadeTest, AskingForAnotherKindRaisesATypeErrorNamingBoth) {
  facade->AddManager<Kestrel::SoundManager>(ManagerName::Sound);
  for (const auto& ask :
       {std::function<void()>([&] { facade->GetManager<Kestrel::TimerManager>(ManagerName::Sound); }),
        std::function<void()>([&] { facade->AddManager<Kestrel::TimerManager>(ManagerName::Sound); })}) {
    try {
      ask();
      ADD_FAILURE() << "expected a ManagerTypeError";
    } catch (const ManagerTypeError& error) {
      EXPECT_THAT(error.what(), HasSubstr("\"SoundManager\""));
      EXPECT_THAT(error.what(), HasSubstr("Kestrel::SoundManager"));
      EXPECT_THAT(error.what(), HasSubstr("Kestrel::TimerManager"));
    }
  }
  EXPECT_EQ(gameManager->GetComponents<Kestrel::TimerManager>().size(), 0U) << "no wrong object is attached";
  EXPECT_NE(facade->GetManager<Manager>(ManagerName::Sound), nullptr) << "a base kind is a fitting kind";
}

TEST_F(FacadeTest, AddManagerWithAnObjectKeepsTheFirstOne) {
  auto firstRef = gameManager->AddComponent<CountingManager>();
  auto secondRef = gameManager->AddComponent<CountingManager>();
  facade->AddManager("Counting", firstRef);
  facade->AddManager("Counting", secondRef);
  EXPECT_EQ(facade->GetManager<CountingManager>("Counting"), firstRef.Get());
}

TEST_F(FacadeTest, RemoveManagerDestroysTheComponentAndForgetsTheName) {
  auto* manager = facade->AddManager<CountingManager>("Counting");
  const auto handle = manager->Self();
  facade->RemoveManager("Counting");
  EXPECT_EQ(facade->GetManager<CountingManager>("Counting"), nullptr);
  engine::ManualDriver(runtime).Step(1.0 / 60);
  EXPECT_FALSE(handle) << "destroyed at the end of the frame";
  facade->RemoveManager("Counting");  // an unknown name is no error
}

TEST_F(FacadeTest, DestroyedManagerReadsAsGoneAndIsReplacedOnNextAdd) {
  auto* manager = facade->AddManager<CountingManager>("Counting");
  runtime.DestroyNow(gameManager);
  EXPECT_EQ(facade->GetManager<CountingManager>("Counting"), nullptr);
  EXPECT_FALSE(facade->AppGameManager());
  (void)manager;

  const auto replacement = runtime.CreateObject(std::string(ManagerName::Game));
  EXPECT_TRUE(facade->AppGameManager() == replacement) << "looked up again while the cached object is gone";
  auto* fresh = facade->AddManager<CountingManager>("Counting");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(CountingManager::creations, 2);
}

TEST_F(FacadeTest, AddingWithoutAGameManagerObjectSaysWhatIsMissing) {
  runtime.DestroyNow(gameManager);
  try {
    facade->AddManager<CountingManager>("Counting");
    ADD_FAILURE() << "expected an error";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), HasSubstr("no active scene object named \"GameManager\""));
  }
}

TEST_F(FacadeTest, NewFacadeEmptiesTheRegistryButKeepsTheController) {
  facade->AddManager<CountingManager>("Counting");
  facade->RegisterCommand("Kept", CommandKind::Of<ControllerCommand>());
  AppFacade::ClearInstance();
  const auto next = AppFacade::Instance();
  EXPECT_EQ(next->GetManager<CountingManager>("Counting"), nullptr);
  EXPECT_TRUE(next->HasCommand("Kept"));
  EXPECT_TRUE(next->HasCommand("StartUp"));
}

TEST_F(FacadeTest, ManagerNamesKeepRegistrationOrder) {
  facade->AddManager<Kestrel::TimerManager>(ManagerName::Timer);
  facade->AddManager<Kestrel::SoundManager>(ManagerName::Sound);
  EXPECT_THAT(facade->ManagerNames(), ElementsAre("TimeManager", "SoundManager"));
}

TEST_F(FacadeTest, MultiCommandHelpersRegisterAndRemoveEachName) {
  facade->RegisterMultiCommand(CommandKind::Of<ControllerCommand>(), {"A", "B"});
  EXPECT_TRUE(facade->HasCommand("A"));
  EXPECT_TRUE(facade->HasCommand("B"));
  facade->RemoveMultiCommand({"A", "B"});
  EXPECT_FALSE(facade->HasCommand("A"));
  EXPECT_FALSE(facade->HasCommand("B"));
}

class ProbeView : public View {
 public:
  void OnMessage(Kestrel::IMessage& message) override {
    received.push_back(message.Name());
    if (auto* callback = Kestrel::CallbackOf(message)) callback->Callback()();
  }
  std::vector<std::string> received;
};

TEST_F(FacadeTest, SendWithCallbackReachesViewsAsACallbackMessage) {
  auto view = gameManager->AddComponent<ProbeView>();
  view->RegisterMessage(view.Get(), {"ErrorMessage"});
  int retried = 0;
  facade->SendMessageCommand("ErrorMessage", std::string("no network"), [&] { ++retried; });
  EXPECT_THAT(view->received, ElementsAre("ErrorMessage"));
  EXPECT_EQ(retried, 1);
}

TEST_F(FacadeTest, RegisterMessageWithAnEmptyListDoesNothing) {
  auto view = gameManager->AddComponent<ProbeView>();
  view->RegisterMessage(view.Get(), {});
  EXPECT_FALSE(Controller::Instance()->ViewCommandNames(view.Get()).has_value());
}

TEST_F(FacadeTest, DestroyedViewLeavesTheController) {
  auto view = gameManager->AddComponent<ProbeView>();
  const IView* address = view.Get();
  view->RegisterMessage(view.Get(), {"UpdateMessage"});
  runtime.DestroyNow(gameManager);
  EXPECT_FALSE(Controller::Instance()->ViewCommandNames(address).has_value());
  facade->SendMessageCommand("UpdateMessage");  // must not reach the freed view
}

// A view's own registrations made through Base, then one send of each of
// "UpdateMessage" and "UpdateExtract".
struct RegistrationStep {
  bool add;  // RegisterMessage, else RemoveMessage
  std::vector<std::string> names;
};
struct RegistrationCase {
  const char* name;
  std::vector<RegistrationStep> steps;
  std::vector<std::string> received;
  std::optional<std::vector<std::string>> namesLeft;  // none: the controller does not know the view
};
// Shown by name in the test list, not as bytes.
void PrintTo(const RegistrationCase& c, std::ostream* out) {
  *out << c.name;
}

class ViewRegistration : public FacadeTest, public ::testing::WithParamInterface<RegistrationCase> {};

TEST_P(ViewRegistration, ViewReceivesExactlyTheNamesItStillHas) {
  auto view = gameManager->AddComponent<ProbeView>();
  for (const auto& step : GetParam().steps) {
    if (step.add) {
      view->RegisterMessage(view.Get(), step.names);
    } else {
      view->RemoveMessage(view.Get(), step.names);
    }
  }
  facade->SendMessageCommand("UpdateMessage");
  facade->SendMessageCommand("UpdateExtract");
  EXPECT_EQ(view->received, GetParam().received);
  EXPECT_EQ(Controller::Instance()->ViewCommandNames(view.Get()), GetParam().namesLeft);
}

using Names = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Cases, ViewRegistration,
    ::testing::Values(
        RegistrationCase{"AllNamesRemoved",
                         {{true, {"UpdateMessage", "UpdateExtract"}}, {false, {"UpdateMessage", "UpdateExtract"}}},
                         {},
                         Names{}},
        RegistrationCase{"RemovedAndAddedAgain",
                         {{true, {"UpdateMessage"}}, {false, {"UpdateMessage"}}, {true, {"UpdateMessage"}}},
                         {"UpdateMessage"},
                         Names{"UpdateMessage"}},
        RegistrationCase{"OneOfTwoRemoved",
                         {{true, {"UpdateMessage", "UpdateExtract"}}, {false, {"UpdateMessage"}}},
                         {"UpdateExtract"},
                         Names{"UpdateExtract"}},
        RegistrationCase{"EmptyRemovalKeepsEverything",
                         {{true, {"UpdateMessage"}}, {false, {}}},
                         {"UpdateMessage"},
                         Names{"UpdateMessage"}},
        RegistrationCase{"RemovalBeforeAnyRegistration", {{false, {"UpdateMessage"}}}, {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FacadeTest, BaseFindsManagersByNameAndLooksAgainWhenTheCacheIsGone) {
  auto probe = gameManager->AddComponent<ProbeView>();
  EXPECT_EQ(probe->SoundManager(), nullptr);
  auto* sound = facade->AddManager<Kestrel::SoundManager>(ManagerName::Sound);
  EXPECT_EQ(probe->SoundManager(), sound);
  EXPECT_EQ(probe->facade(), facade);

  facade->RemoveManager(ManagerName::Sound);
  engine::ManualDriver(runtime).Step(1.0 / 60);
  EXPECT_EQ(probe->SoundManager(), nullptr);
  auto* again = facade->AddManager<Kestrel::SoundManager>(ManagerName::Sound);
  EXPECT_EQ(probe->SoundManager(), again);
}

}  // namespace
