#include "engine/activity/jni/java_virtual_machine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "engine/activity/jni/emulated_game_activity.h"
#include "engine/activity/jni/jni_activity_bridge.h"
#include "engine/testing/test_folder.h"

namespace engine {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

JavaVirtualMachine& Machine() {
  return JavaVirtualMachine::Start(JniActivityBridge::ActivityClassPath());
}

TEST(JavaVirtualMachineTest, TextCrossesIntoJavaAndBackUnchanged) {
  JNIEnv& env = Machine().Env();
  const struct {
    std::string utf8;
    std::size_t utf16Length;
  } cases[] = {
      {"", 0},
      {"plain ascii", 11},
      {"资源更新", 4},
      {"emoji \xF0\x9F\x90\xA6 outside the basic plane", 32},
      {std::string("a\0b", 3), 3},
  };
  for (const auto& [utf8, utf16Length] : cases) {
    SCOPED_TRACE(utf8);
    const LocalReferenceFrame frame(env);
    const jstring text = NewJavaString(env, utf8);
    EXPECT_EQ(static_cast<std::size_t>(env.GetStringLength(text)), utf16Length);
    EXPECT_EQ(ToUtf8(env, text), utf8);
  }
}

TEST(JavaVirtualMachineTest, BrokenUtf8AndLoneSurrogatesBecomeReplacementCharacters) {
  JNIEnv& env = Machine().Env();
  const std::string replacement = "\xEF\xBF\xBD";
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"cut \xE8\xB5", "cut " + replacement},
      {"stray \x80 byte", "stray " + replacement + " byte"},
      {"overlong \xC0\xAF", "overlong " + replacement},
      {"surrogate \xED\xA0\x80", "surrogate " + replacement},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    const LocalReferenceFrame frame(env);
    EXPECT_EQ(ToUtf8(env, NewJavaString(env, input)), expected);
  }
  const LocalReferenceFrame frame(env);
  const jchar lone[] = {u'x', 0xD800, u'y'};
  EXPECT_EQ(ToUtf8(env, env.NewString(lone, 3)), "x" + replacement + "y");
}

TEST(JavaVirtualMachineTest, ASecondStartWithAnotherClassPathIsRefused) {
  JavaVirtualMachine& machine = Machine();
  EXPECT_EQ(&JavaVirtualMachine::Start(JniActivityBridge::ActivityClassPath()), &machine);
  try {
    JavaVirtualMachine::Start("/elsewhere.jar");
    ADD_FAILURE() << "started with a second class path";
  } catch (const JavaError& error) {
    EXPECT_THAT(error.what(), HasSubstr("cannot start it again with \"/elsewhere.jar\""));
  }
}

TEST(JavaVirtualMachineTest, AThreadIsAttachedWhileItCallsAndDetachedWhenItEnds) {
  testing::TestFolder device;
  JniActivityBridge bridge({.deviceFolder = device.Path().string()});
  const EmulatedGameActivity activity(bridge);
  auto nativeThreads = [&activity] {
    std::vector<std::string> names;
    for (auto& name : activity.JavaThreadNames()) {
      if (name.starts_with("kestrel-native-")) names.push_back(name);
    }
    return names;
  };
  ASSERT_TRUE(nativeThreads().empty());

  std::mutex mutex;
  std::condition_variable changed;
  bool called = false;
  bool release = false;
  std::thread caller([&] {
    bridge.CallActivity("ReportRestart", {});
    std::unique_lock lock(mutex);
    called = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return called; });
  }
  EXPECT_THAT(nativeThreads(), Contains(StartsWith("kestrel-native-"))) << "the calling thread is attached";
  {
    const std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  caller.join();
  EXPECT_THAT(nativeThreads(), Not(Contains(StartsWith("kestrel-native-")))) << "the ended thread was detached";
  EXPECT_THAT(activity.RecordedCalls(), Contains("ReportRestart()"));
}

}  // namespace
}  // namespace engine
