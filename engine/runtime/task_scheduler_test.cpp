#include "engine/runtime/task_scheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime.h"
#include "engine/runtime/runtime_test_support.h"

namespace engine {
namespace {

using engine::testing::LogCapture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class DelayedCallTest : public ::testing::Test {
 protected:
  std::vector<std::string> calls;
  Runtime runtime;
  ManualDriver driver{runtime};
  ObjectRef object = runtime.CreateObject("LaunchPage");
  ComponentRef<Component> page = object->AddComponent<Component>();

  auto Recording(std::string tag) {
    return [this, tag = std::move(tag)] { calls.push_back(tag); };
  }
};

TEST_F(DelayedCallTest, RunsOnceWhenItsGameSecondsHavePassed) {
  page->Schedule("FinishTime", 2.0, Recording("FinishTime"));
  EXPECT_TRUE(page->IsScheduled("FinishTime"));
  driver.StepFrames(19, 0.1);
  EXPECT_THAT(calls, IsEmpty());
  driver.Step(0.1);
  EXPECT_THAT(calls, ElementsAre("FinishTime"));
  EXPECT_FALSE(page->IsScheduled("FinishTime"));
  driver.StepFrames(30, 0.1);
  EXPECT_THAT(calls, ElementsAre("FinishTime"));
}

TEST_F(DelayedCallTest, FollowsTheTimeScale) {
  runtime.Clock().SetTimeScale(0.5);
  page->Schedule("Slow", 1.0, Recording("Slow"));
  driver.StepFrames(19, 0.1);
  EXPECT_THAT(calls, IsEmpty());
  driver.Step(0.1);
  EXPECT_THAT(calls, ElementsAre("Slow"));
}

TEST_F(DelayedCallTest, ZeroDelayRunsInTheNextFrame) {
  page->Schedule("Soon", 0, Recording("Soon"));
  EXPECT_THAT(calls, IsEmpty());
  driver.Step(0);
  EXPECT_THAT(calls, ElementsAre("Soon"));
}

TEST_F(DelayedCallTest, CancelRemovesEveryCallOfThatNameOnly) {
  page->Schedule("Retry", 0.5, Recording("Retry 1"));
  page->Schedule("Retry", 1.0, Recording("Retry 2"));
  page->Schedule("Other", 0.5, Recording("Other"));
  page->CancelScheduled("Retry");
  EXPECT_FALSE(page->IsScheduled("Retry"));
  EXPECT_TRUE(page->IsScheduled("Other"));
  driver.StepFrames(20, 0.1);
  EXPECT_THAT(calls, ElementsAre("Other"));
}

TEST_F(DelayedCallTest, DueCallsRunInDueTimeOrderAndMayCancelLaterOnes) {
  page->Schedule("Late", 0.3, Recording("Late"));
  page->Schedule("Early", 0.1, [this] {
    calls.push_back("Early");
    page->CancelScheduled("Cancelled");
  });
  page->Schedule("Cancelled", 0.2, Recording("Cancelled"));
  driver.Step(1.0);  // all three fall due in the same frame
  EXPECT_THAT(calls, ElementsAre("Early", "Late"));
}

TEST_F(DelayedCallTest, DestroyingTheComponentCancelsItsCalls) {
  page->Schedule("FinishTime", 0.5, Recording("FinishTime"));
  SceneObject::DestroyNow(object);
  driver.StepFrames(10, 0.1);
  EXPECT_THAT(calls, IsEmpty());
}

TEST_F(DelayedCallTest, ExceptionInACallIsLoggedAndOtherCallsStillRun) {
  LogCapture capture;
  page->Schedule("Broken", 0.1, [] { throw std::runtime_error("no gate address"); });
  page->Schedule("Fine", 0.1, Recording("Fine"));
  driver.Step(0.2);
  EXPECT_THAT(calls, ElementsAre("Fine"));
  EXPECT_TRUE(capture.Contains(LogType::Exception, "the delayed call 'Broken'"));
  EXPECT_TRUE(capture.Contains(LogType::Exception, "no gate address"));
}

TEST_F(DelayedCallTest, ACallMayScheduleItselfAgain) {
  int ticks = 0;
  std::function<void()> tick = [&] {
    if (++ticks < 3) page->Schedule("Tick", 1.0, tick);
  };
  page->Schedule("Tick", 1.0, tick);
  driver.StepFrames(35, 0.1);
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(page->IsScheduled("Tick"));
}

}  // namespace
}  // namespace engine
