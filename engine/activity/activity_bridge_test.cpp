#include "engine/activity/activity_bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "engine/activity/recording_activity_bridge.h"
#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime.h"

namespace engine {
namespace {

using Call = RecordingActivityBridge::RecordedCall;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(ActivityBridgeTest, CallsAreBoxedInOrderAndRecorded) {
  RecordingActivityBridge bridge;
  ActivityBridge::Call("DoSdkLogin");
  ActivityBridge::Call("DoSdkLogin", {7});
  ActivityBridge::Call("DoSdkLogin", {std::string("data")});
  ActivityBridge::Call("ReportEvent", {3, std::string("level=5")});
  EXPECT_THAT(bridge.Calls(),
              ElementsAre(Call{"DoSdkLogin", {}}, Call{"DoSdkLogin", {7}}, Call{"DoSdkLogin", {std::string("data")}},
                          Call{"ReportEvent", {3, std::string("level=5")}}));
}

TEST(ActivityBridgeTest, AMissingMethodAJavaExceptionAndAMissingBridgeRaiseNamingTheMethod) {
  try {
    ActivityBridge::Call("ExitGame");
    ADD_FAILURE() << "called without a bridge";
  } catch (const ActivityCallError& error) {
    EXPECT_THAT(error.what(), HasSubstr("\"ExitGame\": no Java bridge"));
  }
  RecordingActivityBridge bridge;
  EXPECT_EQ(ActivityBridge::Current(), &bridge);
  try {
    ActivityBridge::Call("NoSuchMethod", {1});
    ADD_FAILURE() << "a missing method was called";
  } catch (const ActivityCallError& error) {
    EXPECT_THAT(error.what(), HasSubstr("no method \"NoSuchMethod\""));
  }
  bridge.FailWith("UploadUserInfo", "java.lang.IllegalStateException: not logged in");
  try {
    ActivityBridge::Call("UploadUserInfo", {std::string("{}")});
    ADD_FAILURE() << "a throwing method returned";
  } catch (const ActivityCallError& error) {
    EXPECT_THAT(error.what(), HasSubstr("IllegalStateException: not logged in"));
  }
}

TEST(ActivityBridgeTest, TheNewestBridgeIsCurrentUntilItGoes) {
  RecordingActivityBridge outer;
  {
    RecordingActivityBridge inner;
    EXPECT_EQ(ActivityBridge::Current(), &inner);
  }
  EXPECT_EQ(ActivityBridge::Current(), &outer);
}

struct Receiver : Component {
  std::vector<std::pair<std::string, std::thread::id>> received;
  void OnCreate() override {
    for (const char* method : {"OnGetAccountLoginData", "OnLogoutAccount"}) {
      RegisterMessageHandler(method, [this, method](const std::string& argument) {
        received.emplace_back(std::string(method) + "(" + argument + ")", std::this_thread::get_id());
      });
    }
  }
};

TEST(ActivityBridgeTest, IncomingCallsFromAJavaThreadArriveOnTheMainThreadInOrder) {
  Runtime runtime;
  ManualDriver driver(runtime);
  ObjectRef object = runtime.CreateObject("ChannelReceiver");
  ComponentRef<Receiver> receiver = object->AddComponent<Receiver>();
  RecordingActivityBridge bridge;
  DeliverIncomingCallsTo(bridge, runtime);
  bridge.AnswerWith("DoSdkLogin", [](RecordingActivityBridge& self, const Call&) {
    std::thread([&self] {
      for (int index = 0; index < 3; ++index) {
        self.Incoming("ChannelReceiver", "OnGetAccountLoginData", "token-" + std::to_string(index));
      }
      self.Incoming("ChannelReceiver", "OnLogoutAccount");
    }).join();
  });

  ActivityBridge::Call("DoSdkLogin");
  EXPECT_TRUE(receiver->received.empty()) << "delivered before the next frame";
  driver.Step(1.0 / 60);
  std::vector<std::string> names;
  for (const auto& [name, thread] : receiver->received) {
    names.push_back(name);
    EXPECT_EQ(thread, std::this_thread::get_id());
  }
  EXPECT_THAT(names, ElementsAre("OnGetAccountLoginData(token-0)", "OnGetAccountLoginData(token-1)",
                                 "OnGetAccountLoginData(token-2)", "OnLogoutAccount()"));
}

}  // namespace
}  // namespace engine
