#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

enum class UrlLaunchOutcome {
  Opened,        // handed to the system's URL opener
  Recorded,      // recording mode: kept in the record, nothing opened
  Rejected,      // not a URL we open; the problem names its scheme and why
  LaunchFailed,  // the opener could not be started; the problem says why
};

std::string_view ToString(UrlLaunchOutcome outcome);

// What became of one URL given to `UrlLauncher::Open`.
struct UrlLaunch {
  UrlLaunchOutcome outcome = UrlLaunchOutcome::Rejected;
  // Why the URL was not opened (`Rejected`, `LaunchFailed`); empty otherwise.
  std::string problem;

  // Handed to the opener, or kept by recording mode.
  bool Accepted() const { return outcome == UrlLaunchOutcome::Opened || outcome == UrlLaunchOutcome::Recorded; }
};

// Opens web pages and app-store links with the system's URL handler (the
// browser, or the store app a store link names).
//
// Opened are absolute http and https URLs with a host, and links of the app
// stores' own schemes (`STORE_SCHEMES`: "market:" and the Android stores'
// schemes, Apple's "itms-apps:", "itms-services:", ...) with something after
// the colon; schemes are compared without regard to case. Every other scheme
// is refused, among them those that would reach past a page: "file:" and
// "content:" (the device's files and other apps' data), "javascript:",
// "vbscript:" and "data:" (code or a document of the link's own), "intent:"
// and "android-app:" (any part of any app). A URL with a space or a control
// character is refused whole. The URL is never seen by a shell: the opener
// program (default "xdg-open") is started directly with the URL as its one
// argument. The opener runs on its own; `Open` does not wait for it. Openers
// that have exited are reaped on the next `Open` or by `WaitForOpeners`.
//
// `Open` logs nothing: the caller says what it could not open, with the
// problem it is given back.
//
// In recording mode, which tests switch on, accepted URLs are recorded and
// nothing is started. Rejection is the same in both modes.
//
// Threads: any thread; the record and the settings are guarded.
class UrlLauncher {
 public:
  // The schemes of app-store links, in lower case.
  static constexpr std::array<std::string_view, 14> STORE_SCHEMES = {
      "market",                                        // Google Play, and the Android stores that answer it
      "itms-apps",     "itms-appss", "itms", "itmss",  // Apple's App Store and iTunes Store
      "itms-services",                                 // Apple's install of an app from its manifest
      "amzn",                                          // Amazon Appstore
      "samsungapps",                                   // Samsung Galaxy Store
      "appmarket",                                     // Huawei AppGallery
      "mimarket",                                      // Xiaomi GetApps
      "oppomarket",                                    // OPPO App Market
      "vivomarket",                                    // vivo App Store
      "tmast",                                         // Tencent MyApp
      "mstore",                                        // Meizu App Store
  };

  [[nodiscard]] static UrlLaunch Open(std::string_view url);

  // Empty when `url` would be opened; otherwise why not, naming the scheme
  // but not the rest of the URL (which may carry a token).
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
