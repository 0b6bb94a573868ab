#include "engine/runtime/runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime_test_support.h"

namespace engine {
namespace {

using engine::testing::Filtered;
using engine::testing::LogCapture;
using engine::testing::Recorder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Runs `action` from OnUpdate, once, in the first frame it is updated.
class OnFirstUpdate : public Component {
 public:
  explicit OnFirstUpdate(std::function<void(Component&)> action) : action_(std::move(action)) {}
  void OnUpdate() override {
    if (auto action = std::exchange(action_, nullptr)) action(*this);
  }

 private:
  std::function<void(Component&)> action_;
};

TEST(RuntimeLifecycle, CreationRunsAtOnceAndFirstRunPrecedesFirstUpdate) {
  std::vector<std::string> events;
  Runtime runtime;
  ManualDriver driver(runtime);
  auto object = runtime.CreateObject("Main");
  auto recorder = object->AddComponent<Recorder>(events, "A");
  EXPECT_THAT(events, ElementsAre("A:Create"));
  EXPECT_FALSE(recorder->FirstRunDone());

  driver.StepFrames(2);
  EXPECT_THAT(events, ElementsAre("A:Create", "A:FirstRun", "A:Update", "A:LateUpdate", "A:Update", "A:LateUpdate"));
  EXPECT_TRUE(recorder->FirstRunDone());
}

TEST(RuntimeLifecycle, InactiveObjectDefersCreationUntilActivated) {
  std::vector<std::string> events;
  Runtime runtime;
  ManualDriver driver(runtime);
  auto parent = runtime.CreateObject("GameManager");
  parent->SetActive(false);
  auto child = runtime.CreateObject("Child", parent.Get());
  parent->AddComponent<Recorder>(events, "P");
  child->AddComponent<Recorder>(events, "C");
  driver.StepFrames(3);
  EXPECT_THAT(events, IsEmpty());

  parent->SetActive(true);
  EXPECT_THAT(events, ElementsAre("P:Create", "C:Create"));
  driver.Step(1.0 / 60);
  EXPECT_THAT(events, ElementsAre("P:Create", "C:Create", "P:FirstRun", "C:FirstRun", "P:Update", "C:Update",
                                  "P:LateUpdate", "C:LateUpdate"));
}

TEST(RuntimeLifecycle, CreationStepOfEachComponentRunsBeforeTheNextIsAttached) {
  std::vector<std::string> events;
  Runtime runtime;
  auto object = runtime.CreateObject("GameManager");
  object->SetActive(false);
  class Attacher : public Component {
   public:
    explicit Attacher(std::vector<std::string>& events) : events_(events) {}
    void OnCreate() override {
      for (const char* tag : {"First", "Second", "Last"}) {
        events_.push_back(std::string("attach ") + tag);
        Owner().AddComponent<Recorder>(events_, tag);
      }
    }

   private:
    std::vector<std::string>& events_;
  };
  object->AddComponent<Attacher>(events);
  object->SetActive(true);
  EXPECT_THAT(events, ElementsAre("attach First", "First:Create", "attach Second", "Second:Create", "attach Last",
                                  "Last:Create"));
}

TEST(RuntimeLifecycle, ComponentAddedDuringUpdateFirstRunsNextFrame) {
  std::vector<std::string> events;
  Runtime runtime;
  ManualDriver driver(runtime);
  auto object = runtime.CreateObject("Host");
  object->AddComponent<OnFirstUpdate>([&](Component& self) { self.Owner().AddComponent<Recorder>(events, "Late"); });
  driver.Step(0.1);
  EXPECT_THAT(events, ElementsAre("Late:Create"));
  driver.Step(0.1);
  EXPECT_THAT(events, ElementsAre("Late:Create", "Late:FirstRun", "Late:Update", "Late:LateUpdate"));
}

TEST(RuntimeLifecycle, DisabledComponentIsCreatedButNotRun) {
  std::vector<std::string> events;
  Runtime runtime;
  ManualDriver driver(runtime);
  auto object = runtime.CreateObject("Host");
  object->SetActive(false);
  auto recorder = object->AddComponent<Recorder>(events, "A");
  recorder->SetEnabled(false);
  object->SetActive(true);
  driver.StepFrames(2);
  EXPECT_THAT(events, ElementsAre("A:Create"));
  recorder->SetEnabled(true);
  driver.Step(0.1);
  EXPECT_THAT(events, ElementsAre("A:Create", "A:FirstRun", "A:Update", "A:LateUpdate"));
}

TEST(RuntimeLifecycle, FrameStepsRunInOrder) {
  std::vector<std::string> events;
  LogCapture capture;
  Runtime runtime;
  ManualDriver driver(runtime);
  auto mainListener = Log::OnMainThread([&](const LogEntry& entry) {
    if (entry.message == "from worker") events.push_back("log delivered");
  });
  runtime.RegisterScene("Next", [&](Runtime&) { events.push_back("scene built"); });

  class FrameProbe : public Recorder {
   public:
    explicit FrameProbe(std::vector<std::string>& events) : Recorder(events, "Probe"), events_(events) {}
    void OnFirstRun() override {
      Add("FirstRun");
      StartTask(WaitNextFrame());
      StartTask(WaitEndOfFrame());
      Schedule("Delayed", 0, [this] { Add("DelayedCall"); });
    }
    void OnUpdate() override {
      Add("Update");
      if (++updates_ != 2) return;
      auto doomed = OwnerRuntime().CreateObject("Doomed");
      doomed->AddComponent<Recorder>(events_, "Doomed");
      SceneObject::Destroy(doomed);
      OwnerRuntime().LoadScene("Next");
      std::thread([] { Log::Info("from worker"); }).join();
    }

   private:
    Task WaitNextFrame() {
      co_await NextFrame();
      Add("Task:NextFrame");
    }
    Task WaitEndOfFrame() {
      co_await NextFrame();
      co_await EndOfFrame();
      Add("Task:EndOfFrame");
    }
    std::vector<std::string>& events_;
    int updates_ = 0;
  };
  auto object = runtime.CreateObject("Probe");
  object->KeepAliveAcrossLoads();
  object->AddComponent<FrameProbe>(events);
  runtime.AddFacilityUpdate("the probe's facility", [&] { events.push_back("facility update"); });
  driver.Step(0.1);
  events.clear();
  driver.Step(0.1);
  EXPECT_THAT(events, ElementsAre("facility update", "Probe:Update", "Doomed:Create", "Probe:DelayedCall",
                                  "Probe:Task:NextFrame", "Probe:LateUpdate", "Probe:Task:EndOfFrame", "Doomed:Destroy",
                                  "scene built", "log delivered"));
}

TEST(RuntimeDestroy, DeferredDestroyWaitsForTheEndOfTheFrame) {
  std::vector<std::string> events;
  Runtime runtime;
  ManualDriver driver(runtime);
  auto victim = runtime.CreateObject("Victim");
  victim->AddComponent<Recorder>(events, "V");
  bool foundInLateUpdate = false;
  class Watcher : public Component {
   public:
    explicit Watcher(bool& found) : found_(found) {}
    void OnLateUpdate() override { found_ = static_cast<bool>(OwnerRuntime().Find("Victim")); }

   private:
    bool& found_;
  };
  auto host = runtime.CreateObject("Host");
  host->AddComponent<OnFirstUpdate>([victim](Component&) { SceneObject::Destroy(victim); });
  host->AddComponent<Watcher>(foundInLateUpdate);
  driver.Step(0.1);
  EXPECT_TRUE(foundInLateUpdate);
  EXPECT_FALSE(victim);
  EXPECT_FALSE(runtime.Find("Victim"));
  EXPECT_EQ(Filtered(events, "V:Destroy").size(), 1u);
}

TEST(RuntimeDestroy, DestroyNowTakesEffectBeforeReturning) {
  std::vector<std::string> events;
  Runtime runtime;
  auto parent = runtime.CreateObject("Parent");
  auto victim = runtime.CreateObject("Victim", parent.Get());
  auto grandchild = runtime.CreateObject("Grandchild", victim.Get());
  victim->AddComponent<Recorder>(events, "V");
  grandchild->AddComponent<Recorder>(events, "G");
  SceneObject::DestroyNow(victim);
  EXPECT_THAT(events, ElementsAre("V:Create", "G:Create", "V:Destroy", "G:Destroy"));
  EXPECT_FALSE(victim);
  EXPECT_FALSE(grandchild);
  EXPECT_EQ(parent->ChildCount(), 0u);
  EXPECT_FALSE(runtime.Find("Grandchild"));
  EXPECT_EQ(runtime.ObjectCount(), 1u);
}

TEST(RuntimeDestroy, ComponentDestroyingItsOwnObjectInsideAHookIsSafe) {
  Runtime runtime;
  ManualDriver driver(runtime);
  struct SelfDestroyer : Component {
    std::string afterwards;
    void OnUpdate() override {
      SceneObject::DestroyNow(Owner().Ref());
      afterwards = "still usable";  // `this` stays valid until the hook returns
      ranAfter = !afterwards.empty();
    }
    bool ranAfter = false;
  };
  auto object = runtime.CreateObject("Doomed");
  auto component = object->AddComponent<SelfDestroyer>();
  driver.Step(0.1);
  EXPECT_FALSE(object);
  EXPECT_FALSE(component);
  EXPECT_EQ(runtime.ObjectCount(), 0u);
}

TEST(RuntimeDestroy, ComponentDestroyRunsAtTheEndOfTheFrameAndLeavesTheObject) {
  std::vector<std::string> events;
  Runtime runtime;
  ManualDriver driver(runtime);
  auto object = runtime.CreateObject("Host");
  auto recorder = object->AddComponent<Recorder>(events, "R");
  object->AddComponent<OnFirstUpdate>([recorder](Component&) { recorder->Destroy(); });
  driver.Step(0.1);
  EXPECT_FALSE(recorder);
  EXPECT_TRUE(object);
  EXPECT_FALSE(object->GetComponent<Recorder>());
  EXPECT_THAT(Filtered(events, "R:Destroy"), ElementsAre("R:Destroy"));
  EXPECT_EQ(events.back(), "R:Destroy");  // its late update still ran in that frame
}

TEST(RuntimeDestroy, WhenDestroyedActionsRunOnceAfterEveryOnDestroyBelowTheObject) {
  std::vector<std::string> events;
  LogCapture capture;
  Runtime runtime;
  auto parent = runtime.CreateObject("Parent");
  auto child = runtime.CreateObject("Child", parent.Get());
  parent->AddComponent<Recorder>(events, "P");
  child->AddComponent<Recorder>(events, "C");
  parent->WhenDestroyed([&] {
    events.push_back(std::string("parent gone: ") + (parent ? "no" : "yes"));
    throw std::runtime_error("action failed");
  });
  parent->WhenDestroyed([&] { events.push_back("parent second"); });
  child->WhenDestroyed([&] { events.push_back("child gone"); });
  runtime.DestroyNow(parent);
  EXPECT_THAT(Filtered(events, ""), ElementsAre("P:Create", "C:Create", "P:Destroy", "C:Destroy", "parent gone: yes",
                                                "parent second", "child gone"));
  EXPECT_TRUE(capture.Contains(LogType::Exception, "a WhenDestroyed action of scene object 'Parent'"));

  auto later = runtime.CreateObject("Later");
  later->WhenDestroyed([&] {
    events.push_back("later gone");
    later->WhenDestroyed([&] { events.push_back("added while destroyed"); });
  });
  ManualDriver driver(runtime);
  runtime.Destroy(later);
  EXPECT_EQ(events.back(), "child gone") << "a deferred destroy waits for the end of the frame";
  driver.Step(0.1);
  driver.Step(0.1);
  EXPECT_EQ(events.back(), "later gone");
}

TEST(RuntimeFind, FindsFirstActiveObjectByNameOrPath) {
  Runtime runtime;
  auto hidden = runtime.CreateObject("Target");
  hidden->SetActive(false);
  auto first = runtime.CreateObject("Target");
  auto second = runtime.CreateObject("Target");
  auto canvas = runtime.CreateObject("Canvas");
  auto panel = runtime.CreateObject("Panel", canvas.Get());
  auto bar = runtime.CreateObject("Bar", panel.Get());

  EXPECT_EQ(runtime.Find("Target"), first);
  EXPECT_EQ(runtime.Find("Canvas/Panel/Bar"), bar);
  EXPECT_EQ(runtime.Find("/Canvas/Panel"), panel);
  EXPECT_FALSE(runtime.Find("Panel/Bar"));
  EXPECT_FALSE(runtime.Find("Missing"));
  panel->SetActive(false);
  EXPECT_FALSE(runtime.Find("Bar"));
  EXPECT_FALSE(runtime.Find("Canvas/Panel/Bar"));
  SceneObject::DestroyNow(first);
  EXPECT_EQ(runtime.Find("Target"), second);
}

TEST(RuntimeScenes, LoadKeepsOnlyObjectsMarkedToStayAndThenBuilds) {
  std::vector<std::string> events;
  Runtime runtime;
  ManualDriver driver(runtime);
  runtime.RegisterScene("GameScene", [&](Runtime& rt) {
    events.push_back(rt.Find("Level") ? "built with old level" : "built");
    rt.CreateObject("Level");
  });
  auto manager = runtime.CreateObject("GameManager");
  manager->KeepAliveAcrossLoads();
  auto managerChild = runtime.CreateObject("Managers", manager.Get());
  auto level = runtime.CreateObject("Level");
  level->AddComponent<Recorder>(events, "Level");
  auto keptChildOfLevel = runtime.CreateObject("Label", level.Get());
  keptChildOfLevel->KeepAliveAcrossLoads();  // only roots are kept: it goes with its parent

  ASSERT_TRUE(runtime.LoadScene("GameScene"));
  EXPECT_TRUE(level) << "a load waits for the end of the frame";
  driver.Step(0.1);
  EXPECT_FALSE(level);
  EXPECT_FALSE(keptChildOfLevel);
  EXPECT_TRUE(manager);
  EXPECT_TRUE(managerChild);
  EXPECT_TRUE(runtime.Find("Level"));
  EXPECT_EQ(runtime.ActiveSceneName(), "GameScene");
  EXPECT_THAT(Filtered(events, "b"), ElementsAre("built"));
  EXPECT_THAT(Filtered(events, "Level:"),
              ElementsAre("Level:Create", "Level:FirstRun", "Level:Update", "Level:LateUpdate", "Level:Destroy"));
}

TEST(RuntimeScenes, RestartDestroysTheKeptObjectAtOnceAndReloads) {
  std::vector<std::string> events;
  Runtime runtime;
  ManualDriver driver(runtime);
  int builds = 0;
  runtime.RegisterScene("GameScene", [&](Runtime& rt) {
    ++builds;
    auto manager = rt.CreateObject("GameManager");
    manager->KeepAliveAcrossLoads();
    manager->AddComponent<Recorder>(events, "Manager" + std::to_string(builds));
  });
  struct Restart : Component {
    void OnFirstRun() override {
      Schedule("Restart", 0.1, [this] {
        SceneObject::DestroyNow(OwnerRuntime().Find("GameManager"));
        OwnerRuntime().LoadScene("GameScene");
      });
    }
  };
  ASSERT_TRUE(runtime.LoadScene("GameScene"));
  driver.Step(0);
  runtime.CreateObject("LoadingScene")->AddComponent<Restart>();
  driver.StepFrames(10, 0.05);
  EXPECT_EQ(builds, 2);
  EXPECT_THAT(Filtered(events, "Manager1:"), ::testing::Contains("Manager1:Destroy"));
  EXPECT_FALSE(runtime.Find("LoadingScene"));
  auto manager = runtime.Find("GameManager");
  ASSERT_TRUE(manager);
  EXPECT_TRUE(manager->GetComponent<Recorder>());
  EXPECT_EQ(runtime.ObjectCount(), 1u);
}

TEST(RuntimeScenes, UnknownSceneLogsAnErrorAndDestroysNothing) {
  LogCapture capture;
  Runtime runtime;
  ManualDriver driver(runtime);
  auto object = runtime.CreateObject("Level");
  EXPECT_FALSE(runtime.LoadScene("NoSuchScene"));
  driver.Step(0.1);
  EXPECT_TRUE(object);
  EXPECT_TRUE(capture.Contains(LogType::Error, "cannot load scene 'NoSuchScene'"));
}

TEST(RuntimeEvents, PauseAndQuitReachEveryCreatedComponent) {
  std::vector<std::string> events;
  Runtime runtime;
  runtime.CreateObject("A")->AddComponent<Recorder>(events, "A");
  auto disabled = runtime.CreateObject("B")->AddComponent<Recorder>(events, "B");
  disabled->SetEnabled(false);
  auto never = runtime.CreateObject("C");
  never->SetActive(false);
  never->AddComponent<Recorder>(events, "C");  // never created, so never told
  events.clear();
  runtime.SendPause(true);
  runtime.SendPause(false);
  runtime.SendQuit();
  EXPECT_THAT(events, ElementsAre("A:Pause", "B:Pause", "A:Resume", "B:Resume", "A:Quit", "B:Quit"));
}

TEST(RuntimeEvents, SendMessageReachesRegisteredHandlers) {
  LogCapture capture;
  std::vector<std::string> received;
  Runtime runtime;
  ManualDriver driver(runtime);
  struct Listener : Component {
    explicit Listener(std::vector<std::string>& received) : received_(received) {}
    void OnCreate() override {
      RegisterMessageHandler("OnLogin", [this](const std::string& argument) { received_.push_back(argument); });
    }
    std::vector<std::string>& received_;
  };
  runtime.CreateObject("SDKCallback")->AddComponent<Listener>(received);

  EXPECT_TRUE(runtime.SendMessage("SDKCallback", "OnLogin", "{\"uid\":1}"));
  EXPECT_FALSE(runtime.SendMessage("SDKCallback", "OnLogout", ""));
  EXPECT_FALSE(runtime.SendMessage("Nobody", "OnLogin", ""));
  EXPECT_THAT(received, ElementsAre("{\"uid\":1}"));
  EXPECT_TRUE(capture.Contains(LogType::Warning, "no component on scene object 'SDKCallback' handles it"));
  EXPECT_TRUE(capture.Contains(LogType::Warning, "no active scene object named 'Nobody'"));

  std::thread([&runtime] { runtime.PostMessage("SDKCallback", "OnLogin", "posted"); }).join();
  EXPECT_THAT(received, ElementsAre("{\"uid\":1}"));
  driver.Step(0.1);
  EXPECT_THAT(received, ElementsAre("{\"uid\":1}", "posted"));
}

TEST(RuntimeEvents, AnObjectMessageReachesEveryComponentOfTheTargetThatTakesIt) {
  LogCapture capture;
  std::vector<std::string> received;
  Runtime runtime;
  struct Taker : Component {
    Taker(std::vector<std::string>& received, std::string name) : received_(received), name_(std::move(name)) {
      RegisterMessageHandler("OnClickEvent", [this](const ObjectRef& object) {
        if (name_ == "broken") throw std::runtime_error("handler broke");
        received_.push_back(name_ + " got " + (object ? object->Name() : "nothing"));
      });
    }
    std::vector<std::string>& received_;
    std::string name_;
  };
  auto target = runtime.CreateObject("Panel");
  const auto button = runtime.CreateObject("Button");
  target->AddComponent<Taker>(received, "first");
  target->AddComponent<Taker>(received, "broken");
  target->AddComponent<Component>();
  target->AddComponent<Taker>(received, "last");

  EXPECT_TRUE(runtime.SendMessage(*target, "OnClickEvent", button));
  EXPECT_THAT(received, ElementsAre("first got Button", "last got Button"));
  EXPECT_TRUE(capture.Contains(LogType::Exception, "handler broke"));
  // A string message of that name, or an object message of another, reaches none.
  EXPECT_FALSE(runtime.SendMessage("Panel", "OnClickEvent", "Button"));
  EXPECT_FALSE(runtime.SendMessage(*target, "OnClick", button));
  EXPECT_EQ(received.size(), 2u);
  EXPECT_EQ(capture.Count(LogType::Warning), 1u) << "only the string message warns";
}

TEST(RuntimeEvents, ExceptionInAHookIsLoggedAndTheFrameGoesOn) {
  LogCapture capture;
  std::vector<std::string> events;
  Runtime runtime;
  ManualDriver driver(runtime);
  struct Thrower : Component {
    void OnUpdate() override { throw std::runtime_error("bad state 42"); }
  };
  runtime.CreateObject("Broken")->AddComponent<Thrower>();
  runtime.CreateObject("Fine")->AddComponent<Recorder>(events, "Fine");
  runtime.AddFacilityUpdate("the update of a broken facility", [] { throw std::runtime_error("no worker"); });
  driver.StepFrames(2);
  EXPECT_EQ(Filtered(events, "Fine:Update").size(), 2u);
  EXPECT_EQ(capture.Count(LogType::Exception), 4u);
  EXPECT_TRUE(capture.Contains(LogType::Exception, "OnUpdate of a component on scene object 'Broken': bad state 42"));
  EXPECT_TRUE(capture.Contains(LogType::Exception, "exception in the update of a broken facility: no worker"));
}

TEST(RuntimeCurrent, ConstructorInstallsAndDestructorRestoresAndDestroysRemainingObjects) {
  std::vector<std::string> events;
  EXPECT_EQ(Runtime::Current(), nullptr);
  {
    Runtime outer;
    EXPECT_EQ(Runtime::Current(), &outer);
    {
      Runtime inner;
      EXPECT_EQ(Runtime::Current(), &inner);
      inner.CreateObject("Left")->AddComponent<Recorder>(events, "Left");
    }
    EXPECT_EQ(Runtime::Current(), &outer);
  }
  EXPECT_EQ(Runtime::Current(), nullptr);
  EXPECT_THAT(events, ElementsAre("Left:Create", "Left:Destroy"));
}

}  // namespace
}  // namespace engine
