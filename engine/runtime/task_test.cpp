#include "engine/runtime/task.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/runtime/async_operation.h"
#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime.h"
#include "engine/runtime/runtime_test_support.h"
#include "engine/runtime/task_scheduler.h"

namespace engine {
namespace {

using engine::testing::Filtered;
using engine::testing::LogCapture;
using ::testing::ElementsAre;

static_assert(!std::is_copy_constructible_v<Task>, "a task's frame has one owner");
static_assert(std::is_move_constructible_v<Task>);

// A component that records its update steps and starts whatever task a test
// hands it, so a test can see in which step a task resumed.
class TaskHost : public Component {
 public:
  explicit TaskHost(std::vector<std::string>& events) : events_(events) {}
  void OnUpdate() override { events_.push_back("Update"); }
  void OnLateUpdate() override { events_.push_back("LateUpdate"); }
  void Mark(std::string what) { events_.push_back(std::move(what)); }

 private:
  std::vector<std::string>& events_;
};

// Counts live instances, so a test can see that a destroyed frame ran its
// locals' destructors.
struct Sentinel {
  explicit Sentinel(int& alive) : alive_(alive) { ++alive_; }
  Sentinel(const Sentinel&) = delete;
  Sentinel& operator=(const Sentinel&) = delete;
  ~Sentinel() { --alive_; }
  int& alive_;
};

class TaskTest : public ::testing::Test {
 protected:
  std::vector<std::string> events;
  Runtime runtime;
  ManualDriver driver{runtime};
  ObjectRef object = runtime.CreateObject("Host");
  ComponentRef<TaskHost> host = object->AddComponent<TaskHost>(events);
};

TEST_F(TaskTest, StartRunsToTheFirstWaitAndNextFrameResumesAfterUpdate) {
  auto body = [](TaskHost& self) -> Task {
    self.Mark("started");
    co_await NextFrame();
    self.Mark("resumed");
  };
  auto handle = host->StartTask(body(*host));
  EXPECT_THAT(events, ElementsAre("started"));
  EXPECT_TRUE(handle.IsRunning());
  driver.Step(0.1);
  EXPECT_THAT(events, ElementsAre("started", "Update", "resumed", "LateUpdate"));
  EXPECT_FALSE(handle.IsRunning());
}

// GCC 12 destroyed a capturing lambda made inside a co_await expression twice,
// so a captured shared pointer lost a reference it never had. The presets
// build with clang; this pins the behaviour for any compiler.
TEST_F(TaskTest, CapturingLambdaTemporariesInAwaitsAreDestroyedOnce) {
  auto shared = std::make_shared<int>(0);
  auto waitOn = [](std::shared_ptr<int> value) -> Task { co_await Until([value] { return *value == 1; }); };
  auto child = [](std::function<bool()> condition) -> Task { co_await Until(std::move(condition)); };
  auto awaitChild = [child](std::shared_ptr<int> value) -> Task { co_await child([value] { return *value == 1; }); };
  host->StartTask(waitOn(shared));
  host->StartTask(awaitChild(shared));
  EXPECT_EQ(shared.use_count(), 5);  // ours, each task's parameter, each pending condition
  *shared = 1;
  driver.StepFrames(3);
  EXPECT_EQ(shared.use_count(), 1);
}

TEST_F(TaskTest, ResumesOnlyAfterEndOfFrame) {
  auto body = [](TaskHost& self) -> Task {
    co_await EndOfFrame();
    self.Mark("end 1");
    co_await EndOfFrame();  // awaited at the end of a frame: the next frame's end
    self.Mark("end 2");
  };
  host->StartTask(body(*host));
  driver.StepFrames(2);
  EXPECT_THAT(events, ElementsAre("Update", "LateUpdate", "end 1", "Update", "LateUpdate", "end 2"));
}

TEST_F(TaskTest, SecondsCountGameTimeUnderTheTimeScale) {
  struct Case {
    double timeScale;
    int framesOfTenthSecond;  // frames until a 1-second wait ends
  };
  for (const Case testCase : {Case{1.0, 10}, Case{0.5, 20}, Case{2.0, 5}}) {
    runtime.Clock().SetTimeScale(testCase.timeScale);
    bool done = false;
    auto body = [](bool& flag) -> Task {
      co_await Seconds(1.0);
      flag = true;
    };
    host->StartTask(body(done));
    driver.StepFrames(testCase.framesOfTenthSecond - 1, 0.1);
    EXPECT_FALSE(done) << "time scale " << testCase.timeScale;
    driver.Step(0.1);
    EXPECT_TRUE(done) << "time scale " << testCase.timeScale;
  }
}

TEST_F(TaskTest, SecondsNeverEndWhileTimeStandsStill) {
  runtime.Clock().SetTimeScale(0);
  bool done = false;
  auto body = [](bool& flag) -> Task {
    co_await Seconds(0.5);
    flag = true;
  };
  host->StartTask(body(done));
  driver.StepFrames(100, 0.1);
  EXPECT_FALSE(done);
  EXPECT_NEAR(runtime.Clock().UnscaledTime(), 10.0, 1e-9);
}

TEST_F(TaskTest, UntilPollsItsConditionOnceAFrame) {
  int polls = 0;
  bool ready = false;
  bool done = false;
  auto body = [](int& pollCount, bool& readyFlag, bool& doneFlag) -> Task {
    co_await Until([&] {
      ++pollCount;
      return readyFlag;
    });
    doneFlag = true;
  };
  host->StartTask(body(polls, ready, done));
  EXPECT_EQ(polls, 0);  // first polled in the next frame
  driver.StepFrames(3);
  EXPECT_EQ(polls, 3);
  ready = true;
  driver.Step(0.1);
  EXPECT_EQ(polls, 4);
  EXPECT_TRUE(done);
}

TEST_F(TaskTest, UntilAnOperationCompletes) {
  AsyncOperation download;
  std::vector<float> seen;
  auto body = [](AsyncOperation operation, std::vector<float>& progress) -> Task {
    co_await Until(operation);
    progress.push_back(operation.Progress());
  };
  host->StartTask(body(download, seen));
  download.SetProgress(0.5f);
  driver.StepFrames(2);
  EXPECT_TRUE(seen.empty());
  EXPECT_FLOAT_EQ(download.Progress(), 0.5f);
  download.Complete();
  driver.Step(0.1);
  EXPECT_THAT(seen, ElementsAre(1.0f));
}

TEST_F(TaskTest, AwaitedTaskRunsInsideAndPassesItsExceptionUp) {
  auto child = [](TaskHost& self, bool fail) -> Task {
    self.Mark("child start");
    co_await NextFrame();
    if (fail) throw std::runtime_error("child failed");
    self.Mark("child end");
  };
  auto parent = [child](TaskHost& self) -> Task {
    co_await child(self, false);
    self.Mark("after first child");
    try {
      co_await child(self, true);
    } catch (const std::runtime_error& error) {
      self.Mark(std::string("caught ") + error.what());
    }
  };
  host->StartTask(parent(*host));
  driver.StepFrames(2);
  EXPECT_THAT(Filtered(events, "c"), ElementsAre("child start", "child end", "child start", "caught child failed"));
  EXPECT_THAT(Filtered(events, "a"), ElementsAre("after first child"));
  EXPECT_EQ(runtime.Tasks().RunningCount(), 0u);
}

TEST_F(TaskTest, DestroyingTheComponentEndsItsTasksWithoutResuming) {
  int alive = 0;
  bool ranAfterWait = false;
  auto nested = [](int& count, bool& ran) -> Task {
    Sentinel inner(count);
    co_await Seconds(10);
    ran = true;
  };
  auto outer = [nested](int& count, bool& ran) -> Task {
    Sentinel guard(count);
    co_await nested(count, ran);
    ran = true;
  };
  host->StartTask(outer(alive, ranAfterWait));
  auto plain = [](int& count, bool& ran) -> Task {
    Sentinel guard(count);
    co_await NextFrame();
    ran = true;
  };
  host->StartTask(plain(alive, ranAfterWait));
  EXPECT_EQ(alive, 3);

  host->Destroy();
  driver.Step(0.1);  // the destroy waits for the end of this frame, so the one-frame wait ends first
  EXPECT_TRUE(ranAfterWait);
  ranAfterWait = false;
  EXPECT_EQ(alive, 0);
  EXPECT_FALSE(host);
  driver.StepFrames(200, 0.1);
  EXPECT_EQ(alive, 0);
  EXPECT_FALSE(ranAfterWait);
  EXPECT_EQ(runtime.Tasks().RunningCount(), 0u);
}

TEST_F(TaskTest, DestroyNowFromInsideTheTaskEndsItAtItsNextWait) {
  int alive = 0;
  bool ranAfterWait = false;
  auto body = [](TaskHost& self, int& count, bool& ran) -> Task {
    Sentinel guard(count);
    co_await NextFrame();
    SceneObject::DestroyNow(self.Owner().Ref());
    self.Mark("still running to the next wait");
    co_await NextFrame();
    ran = true;
  };
  host->StartTask(body(*host, alive, ranAfterWait));
  driver.StepFrames(3);
  EXPECT_FALSE(object);
  EXPECT_EQ(alive, 0);
  EXPECT_FALSE(ranAfterWait);
  EXPECT_THAT(Filtered(events, "still"), ElementsAre("still running to the next wait"));
}

TEST_F(TaskTest, StopEndsOneTaskAndLeavesTheOthers) {
  int alive = 0;
  auto forever = [](int& count, int& ticks) -> Task {
    Sentinel guard(count);
    for (;;) {
      co_await NextFrame();
      ++ticks;
    }
  };
  int firstTicks = 0;
  int secondTicks = 0;
  auto first = host->StartTask(forever(alive, firstTicks));
  auto second = host->StartTask(forever(alive, secondTicks));
  driver.Step(0.1);
  first.Stop();
  first.Stop();
  EXPECT_EQ(alive, 1);
  driver.StepFrames(2);
  EXPECT_EQ(firstTicks, 1);
  EXPECT_EQ(secondTicks, 3);
  host->StopAllTasks();
  EXPECT_EQ(alive, 0);
  EXPECT_FALSE(second.IsRunning());
}

TEST_F(TaskTest, TasksResumeInTheOrderTheyStarted) {
  auto tagged = [](TaskHost& self, std::string tag) -> Task {
    for (int i = 0; i < 2; ++i) {
      co_await NextFrame();
      self.Mark(tag);
    }
  };
  for (const char* tag : {"t1", "t2", "t3"}) host->StartTask(tagged(*host, tag));
  driver.StepFrames(2);
  EXPECT_THAT(Filtered(events, "t"), ElementsAre("t1", "t2", "t3", "t1", "t2", "t3"));
}

TEST_F(TaskTest, ExceptionInATaskIsLoggedAndTheLoopGoesOn) {
  LogCapture capture;
  auto failing = []() -> Task {
    co_await NextFrame();
    throw std::runtime_error("index file is empty");
  };
  host->StartTask(failing());
  driver.StepFrames(3);
  EXPECT_EQ(Filtered(events, "Update").size(), 3u);
  EXPECT_EQ(capture.Count(LogType::Exception), 1u);
  EXPECT_TRUE(capture.Contains(LogType::Exception, "scene object 'Host': index file is empty"));
  EXPECT_EQ(runtime.Tasks().RunningCount(), 0u);
}

TEST_F(TaskTest, DeactivatingTheObjectEndsItsTasksAndInactiveObjectsStartNone) {
  LogCapture capture;
  int alive = 0;
  auto waiting = [](int& count) -> Task {
    Sentinel guard(count);
    co_await Seconds(5);
  };
  host->StartTask(waiting(alive));
  object->SetActive(false);
  EXPECT_EQ(alive, 0);
  auto refused = host->StartTask(waiting(alive));
  EXPECT_FALSE(refused.IsRunning());
  EXPECT_EQ(alive, 0);
  EXPECT_TRUE(capture.Contains(LogType::Error, "cannot start a task: scene object 'Host' is inactive"));
}

}  // namespace
}  // namespace engine
