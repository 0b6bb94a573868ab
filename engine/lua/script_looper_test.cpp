#include "engine/lua/script_looper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/lua/class_binder.h"
#include "engine/lua/coroutine_waits.h"
#include "engine/lua/frame_events.h"
#include "engine/lua/object_handles.h"
#include "engine/lua/script_function.h"
#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime.h"
#include "engine/runtime/runtime_test_support.h"

namespace engine::lua {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class Panel : public engine::Component {
 public:
  int clicks = 0;
};

// A host object carrying the looper and the waiting helpers, as the script
// manager's object does; scripts write what happened into the global `Seen`.
class LooperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = runtime.CreateObject("Host");
    hostComponent = host->AddComponent<engine::Component>();
    InstallFrameEvents(state.L());
    BindEngineTypes(state.L());
    ClassBinder<Panel>(state.L(), "Panel")
        .ReadOnly("clicks", [](Panel& self) { return self.clicks; })
        .Method("Click", [](Panel& self) { ++self.clicks; });
    waits = std::make_unique<CoroutineWaits>(state, *hostComponent);
    looper = host->AddComponent<ScriptLooper>(state);
    ASSERT_EQ(Run("Seen = {} function Note(text) Seen[#Seen + 1] = text end"), "");
  }

  std::string Run(const std::string& code) {
    auto result = state.DoString(code, "=test");
    return result ? std::string() : result.error().message;
  }
  std::string Seen() {
    lua_State* L = state.L();
    lua_getglobal(L, "table");
    lua_getfield(L, -1, "concat");
    lua_getglobal(L, "Seen");
    lua_pushstring(L, ",");
    lua_call(L, 2, 1);
    std::string text = lua_tostring(L, -1);
    lua_pop(L, 2);
    return text;
  }

  engine::Runtime runtime;
  engine::ManualDriver driver{runtime};
  ScriptState state;
  engine::ObjectRef host;
  engine::ComponentRef<engine::Component> hostComponent;
  std::unique_ptr<CoroutineWaits> waits;
  engine::ComponentRef<ScriptLooper> looper;
};

TEST_F(LooperTest, FiresFixedStepsThenUpdateThenLateUpdate) {
  ASSERT_EQ(Run(R"(
    FrameEvents.FixedUpdate:Add(function(step) Note('fixed ' .. step) end)
    FrameEvents.Update:Add(function(owner, dt, real) Note(owner.tag .. ' ' .. dt .. ' ' .. real) end, {tag = 'update'})
    FrameEvents.LateUpdate:Add(function() Note('late') end)
  )"),
            "");
  driver.Step(0.05);
  EXPECT_EQ(Seen(), "fixed 0.02,fixed 0.02,update 0.05 0.05,late");
}

TEST_F(LooperTest, ListenerRemovedWhileFiringIsSkippedAndDropped) {
  ASSERT_EQ(Run(R"(
    local second
    FrameEvents.Update:Add(function() Note('first') FrameEvents.Update:Remove(second) end)
    second = FrameEvents.Update:Add(function() Note('second') end)
    FrameEvents.Update:Add(function() error('listener broke') end)
    FrameEvents.Update:Add(function() Note('fourth') end)
  )"),
            "");
  engine::testing::LogCapture log;
  driver.Step(0.01);
  driver.Step(0.01);
  EXPECT_EQ(Seen(), "first,fourth,first,fourth");
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "listener broke"));
}

TEST_F(LooperTest, ResumesOnlyAfterEndOfFrame) {
  ASSERT_EQ(Run(R"(
    FrameEvents.LateUpdate:Add(function() Note('late') end)
    WrapCoroutine(function() Note('start') WaitEndOfFrame() Note('resumed') end)
  )"),
            "");
  EXPECT_EQ(Seen(), "start");
  driver.Step(0.01);
  EXPECT_EQ(Seen(), "start,late,resumed");
}

