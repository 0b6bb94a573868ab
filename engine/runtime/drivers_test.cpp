#include "engine/runtime/drivers.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "engine/runtime/runtime.h"
#include "engine/runtime/runtime_test_support.h"

namespace engine {
namespace {

TEST(FrameClock, ScaledAndUnscaledTimeAdvanceApart) {
  FrameClock clock;
  clock.Advance(0.5);
  clock.SetTimeScale(2);
  clock.Advance(0.25);
  clock.SetTimeScale(-1);  // taken as 0
  clock.Advance(1.0);
  clock.SetTimeScale(1);
  clock.Advance(-3);  // a clock step backwards counts as no time
  EXPECT_EQ(clock.FrameCount(), 4);
  EXPECT_DOUBLE_EQ(clock.Time(), 1.0);
  EXPECT_DOUBLE_EQ(clock.UnscaledTime(), 1.75);
  EXPECT_DOUBLE_EQ(clock.DeltaTime(), 0);
  EXPECT_DOUBLE_EQ(clock.UnscaledDeltaTime(), 0);
}

TEST(ManualDriver, StepsFramesWithTheGivenDurations) {
  Runtime runtime;
  ManualDriver driver(runtime);
  driver.StepFrames(3, 0.25);
  driver.Step(0.5);
  EXPECT_EQ(runtime.Clock().FrameCount(), 4);
  EXPECT_DOUBLE_EQ(runtime.Clock().Time(), 1.25);
  EXPECT_DOUBLE_EQ(runtime.Clock().DeltaTime(), 0.5);

  EXPECT_TRUE(driver.StepUntil([&] { return runtime.Clock().FrameCount() == 10; }, 100));
  EXPECT_EQ(runtime.Clock().FrameCount(), 10);
  EXPECT_FALSE(driver.StepUntil([] { return false; }, 5));
  EXPECT_EQ(runtime.Clock().FrameCount(), 15);
}

TEST(RealTimeDriver, RunsWhileAskedWithRealNonNegativeDeltas) {
  Runtime runtime;
  runtime.Clock().SetTargetFrameRate(0);  // unthrottled, so the test does not wait
  std::vector<double> deltas;
  struct DeltaProbe : Component {
    explicit DeltaProbe(std::vector<double>& seen) : seen_(seen) {}
    void OnUpdate() override { seen_.push_back(OwnerRuntime().Clock().UnscaledDeltaTime()); }
    std::vector<double>& seen_;
  };
  runtime.CreateObject("Probe")->AddComponent<DeltaProbe>(deltas);
  int checks = 0;
  const long frames = RealTimeDriver(runtime).Run([&] { return ++checks <= 5; });
  EXPECT_EQ(frames, 5);
  ASSERT_EQ(deltas.size(), 5u);
  for (double delta : deltas) EXPECT_GE(delta, 0);
  EXPECT_DOUBLE_EQ(runtime.Clock().UnscaledTime(), deltas[1] + deltas[2] + deltas[3] + deltas[4]);
}

TEST(Drivers, QuitRequestSendsQuitAndStopsAfterThatFrameInRealTimeAndStepped) {
  struct Quitter : engine::testing::Recorder {
    using Recorder::Recorder;
    void OnUpdate() override {
      Add("Update");
      OwnerRuntime().RequestQuit();
    }
  };
  const std::vector<std::pair<const char*, std::function<long(Runtime&)>>> drivers{
      {"real time", [](Runtime& runtime) { return RealTimeDriver(runtime).Run([] { return true; }); }},
      {"stepped", [](Runtime& runtime) { return ManualDriver(runtime).Run([] { return true; }, 100); }},
  };
  for (const auto& [name, run] : drivers) {
    SCOPED_TRACE(name);
    std::vector<std::string> events;
    Runtime runtime;
    runtime.Clock().SetTargetFrameRate(0);
    runtime.CreateObject("App")->AddComponent<Quitter>(events, "App");
    EXPECT_EQ(run(runtime), 1);
    EXPECT_EQ(events.back(), "App:Quit");
  }
  Runtime runtime;
  int checks = 0;
  EXPECT_EQ(ManualDriver(runtime).Run([&] { return ++checks <= 5; }, 100), 5) << "stops when told";
  EXPECT_EQ(ManualDriver(runtime).Run([] { return true; }, 7), 7) << "and at its frame limit";
}

}  // namespace
}  // namespace engine
