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
// when asked for it. The activity starts once the launch page is up, so the
// JVM's start-up falls inside the page's minimum display time rather than
// before it (the page calls no activity method on its first start).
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

  // Starts the activity and its bridge, puts the channel's receiver object
  // into the scene and, for a channel that logs in through its own account,
  // asks the activity for the login data the launch page waits for. After the
  // game scene's first frame; prints which bridge runs.
  void StartActivity();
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
  BridgeChoice bridgeChoice_;
  std::unique_ptr<engine::ActivityBridge> bridge_;
  bool uiReadersRegistered_ = false;
  int exitStatus_ = 0;
};

}  // namespace Kestrel::app
