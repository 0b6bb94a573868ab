#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "apps/host/host_process.h"
#include "apps/kestrel/host_options.h"
#include "apps/kestrel/host_platform.h"
#include "apps/kestrel/launch_console.h"
#include "apps/kestrel/live_reload.h"
#include "apps/kestrel/pageless_update_boxes.h"
#include "engine/runtime/handle.h"

namespace Kestrel::app {

// The exit statuses a run of the desktop shell ends with, besides what the
// game quits with; the rows of apps/exit-statuses/exit_statuses.h say when,
// and --help prints them.
struct ShellExit {
  static constexpr int NO_GAME_SCENE = 1;
  static constexpr int LAUNCH_STOPPED = 3;
  static constexpr int SCRIPTS_FAILED = 4;
  static constexpr int GAVE_UP_WAITING = 5;
  // SIGINT and SIGTERM: 128 + the signal's number, 130 and 143
  // (StopSignals::ExitStatusOf).
};

// Lays the command line over the process's configuration and applies it: the
// configuration in force (Configuration::Active), the device it emulates and
// the network settings, and --verbose's script log. The error names the file
// or flag that failed. Main thread, before the host's process is made.
std::optional<std::string> ConfigureShell(const HostOptions& options);

// One run of the desktop shell once its command line was read: the game scene
// built into the host's process, the platform's activity, the launch page as
// lines, and what ends the run. `kestrel` drives it in real time and the
// tests of the host step it by hand; both call `AfterFrame` after each frame.
//
// A run ends, besides the game's own quit (`Application.Quit`, a window's
// close) and the end of --frames:
// - on SIGINT or SIGTERM (StopSignals): as a window close does, then 128 + N;
// - in a run nobody attends (no window, no terminal): on a box the flags do
//   not answer; on a script start that failed, with its error; and after
//   --wait-limit seconds (unscaled game time) of waiting for what nobody will
//   answer: a launch page that shows no box but does not go on (the channel's
//   login data; the gate's server set while no request is in flight), a
//   --click path that does not show once the game's scripts started. Each
//   says what it was, in one line. A request in flight ends by its own
//   time-out, and the update's own states keep their rules (the size
//   question has no time-out; a scripted run answers it or stops on it).
//
// With --skip-launch the game manager starts after the first frame, once the
// activity is there, without the launch page: nothing is downloaded (there is no gate reply, so no resource server
// address); the game plays the files the data folder holds. A box of the
// update that no page shows then (PagelessUpdateBoxes) ends the run as an
// unanswered box does.
//
// With --live (LiveReload) the game restarts whenever the resource server's
// index changes, and a script start that failed does not end a run nobody
// attends: the next change may mend it.
//
// Threads: main thread only, between frames. Holds a reference to the
// process, which must outlive it.
class ShellRun {
 public:
  struct Attendance {
    bool someoneThere = false;  // a window or a terminal: a person can answer
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  };

  ShellRun(HostProcess& process, const HostOptions& options, std::ostream& out, Attendance attendance,
           HostPlatform::BridgeMaker makeBridge = {});
  ShellRun(const ShellRun&) = delete;
  ShellRun& operator=(const ShellRun&) = delete;

  // Whether the game scene built; without it there is nothing to run.
  bool Built() const { return static_cast<bool>(gameManager_); }

  // After each frame; false once the run is over (a quit request is then
  // made, so the frame driver sends the quit event to the components).
  bool AfterFrame();
  // The person's key, for the launch page's boxes.
  void Answer(std::string_view key) { console_.Answer(key); }
  const LaunchConsole& Console() const { return console_; }

  // Prints how the run ended (the managers in start-up order, the frames
  // run, the reason a scripted run was ended) and gives the exit status.
  int Finish(long framesRun);

 private:
  // Ends the run with `status`, printing `line` (none for a plain quit).
  void End(int status, std::string line = {});
  void ReportScriptStart();
  void WatchWaits();

  HostProcess& process_;
  HostOptions options_;
  std::ostream& out_;
  Attendance attendance_;
  HostPlatform platform_;
  engine::ObjectRef gameManager_;
  LaunchConsole console_;
  std::optional<LiveReload> live_;
  std::optional<PagelessUpdateBoxes> pagelessBoxes_;  // with --skip-launch
  bool gameManagerStarted_ = false;                   // by --skip-launch
  bool initReported_ = false;
  bool failureReported_ = false;
  bool scriptsSeen_ = false;  // the current game manager has started the game's scripts
  std::optional<int> status_;
  std::string endLine_;
  // What the run waits for and since when (unscaled game seconds).
  std::string waitingFor_;
  engine::ComponentRef<engine::Component> waitingOn_;  // the launch page waiting, if it is one
  double waitingSince_ = 0;
};

}  // namespace Kestrel::app
