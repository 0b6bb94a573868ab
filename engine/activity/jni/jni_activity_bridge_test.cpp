/*
 * Runs the bridge against a real embedded JVM. Tests call Java through the static
 * `ActivityBridge::Call` and read back through `EmulatedGameActivity` what the Java side recorded.
 * Messages the other way start on an activity thread, pass through `DeliverIncomingCallsTo`, and
 * reach a `MessageLog` component when `ManualDriver` steps a frame. Tests of incoming messages
 * therefore keep one order: act, `AwaitSdkThreadIdle`, `Step`, then check.
 */
#include "engine/activity/jni/jni_activity_bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "engine/activity/jni/emulated_game_activity.h"
#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime.h"
#include "engine/testing/test_folder.h"

namespace engine {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Records every message its object receives, with the thread it ran on.
struct MessageLog : Component {
  // Read once, in OnCreate; names added later get no handler.
  std::vector<std::string> methods;
  std::vector<std::string> received;
  std::vector<std::thread::id> threads;
  explicit MessageLog(std::vector<std::string> handled) : methods(std::move(handled)) {}
  void OnCreate() override {
    for (const auto& method : methods) {
      // `method` is captured by value, so each handler keeps its own copy of the name.
      RegisterMessageHandler(method, [this, method](const std::string& argument) {
        // A message sent without an argument is logged with empty parentheses, so the log cannot
        // tell it from one sent with an empty string.
        received.push_back(method + "(" + argument + ")");
        threads.push_back(std::this_thread::get_id());
      });
    }
  }
};

class JniActivityBridgeTest : public ::testing::Test {
 protected:
  // Declared first and so destroyed last: the bridge is given this folder's path and must be gone
  // before the folder is.
  testing::TestFolder device;
  // Before the bridge, so that it outlives the receiver delivering into it.
  Runtime runtime;
  ManualDriver driver{runtime};
  // Optional so that a test can end the bridge early with `reset()` and launch another, since only
  // one may live at a time.
  std::optional<JniActivityBridge> bridge{JniActivityBridge::Options{.deviceFolder = device.Path().string()}};
  EmulatedGameActivity activity{*bridge};
};

TEST_F(JniActivityBridgeTest, EveryActivityMethodIsCalledWithItsBoxedArguments) {
  // The three DoSdkLogin rows differ only in their argument types, so they show that the overload
  // is picked by the exact type list. The CaptureAndSaveToAlbum row names a source file that does
  // not exist, and still expects the call to return normally and be recorded.
  const struct {
    std::string method;
    std::vector<ActivityArgument> arguments;
    std::string seenByJava;
  } cases[] = {
      {"DoSdkLogin", {}, "DoSdkLogin()"},
      {"DoSdkLogin", {7}, "DoSdkLogin(Integer 7)"},
      {"DoSdkLogin", {std::string("data")}, "DoSdkLogin(String data)"},
      {"LostAuthLogin", {2}, "LostAuthLogin(Integer 2)"},
      {"ShowLoginSuccessToast", {}, "ShowLoginSuccessToast()"},
      {"DoSdkLogout", {}, "DoSdkLogout()"},
      {"ReportRestart", {}, "ReportRestart()"},
      {"ReportAccountLogin", {}, "ReportAccountLogin()"},
      {"ShowLoginNotice", {}, "ShowLoginNotice()"},
      {"ExitGame", {}, "ExitGame()"},
      {"UploadUserInfo", {std::string("{\"level\":5}")}, "UploadUserInfo(String {\"level\":5})"},
      {"CheckRealNameStuff",
       {std::string("token"), std::string("user-9")},
       "CheckRealNameStuff(String token, String user-9)"},
      {"ReportEvent", {-3, std::string("level=5")}, "ReportEvent(Integer -3, String level=5)"},
      {"ReportCustomEvent",
       {std::string("first_pay"), std::string("")},
       "ReportCustomEvent(String first_pay, String )"},
      {"CaptureAndSaveToAlbum",
       {std::string("/missing/shot.png"), std::string("shot.png")},
       "CaptureAndSaveToAlbum(String /missing/shot.png, String shot.png)"},
  };
  std::vector<std::string> expected;
  for (const auto& [method, arguments, seenByJava] : cases) {
    ActivityBridge::Call(method, arguments);
    expected.push_back(seenByJava);
  }
  // Compares the whole list in order, so a lost, repeated or reordered call fails as well as a
  // wrongly boxed one.
  EXPECT_THAT(activity.RecordedCalls(), ElementsAreArray(expected));
}

TEST_F(JniActivityBridgeTest, AMissingMethodOrAJavaExceptionRaisesWithTheJavaText) {
  // The first three rows fail at method lookup, before any Java code of the activity runs. The
  // last finds its method, which then throws.
  const struct {
    std::string method;
    std::vector<ActivityArgument> arguments;
    std::string text;
  } cases[] = {
      {"NoSuchMethod", {1}, "no method \"NoSuchMethod\" taking (Integer): java.lang.NoSuchMethodError: NoSuchMethod"},
      {"DoSdkLogin", {1, 2}, "no method \"DoSdkLogin\" taking (Integer, Integer)"},
      {"UploadUserInfo", {5}, "no method \"UploadUserInfo\" taking (Integer)"},
      {"UploadUserInfo",
       {std::string("{}")},
       "\"UploadUserInfo\" threw: java.lang.IllegalStateException: not logged in"},
  };
  // Affects only the last row: `UploadUserInfo` with an Integer already fails at lookup.
  activity.FailCallsOf("UploadUserInfo", "not logged in");
  for (const auto& [method, arguments, text] : cases) {
    SCOPED_TRACE(method);
    try {
      ActivityBridge::Call(method, arguments);
      // This records a failure without throwing, so the handler below does not swallow it.
      ADD_FAILURE() << "the call returned";
    } catch (const ActivityCallError& error) {
      EXPECT_THAT(error.what(), HasSubstr(text));
    }
  }
  ActivityBridge::Call("ReportRestart");
  // Of the four failed calls only the one that reached Java was recorded, which shows that the
  // activity notes a call before it throws.
  EXPECT_THAT(activity.RecordedCalls(), ElementsAre("UploadUserInfo(String {})", "ReportRestart()"))
      << "the bridge works on after a failed call";
}

TEST_F(JniActivityBridgeTest, WithoutABridgeACallRaisesAndAnotherActivityCanLaunch) {
  ActivityBridge::Call("ReportRestart");
  EXPECT_THROW(JniActivityBridge({.deviceFolder = device.Path().string()}), ActivityCallError)
      << "one activity at a time";
  // The running bridge has to be destroyed before `relaunched` is constructed, or that constructor
  // would throw like the one above.
  bridge.reset();
  try {
    ActivityBridge::Call("ReportRestart");
    ADD_FAILURE() << "called without a bridge";
  } catch (const ActivityCallError& error) {
    EXPECT_THAT(error.what(), HasSubstr("\"ReportRestart\": no Java bridge"));
  }
  const JniActivityBridge relaunched({.deviceFolder = device.Path().string()});
  // A new wrapper is made around `relaunched`, because the fixture's `activity` was built from the
  // bridge just destroyed. The list is empty although the first activity had recorded a
  // ReportRestart.
  EXPECT_THAT(EmulatedGameActivity(relaunched).RecordedCalls(), IsEmpty()) << "a fresh activity";
  ActivityBridge::Call("ReportAccountLogin");
  EXPECT_THAT(EmulatedGameActivity(relaunched).RecordedCalls(), ElementsAre("ReportAccountLogin()"));
}

TEST_F(JniActivityBridgeTest, ManyCallsLeaveNoJavaObjectReachable) {
  // Switched on before the loop so that the arguments of all 2000 calls are counted.
  activity.TrackArguments(true);
  for (int index = 0; index < 2000; ++index) {
    // `Integer.valueOf` keeps the values from -128 to 127 in a permanent cache, and such boxes
    // would stay reachable however carefully the bridge released them. Numbers from 100000 to
    // 101999 lie outside it by default, so each call boxes a new object that can be collected.
    ActivityBridge::Call("ReportEvent", {100000 + index, "event " + std::to_string(index)});
  }
  // Proves that the calls arrived; without it, zero live arguments could also mean that nothing
  // was sent.
  EXPECT_EQ(activity.RecordedCalls().size(), 2000u);
  EXPECT_EQ(activity.LiveTrackedArguments(), 0) << "a call's local references outlived it";
}

TEST_F(JniActivityBridgeTest, IncomingCallsFromAJavaThreadArriveOnTheMainThreadInOrder) {
  ObjectRef object = runtime.CreateObject("ChannelReceiver");
  auto receiver = object->AddComponent<MessageLog>(
      std::vector<std::string>{"OnGetAccountLoginData", "OnLogoutAccount", "SetAdaultState"});
  DeliverIncomingCallsTo(*bridge, runtime);

  std::vector<IncomingActivityCall> calls;
  std::vector<std::string> expected;
  // The running number in each token makes any change of order visible in the final comparison.
  for (int index = 0; index < 20; ++index) {
    calls.push_back({"ChannelReceiver", "OnGetAccountLoginData", "token-" + std::to_string(index)});
    expected.push_back("OnGetAccountLoginData(token-" + std::to_string(index) + ")");
  }
  // With no argument at all the handler still runs and sees an empty string.
  calls.push_back({"ChannelReceiver", "OnLogoutAccount", std::nullopt});
  expected.emplace_back("OnLogoutAccount()");
  // The last character takes four bytes in UTF-8, while JNI's modified UTF-8 writes such a
  // character as two three-byte surrogates. The text comes back equal only if it is converted
  // properly in both directions.
  calls.push_back({"ChannelReceiver", "SetAdaultState", "成年 \xF0\x9F\x90\xA6"});
  expected.emplace_back("SetAdaultState(成年 \xF0\x9F\x90\xA6)");
  activity.SendFromSdkThread(calls);
  // Waiting first gives the emptiness check its meaning: the Java thread has finished sending, so
  // an empty log shows that the messages are being held, not that they are still on their way.
  activity.AwaitSdkThreadIdle();
  EXPECT_THAT(receiver->received, IsEmpty()) << "delivered before the main thread's next frame";

  // A single frame has to deliver all 22 messages.
  driver.Step(1.0 / 60);
  EXPECT_THAT(receiver->received, ElementsAreArray(expected));
  // The test's own thread drives the frames, so it counts as the main thread here.
  for (const auto& thread : receiver->threads) EXPECT_EQ(thread, std::this_thread::get_id());
}

TEST_F(JniActivityBridgeTest, TheChannelStandInsAnswerAsTheSdksWould) {
  auto channel = runtime.CreateObject("ChannelReceiver")
                     ->AddComponent<MessageLog>(std::vector<std::string>{
                         "OnGetAccountLoginData", "OnXiaomiLoginFail", "OnLogoutAccount", "OnSwitchAccount",
                         "OnTencentSelectedWakeUp", "OnChannelRealNameStuffCheck"});
  auto gameManager =
      runtime.CreateObject("GameManager")->AddComponent<MessageLog>(std::vector<std::string>{"OnExitGame"});
  DeliverIncomingCallsTo(*bridge, runtime);

  activity.SetLoginAnswer("login-data-1", 20);
  activity.SetRealNameAge("16");
  // The rows share one activity and depend on their order: the successful login must come before
  // the row that makes logins fail.
  const struct {
    std::function<void()> act;
    std::string answer;
  } cases[] = {
      {[] { ActivityBridge::Call("DoSdkLogin"); }, "OnGetAccountLoginData(login-data-1)"},
      {[this] {
         // Stays on for the remaining rows, none of which logs in.
         activity.FailLogins(true);
         ActivityBridge::Call("DoSdkLogin", {5});
       },
       "OnXiaomiLoginFail()"},
      {[] { ActivityBridge::Call("DoSdkLogout"); }, "OnLogoutAccount(0)"},
      {[this] { activity.SwitchAccount("login-data-2"); }, "OnSwitchAccount(login-data-2)"},
      {[this] { activity.WakeUp("2"); }, "OnTencentSelectedWakeUp(2)"},
      {[] {
         ActivityBridge::Call("CheckRealNameStuff", {std::string("token"), std::string("user")});
       },
       "OnChannelRealNameStuffCheck(16)"},
  };
  for (const auto& [act, answer] : cases) {
    SCOPED_TRACE(answer);
    // Emptied for each row, so that the check below demands exactly one answer and an extra
    // message also fails.
    channel->received.clear();
    act();
    // The answer is sent from another thread; stepping the frame before that thread is idle could
    // miss it.
    activity.AwaitSdkThreadIdle();
    driver.Step(1.0 / 60);
    EXPECT_THAT(channel->received, ElementsAre(answer));
  }

  // Kept out of the table because this answer goes to the GameManager object, whose log is
  // separate from the channel's.
  ActivityBridge::Call("ExitGame");
  activity.AwaitSdkThreadIdle();
  driver.Step(1.0 / 60);
  EXPECT_THAT(gameManager->received, ElementsAre("OnExitGame(0)"));
}

TEST_F(JniActivityBridgeTest, AScreenshotIsCopiedIntoTheAlbumUnderItsBareName) {
  testing::WriteWholeFile(device / "shot.png", "picture bytes");
  const std::string shot = (device / "shot.png").string();
  ActivityBridge::Call("CaptureAndSaveToAlbum", {shot, std::string("shot.png")});
  // Only the last part of the name is used, so this one is stored as escaped.png.
  ActivityBridge::Call("CaptureAndSaveToAlbum", {shot, std::string("../../escaped.png")});
  // This name has no usable last part: the call must return without throwing and add nothing to
  // the album.
  ActivityBridge::Call("CaptureAndSaveToAlbum", {shot, std::string("..")});

  const std::filesystem::path album = activity.AlbumFolder();
  EXPECT_EQ(album, device / "album");
  EXPECT_EQ(testing::ReadWholeFile(album / "shot.png"), "picture bytes");
  EXPECT_EQ(testing::ReadWholeFile(album / "escaped.png"), "picture bytes") << "kept inside the album";
  // Joined to the album folder unchanged, "../../escaped.png" would climb past the album and the
  // device folder and land exactly here.
  EXPECT_FALSE(std::filesystem::exists(device.Path().parent_path() / "escaped.png"));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(album)) ++files;
  // Three calls but two files, shot.png and escaped.png.
  EXPECT_EQ(files, 2u);
}

}  // namespace
}  // namespace engine
