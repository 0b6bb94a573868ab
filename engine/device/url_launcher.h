#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

enum class UrlLaunchOutcome {
  Opened,        // handed to the system's URL opener
  Recorded,      // recording mode: kept in the record, nothing opened
  Rejected,      // not a web URL we open; a warning names its scheme
  LaunchFailed,  // the opener could not be started; a warning says why
};

std::string_view ToString(UrlLaunchOutcome outcome);

// Opens web pages with the system's URL handler (browser or store app).
//
// Only absolute http and https URLs with a host are opened (the scheme is
// compared without regard to case); a URL with a space or a control character
// is rejected whole. The URL is never seen by a shell: the opener program
// (default "xdg-open") is started directly with the URL as its one argument.
// The opener runs on its own; `Open` does not wait for it. Openers that have
// exited are reaped on the next `Open` or by `WaitForOpeners`.
//
// In recording mode, which tests switch on, accepted URLs are recorded and
// nothing is started. Rejection is the same in both modes.
//
// Threads: any thread; the record and the settings are guarded.
class UrlLauncher {
 public:
  static UrlLaunchOutcome Open(std::string_view url);

  // Empty when `url` would be opened; otherwise why not, naming the scheme
  // but not the rest of the URL.
  static std::string CheckUrl(std::string_view url);

  // Replaces the program started for each URL; returns the previous one.
  // Looked up on PATH unless it contains a "/".
  static std::string SetOpenerProgram(std::string program);

  // Blocks until every opener started so far has exited; for orderly
  // shutdown and tests.
  static void WaitForOpeners();

  // Recording mode and what it has kept so far.
  struct Recording {
    bool on = false;
    std::vector<std::string> urls;
  };

 private:
  friend class UrlLaunchRecording;
  // Installs `recording` and returns the one it replaces.
  static Recording ExchangeRecording(Recording recording);
  static std::vector<std::string> RecordedUrls();
};

// Switches recording mode on, with an empty record, for as long as it lives;
// restores the previous mode and record when it ends. Main thread only.
class UrlLaunchRecording {
 public:
  UrlLaunchRecording();
  ~UrlLaunchRecording();
  UrlLaunchRecording(const UrlLaunchRecording&) = delete;
  UrlLaunchRecording& operator=(const UrlLaunchRecording&) = delete;

  // Every accepted URL since this recording began, in order.
  std::vector<std::string> Urls() const;

 private:
  UrlLauncher::Recording previous_;
};

}  // namespace engine
