// One call into the app's activity and one incoming message from it, through
// JNI into the embedded JVM, each beside its C++ peer measured in the same
// run: a plain virtual call through the bridge interface, and a message
// posted from C++ into the runtime's queue. Prints the ratios at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

#include "bench/common/run_times.h"
#include "engine/activity/jni/emulated_game_activity.h"
#include "engine/activity/jni/jni_activity_bridge.h"
#include "engine/runtime/drivers.h"
#include "engine/runtime/log.h"
#include "engine/runtime/runtime.h"
#include "engine/testing/test_folder.h"

namespace {

using engine::ActivityArgument;

constexpr int messagesPerBatch = 1000;

// The peer of a JNI call: the same interface, a body that does nothing.
class NullBridge final : public engine::ActivityBridge {
 public:
  void CallActivity(std::string_view method, std::span<const ActivityArgument> arguments) override {
    benchmark::DoNotOptimize(method.data());
    benchmark::DoNotOptimize(arguments.data());
  }
};

struct Counter : engine::Component {
  long received = 0;
  void OnCreate() override {
    RegisterMessageHandler("OnGetAccountLoginData", [this](const std::string&) { ++received; });
  }
};

// Made once: the device folder, the runtime with its receiver, the JNI
// bridge delivering into it, and the peer bridge.
struct Fixture {
  engine::testing::TestFolder device;
  engine::Runtime runtime;
  engine::ManualDriver driver{runtime};
  engine::ComponentRef<Counter> counter = runtime.CreateObject("ChannelReceiver")->AddComponent<Counter>();
  engine::JniActivityBridge bridge{{.deviceFolder = device.Path().string()}};
  engine::EmulatedGameActivity activity{bridge};
  NullBridge peer;

  Fixture() {
    engine::DeliverIncomingCallsTo(bridge, runtime);
    activity.RecordCalls(false);
    driver.Step(1.0 / 60);
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

const std::vector<ActivityArgument>& EventArguments() {
  static const std::vector<ActivityArgument> arguments = {3, std::string("level=5")};
  return arguments;
}

void VirtualCallReportEvent(benchmark::State& state) {
  engine::ActivityBridge* bridge = &Shared().peer;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bridge);
    bridge->CallActivity("ReportEvent", EventArguments());
  }
}
BENCHMARK(VirtualCallReportEvent);

void JniCallReportEvent(benchmark::State& state) {
  engine::ActivityBridge* bridge = &Shared().bridge;
  for (auto _ : state) bridge->CallActivity("ReportEvent", EventArguments());
}
BENCHMARK(JniCallReportEvent);

void JniCallWithoutArguments(benchmark::State& state) {
  engine::ActivityBridge* bridge = &Shared().bridge;
  for (auto _ : state) bridge->CallActivity("ReportRestart", {});
}
BENCHMARK(JniCallWithoutArguments);

// Per message: queued on the calling thread, delivered in the next frame.
void PostedMessageFromCxx(benchmark::State& state) {
  Fixture& fixture = Shared();
  for (auto _ : state) {
    for (int index = 0; index < messagesPerBatch; ++index) {
      fixture.runtime.PostMessage("ChannelReceiver", "OnGetAccountLoginData", "login-data");
    }
    fixture.driver.Step(1.0 / 60);
  }
  state.SetItemsProcessed(state.iterations() * messagesPerBatch);
}
BENCHMARK(PostedMessageFromCxx)->Unit(benchmark::kMicrosecond);

// The same messages sent from Java through the player's native SendMessage.
void IncomingMessageThroughJni(benchmark::State& state) {
  Fixture& fixture = Shared();
  const engine::IncomingActivityCall call{"ChannelReceiver", "OnGetAccountLoginData", "login-data"};
  const long before = fixture.counter->received;
  for (auto _ : state) {
    fixture.activity.SendRepeatedly(messagesPerBatch, call);
    fixture.driver.Step(1.0 / 60);
  }
  state.SetItemsProcessed(state.iterations() * messagesPerBatch);
  if (fixture.counter->received - before != state.iterations() * messagesPerBatch) {
    state.SkipWithError("messages were lost");
  }
}
BENCHMARK(IncomingMessageThroughJni)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  engine::Log::SetEcho(false);
  benchmark::Initialize(&argc, argv);
  kestrel_bench::RunTimes reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto nanoseconds = [&](const char* name) { return reporter.Seconds(name).value_or(0) * 1e9; };
  if (const auto ratio = reporter.Ratio("JniCallReportEvent", "VirtualCallReportEvent")) {
    std::printf("\nactivity call ReportEvent(Integer, String) through JNI: %.0f ns, %.0f x a virtual call (%.1f ns)\n",
                nanoseconds("JniCallReportEvent"), *ratio, nanoseconds("VirtualCallReportEvent"));
  }
  if (const auto ratio = reporter.Ratio("JniCallWithoutArguments", "VirtualCallReportEvent")) {
    std::printf("activity call without arguments through JNI: %.0f ns, %.0f x a virtual call\n",
                nanoseconds("JniCallWithoutArguments"), *ratio);
  }
  if (const auto ratio = reporter.Ratio("IncomingMessageThroughJni", "PostedMessageFromCxx")) {
    std::printf(
        "incoming message through JNI, delivered in the next frame: %.0f ns per message, %.2f x a message "
        "posted from C++ (%.0f ns)\n",
        nanoseconds("IncomingMessageThroughJni") / messagesPerBatch, *ratio,
        nanoseconds("PostedMessageFromCxx") / messagesPerBatch);
  }
  benchmark::Shutdown();
  return 0;
}
