#pragma once

#include <string>
#include <vector>

#include "engine/activity/activity_bridge.h"
#include "engine/activity/jni/jni_activity_bridge.h"

namespace engine {

// The controls of the emulated device's game activity (the Java class
// kestrel.app.GameActivity), for tests, benchmarks and the desktop host: what
// the activity was called with, and what its channel SDK stand-ins do next.
//
// The activity answers "DoSdkLogin" after a short delay with
// `OnGetAccountLoginData` (or `OnXiaomiLoginFail` while logins fail),
// "DoSdkLogout" with `OnLogoutAccount`, "CheckRealNameStuff" with
// `OnChannelRealNameStuffCheck`, "ExitGame" with `OnExitGame` to
// "GameManager", and copies the picture of "CaptureAndSaveToAlbum" into the
// album folder. Its answers go to "ChannelReceiver" from its SDK thread.
//
// Threads: any thread; each control is one call into the running activity.
// Failures of the Java side raise JavaError.
class EmulatedGameActivity {
 public:
  static constexpr const char* CHANNEL_RECEIVER = "ChannelReceiver";

  explicit EmulatedGameActivity(const JniActivityBridge& bridge) : bridge_(bridge) {}

  // Every call so far, in order, as the Java side saw it:
  // "ReportEvent(Integer 3, String level=5)".
  std::vector<std::string> RecordedCalls() const;

  // Whether calls are recorded (on at start); a benchmark turns it off.
  void RecordCalls(bool record) const;
  // Makes every later call of `method` throw IllegalStateException(message).
  void FailCallsOf(const std::string& method, const std::string& message) const;
  // Logins answer with the login failure instead of login data.
  void FailLogins(bool fail) const;
  void SetLoginAnswer(const std::string& data, int delayMilliseconds) const;
  void SetRealNameAge(const std::string& age) const;
  // The player switches account in the channel's screen: `OnSwitchAccount(data)`.
  void SwitchAccount(const std::string& data) const;
  // The channel's app wakes the game: `OnTencentSelectedWakeUp(platform)`.
  void WakeUp(const std::string& platform) const;
  // Sends the calls in order from the activity's SDK thread.
  void SendFromSdkThread(const std::vector<IncomingActivityCall>& calls) const;
  // Sends one call `count` times from the calling thread, through Java.
  void SendRepeatedly(int count, const IncomingActivityCall& call) const;

  // Waits until the SDK thread has run everything given to it so far, the
  // delayed login answers included.
  void AwaitSdkThreadIdle() const;

  // Keeps a weak reference to every argument the activity receives from now on.
  void TrackArguments(bool track) const;
  // How many tracked arguments a garbage collection leaves reachable.
  int LiveTrackedArguments() const;
  std::vector<std::string> JavaThreadNames() const;
  std::string AlbumFolder() const;

 private:
  // Runs `call(env, activity, methodId)` for the activity's method `method`
  // of `signature` inside a local reference frame; throws JavaError when the
  // method is missing or threw.
  template <typename Call>
  auto Control(const char* method, const char* signature, Call&& call) const;
  std::vector<std::string> StringArrayControl(const char* method) const;

  const JniActivityBridge& bridge_;
};

}  // namespace engine
