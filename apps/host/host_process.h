#pragma once

#include <memory>
#include <string_view>

#include "apps/host/manager_bindings.h"
#include "engine/activity/activity_bridge.h"
#include "engine/activity/notification_service.h"
#include "engine/http/http_client.h"
#include "engine/runtime/handle.h"
#include "engine/runtime/runtime.h"

struct lua_State;

namespace Kestrel::app {

// A host's process: the runtime and the facilities the process has once,
// each with this one owner, made before any component can borrow it and
// kept until after the last component is gone. The shell (`kestrel`), the
// script tool (`kestrel-lua`) and the tests of the host are all built on it,
// so what they run is wired the same way.
//
//   the HTTP client        current for the process; updated here once a
//                          frame (before any component's update) and by
//                          nobody else; components borrow it
//   the notification       current for the process
//   service
//   the activity bridge    current from `StartActivity` on; its incoming
//                          calls are posted into the runtime's queue until
//                          the runtime goes
//   "ChannelReceiver",     root scene objects kept across scene loads, so a
//   "GameLogger",          restart neither loses the channel's answers nor
//   "AttributionManager"   starts a second log or attribution service (the
//                          shell only: the script tool writes no log and
//                          takes no channel calls)
//
// The constructor also binds the managers for `host` (BindManagers), so the
// game scene built into the runtime attaches them, publishes the scripts'
// `Application.Quit(status)` (the status is kept for the host's exit), and
// gives every resource manager that appears the UI components' scene
// readers at the start of the next frame, before it loads a template, so
// bundles place `WrapVerticalGrid` and the others in both hosts alike.
//
// Order: the runtime goes first (every component's OnDestroy runs while the
// facilities it borrowed still exist), then the bridge, the notification
// service and the HTTP client. The process-wide configuration and device
// settings must be applied before construction (the game logger's file goes
// into the writable data folder).
//
// Threads: main thread only; the bridge's incoming calls may come from any
// thread, as the bridge's header says, and never reach the runtime after it
// began to go.
class HostProcess {
 public:
  static constexpr std::string_view GAME_LOGGER_OBJECT = "GameLogger";
  static constexpr std::string_view ATTRIBUTION_OBJECT = "AttributionManager";

  explicit HostProcess(Host host);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  engine::Runtime& Runtime() { return runtime_; }
  engine::HttpClient& Http() { return http_; }
  engine::NotificationService& Notifications() { return notifications_; }

  // Makes `bridge` the process's activity bridge for the rest of the run and
  // delivers its incoming calls into the runtime. Once only: a second call
  // keeps the first bridge and drops `bridge`.
  void StartActivity(std::unique_ptr<engine::ActivityBridge> bridge);
  // The bridge once the activity started, or nullptr.
  engine::ActivityBridge* Bridge() const { return bridge_.get(); }
  // The status the scripts quit with (`Application.Quit(status)`); 0 when
  // they set none.
  int ExitStatus() const { return exitStatus_; }
  // Gives the UI components' readers to the resource manager now, when it is
  // new: for a host that runs scripts before its first frame.
  void RegisterUiReadersOnNewResourceManager();

 private:
  static int ScriptQuit(lua_State* L);

  int exitStatus_ = 0;
  engine::ComponentRef<engine::Component> readersOn_;  // the resource manager that has the UI readers
  engine::HttpClient http_;
  engine::NotificationService notifications_;
  std::unique_ptr<engine::ActivityBridge> bridge_;
  engine::Runtime runtime_;
};

}  // namespace Kestrel::app
