#pragma once

#include <memory>
#include <string>

#include "apps/kestrel/host_options.h"
#include "engine/activity/activity_bridge.h"
#include "engine/activity/notification_service.h"
#include "engine/runtime/runtime.h"

struct lua_State;

namespace Kestrel::app {

// What the desktop shell provides that a phone's platform would: the
// activity bridge and the notification service (both current for the
// process while this lives), the scripts' `Application.Quit(status)`, and the
// UI components' scene readers on the resource manager once it is there, so
// bundles from the CDN can place them.
//
// The JNI bridge runs the emulated device's Java activity; when the JVM does
// not start, the host says so and runs with the recording bridge, as it does
// when asked for it.
//
// Threads: main thread only. Incoming activity calls are posted into the
// runtime's message queue and arrive in the next frame. Holds a reference to
// the runtime, which must outlive it; build it before the managers start and
// destroy it after the runtime stopped running frames.
class HostPlatform {
 public:
  HostPlatform(engine::Runtime& runtime, BridgeChoice bridge);
  ~HostPlatform();
  HostPlatform(const HostPlatform&) = delete;
  HostPlatform& operator=(const HostPlatform&) = delete;

  // "jni" or "recording".
  const std::string& BridgeName() const { return bridgeName_; }

  // Puts the channel's receiver object into the scene and, for a channel that
  // logs in through its own account, asks the activity for the login data
  // the launch page waits for. After the game scene was built.
  void StartChannelLogin();
  // After each frame: hooks up what appeared in it.
  void AfterFrame();
  // Whether the game manager ran the game's scripts (`Game.OnInitOK`).
  bool GameStarted() const;
  // The status the scripts quit with; 0 when they set none.
  int ExitStatus() const { return exitStatus_; }

 private:
  static int ScriptQuit(lua_State* L);

  engine::Runtime& runtime_;
  engine::NotificationService notifications_;
  std::unique_ptr<engine::ActivityBridge> bridge_;
  std::string bridgeName_;
  bool uiReadersRegistered_ = false;
  int exitStatus_ = 0;
};

}  // namespace Kestrel::app