TEST_F(LooperTest, WaitSecondsCountsGameTime) {
  ASSERT_EQ(Run("WrapCoroutine(function() WaitSeconds(1) Note('one second') end)"), "");
  driver.Step(0.6);
  runtime.Clock().SetTimeScale(0);
  driver.Step(5);
  EXPECT_EQ(Seen(), "");
  runtime.Clock().SetTimeScale(1);
  driver.Step(0.3);
  EXPECT_EQ(Seen(), "");
  driver.Step(0.2);
  EXPECT_EQ(Seen(), "one second");
}

TEST_F(LooperTest, WaitFixedStepResumesAfterTheNextFixedStep) {
  ASSERT_EQ(Run(R"(
    FrameEvents.FixedUpdate:Add(function() Note('fixed') end)
    WrapCoroutine(function() WaitFixedStep() Note('after fixed') end)
  )"),
            "");
  driver.Step(0.01);  // less than a fixed step
  EXPECT_EQ(Seen(), "");
  driver.Step(0.01);
  EXPECT_EQ(Seen(), "fixed,after fixed");
}

TEST_F(LooperTest, WaitForAConditionAndForAnotherCoroutine) {
  ASSERT_EQ(Run(R"(
    Ready = false
    local worker = WrapCoroutine(function(name) WaitFrame() Note(name .. ' done') end, 'worker')
    WrapCoroutine(function() WaitFor(function() return Ready end) Note('ready') end)
    WrapCoroutine(function() WaitFor(worker) Note('joined') end)
  )"),
            "");
  driver.Step(0.01);
  driver.Step(0.01);
  EXPECT_EQ(Seen(), "worker done,joined");
  ASSERT_EQ(Run("Ready = true"), "");
  driver.Step(0.01);
  EXPECT_EQ(Seen(), "worker done,joined,ready");
}

TEST_F(LooperTest, WaitForAConditionThatRaisesFailsTheWaitingCoroutine) {
  engine::testing::LogCapture log;
  ASSERT_EQ(Run(R"(
    Probe = WrapCoroutine(function() WaitFor(function() error('probe broke') end) Note('resumed') end)
    WrapCoroutine(function() WaitFor(Probe) Note('joined') end)
    WrapCoroutine(function()
      local ok, message = pcall(WaitFor, function() error('caught here') end)
      Note(tostring(ok) .. ' ' .. message)
    end)
  )"),
            "");
  driver.StepFrames(3, 0.01);
  const std::string seen = Seen();
  EXPECT_THAT(seen, Not(HasSubstr("resumed"))) << "a failed condition must never read as met";
  EXPECT_THAT(seen, HasSubstr("false WaitFor condition failed: test:5: caught here"));
  EXPECT_THAT(seen, HasSubstr("joined")) << "the failed coroutine is finished, so waiting on it ends";
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "coroutine failed: WaitFor condition failed: test:2: probe broke"));
  EXPECT_EQ(waits->PendingCount(), 0u);
}

TEST_F(LooperTest, WaitForMisuseIsReportedAtTheCallersLine) {
  EXPECT_EQ(Run("WaitFor(function() return true end)"), "test:1: WaitFor must be called from inside a coroutine");
  EXPECT_EQ(Run("Co = coroutine.create(function() WaitFor(42) end) Ok, Message = coroutine.resume(Co)\n"
                "assert(not Ok) error(Message, 0)"),
            "test:1: WaitFor expects a coroutine, a function or an AsyncOperation (got number)");
}

TEST_F(LooperTest, WaitSecondsRefusesNaNAndNegativeTimes) {
  struct Case {
    const char* seconds;
    const char* error;  // empty: the wait is valid and resumes
  };
  const Case cases[] = {
      {"0/0", "bad argument #1 to 'WaitSeconds' (zero or more seconds expected, got NaN)"},
      {"-(0/0)", "bad argument #1 to 'WaitSeconds' (zero or more seconds expected, got NaN)"},
      {"-1", "bad argument #1 to 'WaitSeconds' (zero or more seconds expected, got -1)"},
      {"-math.huge", "bad argument #1 to 'WaitSeconds' (zero or more seconds expected, got -inf)"},
      {"0", ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.seconds);
    ASSERT_EQ(Run("Seen = {}"), "");
    engine::testing::LogCapture log;
    ASSERT_EQ(Run(std::string("WrapCoroutine(function() WaitSeconds(") + test.seconds + ") Note('resumed') end)"), "");
    driver.StepFrames(3, 0.01);
    if (*test.error == '\0') {
      EXPECT_EQ(Seen(), "resumed");
      EXPECT_EQ(log.Count(engine::LogType::Error), 0u);
    } else {
      EXPECT_EQ(Seen(), "");
      EXPECT_TRUE(log.Contains(engine::LogType::Error, test.error));
    }
    EXPECT_EQ(waits->PendingCount(), 0u);
  }
}

