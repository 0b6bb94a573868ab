#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "apps/host/host_process.h"
#include "apps/kestrel/host_options.h"
#include "engine/activity/activity_bridge.h"
#include "engine/activity/recording_activity_bridge.h"

namespace Kestrel::app {

// What the desktop shell gives its host process that a phone's platform
// would: the app's activity (the process itself publishes
// `Application.Quit(status)` and the UI components' scene readers).
//
// The activity: the JNI bridge runs the emulated device's Java activity; when
// the JVM does not start, the host says so and runs with the recording
// bridge, as it does when asked for it. The recording bridge then answers the
// channel login the way that activity does (`AnswerChannelLogin`), so a run
// without Java gets through a channel that logs in through its own account.
// The activity starts once the launch page is up, so the JVM's start-up falls
// inside the page's minimum display time rather than before it (the page
// calls no activity method on its first start).
//
// Threads: main thread only. Holds a reference to the process, which must
// outlive it; incoming activity calls go through the process's runtime queue.
class HostPlatform {
 public:
  // Makes the bridge for a run that names none on the command line (a test's
  // stand-in for the Java side); none gives the choice's own.
  using BridgeMaker = std::function<std::unique_ptr<engine::ActivityBridge>()>;

  // The login data the emulated device's activity answers "DoSdkLogin" with.
  static constexpr std::string_view LOGIN_DATA = R"({"account":"player-1","token":"sdk-token-1"})";

  HostPlatform(HostProcess& process, BridgeChoice bridge, BridgeMaker makeBridge = {});
  HostPlatform(const HostPlatform&) = delete;
  HostPlatform& operator=(const HostPlatform&) = delete;

  // Makes `bridge` answer every "DoSdkLogin" as the emulated device's
  // activity does: `OnGetAccountLoginData` with LOGIN_DATA to the channel's
  // receiver, arriving in the next frame.
  static void AnswerChannelLogin(engine::RecordingActivityBridge& bridge);

  // Starts the activity and its bridge and, for a channel that logs in
  // through its own account, asks the activity for the login data the launch
  // page waits for. After the game scene's first frame; prints which bridge
  // runs. Once; later calls do nothing.
  void StartActivity();

 private:
  std::unique_ptr<engine::ActivityBridge> MakeBridge();

  HostProcess& process_;
  BridgeChoice bridgeChoice_;
  BridgeMaker makeBridge_;
};

}  // namespace Kestrel::app