TEST_F(LooperTest, WaitForAnEngineOperation) {
  auto operation = std::make_shared<engine::AsyncOperation>();
  ASSERT_TRUE(state.DoString("function Start(op) WrapCoroutine(function() WaitFor(op) Note('loaded') end) end"));
  ASSERT_TRUE(state.GetFunction("Start")->Call(operation));
  driver.Step(0.01);
  EXPECT_EQ(Seen(), "");
  operation->Complete();
  driver.Step(0.01);
  EXPECT_EQ(Seen(), "loaded");
}

TEST_F(LooperTest, StoppedWaitIsNeverResumed) {
  ASSERT_EQ(Run("Co = WrapCoroutine(function() WaitSeconds(0.1) Note('resumed') end) StopWait(Co)"), "");
  driver.StepFrames(10, 0.05);
  EXPECT_EQ(Seen(), "");
  EXPECT_EQ(waits->PendingCount(), 0u);
}

TEST_F(LooperTest, WaitsOutsideACoroutineAreScriptErrors) {
  EXPECT_EQ(Run("WaitSeconds(1)"), "test:1: WaitSeconds must be called from inside a coroutine");
  EXPECT_EQ(Run("WrapCoroutine(function() WaitFor(42) end)"), "");
}

TEST_F(LooperTest, ErrorInsideAResumedCoroutineIsLoggedWithItsTraceback) {
  engine::testing::LogCapture log;
  ASSERT_EQ(Run("WrapCoroutine(function() WaitFrame() error('late failure') end)"), "");
  driver.Step(0.01);
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "coroutine failed: test:1: late failure"));
}

TEST_F(LooperTest, DestroyingTheHostEndsEveryWait) {
  ASSERT_EQ(Run("WrapCoroutine(function() WaitSeconds(0.1) Note('resumed') end)"), "");
  runtime.DestroyNow(host);
  driver.StepFrames(5, 0.1);
  EXPECT_EQ(Seen(), "");
}

TEST_F(LooperTest, AHandleToADestroyedObjectGivesAScriptErrorNotACrash) {
  engine::ObjectRef panelObject = runtime.CreateObject("LoginPanel");
  engine::ComponentRef<Panel> panel = panelObject->AddComponent<Panel>();
  ASSERT_TRUE(state.DoString("function Keep(go, panel) Go = go Comp = panel Comp:Click() return go.name end"));
  auto kept = state.GetFunction("Keep")->CallWith({std::any(panelObject), std::any(panel)});
  ASSERT_TRUE(kept) << kept.error().Describe();
  EXPECT_EQ(std::any_cast<std::string>(kept->at(0)), "LoginPanel");
  EXPECT_EQ(panel->clicks, 1);

  runtime.DestroyNow(panelObject);
  EXPECT_EQ(Run("assert(not SceneObject.IsAlive(Go) and not SceneObject.IsAlive(Comp))"), "");
  EXPECT_EQ(Run("Comp:Click()"), "test:1: calling 'Panel:Click' on a destroyed Panel");
  EXPECT_EQ(Run("Go:SetActive(false)"), "test:1: calling 'SceneObject:SetActive' on a destroyed SceneObject");
  EXPECT_EQ(Run("local n = Go.name"), "test:1: calling 'SceneObject.name' on a destroyed SceneObject");
  EXPECT_EQ(Run("assert(tostring(Go) == 'SceneObject (destroyed)')"), "");
  driver.Step(0.01);
  EXPECT_EQ(Run("Go = nil Comp = nil collectgarbage()"), "");
}

}  // namespace
}  // namespace engine::lua
