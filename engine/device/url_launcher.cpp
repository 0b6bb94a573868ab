#include "engine/device/url_launcher.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

extern char** environ;

namespace engine {
namespace {

struct LauncherState {
  std::mutex mutex;
  std::string openerProgram = "xdg-open";
  UrlLauncher::Recording recording;
  std::vector<pid_t> runningOpeners;
};

LauncherState& State() {
  static LauncherState state;
  return state;
}

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}
char ToLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The scheme as written (letter, then letters, digits, "+", "-", "."), or
// empty when the URL does not start with one followed by ":".
std::string_view SchemeOf(std::string_view url) {
  if (url.empty() || !IsAsciiLetter(url[0])) return {};
  for (std::size_t i = 1; i < url.size(); ++i) {
    const char c = url[i];
    if (c == ':') return url.substr(0, i);
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

bool EqualsLowerCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ToLower(text[i]) != lower[i]) return false;
  }
  return true;
}

// Collects openers that have exited, so none is left as a zombie for long.
void ReapExited(LauncherState& state) {
  std::erase_if(state.runningOpeners, [](pid_t opener) {
    int status = 0;
    const pid_t result = ::waitpid(opener, &status, WNOHANG);
    return result == opener || (result < 0 && errno == ECHILD);
  });
}

}  // namespace

std::string_view ToString(UrlLaunchOutcome outcome) {
  switch (outcome) {
    case UrlLaunchOutcome::Opened:
      return "Opened";
    case UrlLaunchOutcome::Recorded:
      return "Recorded";
    case UrlLaunchOutcome::Rejected:
      return "Rejected";
    case UrlLaunchOutcome::LaunchFailed:
      return "LaunchFailed";
  }
  return "Unknown";
}

namespace {

constexpr std::string_view kWhatOpens =
    "only web pages (http, https) and app-store links (market, itms-apps, ...) open";

// Schemes refused for more than not being a page: what each would reach.
struct RefusedScheme {
  std::string_view scheme;
  std::string_view reason;
};
constexpr RefusedScheme kRefusedSchemes[] = {
    {"file", "it names a file of the device"},
    {"content", "it reads the data of another app"},
    {"javascript", "it runs a script of its own"},
    {"vbscript", "it runs a script of its own"},
    {"data", "it carries a document of its own instead of naming a page"},
    {"intent", "it can start any part of any app"},
    {"android-app", "it can start any part of any app"},
    {"blob", "it names data held inside a browser"},
    {"filesystem", "it names data held inside a browser"},
};

bool IsStoreScheme(std::string_view scheme) {
  for (const std::string_view store : UrlLauncher::STORE_SCHEMES) {
    if (EqualsLowerCase(scheme, store)) return true;
  }
  return false;
}

}  // namespace

std::string UrlLauncher::CheckUrl(std::string_view url) {
  const std::string_view scheme = SchemeOf(url);
  if (scheme.empty()) return "URL not opened: it has no scheme; " + std::string(kWhatOpens);
  const std::string named = "URL with scheme \"" + std::string(scheme) + "\" not opened: ";
  const bool web = EqualsLowerCase(scheme, "http") || EqualsLowerCase(scheme, "https");
  if (!web && !IsStoreScheme(scheme)) {
    for (const RefusedScheme& refused : kRefusedSchemes) {
      if (EqualsLowerCase(scheme, refused.scheme)) return named + std::string(refused.reason);
    }
    return named + std::string(kWhatOpens);
  }
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return named + "it contains a space or a control character";
  }
  const std::string_view rest = url.substr(scheme.size() + 1);
  if (!web) {
    // A store link names its app in its own way ("//details?id=...", "//?action=...").
    if (rest.empty() || rest == "//") return named + "it names nothing";
    return {};
  }
  if (!rest.starts_with("//") || rest.size() == 2 || rest[2] == '/' || rest[2] == '?' || rest[2] == '#') {
    return named + "it has no host";
  }
  return {};
}

UrlLaunch UrlLauncher::Open(std::string_view url) {
  if (std::string problem = CheckUrl(url); !problem.empty()) {
    return {UrlLaunchOutcome::Rejected, std::move(problem)};
  }
  auto& state = State();
  std::unique_lock lock(state.mutex);
  if (state.recording.on) {
    state.recording.urls.emplace_back(url);
    return {UrlLaunchOutcome::Recorded, {}};
  }
  ReapExited(state);

  std::string program = state.openerProgram;
  std::string argument(url);
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t opener = 0;
  const int failure = ::posix_spawnp(&opener, program.c_str(), nullptr, nullptr, argv, environ);
  if (failure != 0) {
    return {UrlLaunchOutcome::LaunchFailed, "cannot start " + program + ": " + std::strerror(failure)};
  }
  state.runningOpeners.push_back(opener);
  return {UrlLaunchOutcome::Opened, {}};
}

std::string UrlLauncher::SetOpenerProgram(std::string program) {
  auto& state = State();
  const std::lock_guard lock(state.mutex);
  return std::exchange(state.openerProgram, std::move(program));
}

void UrlLauncher::WaitForOpeners() {
  auto& state = State();
  std::vector<pid_t> openers;
  {
    const std::lock_guard lock(state.mutex);
    openers.swap(state.runningOpeners);
  }
  for (const pid_t opener : openers) {
    int status = 0;
    while (::waitpid(opener, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

UrlLauncher::Recording UrlLauncher::ExchangeRecording(Recording recording) {
  auto& state = State();
  const std::lock_guard lock(state.mutex);
  return std::exchange(state.recording, std::move(recording));
}

std::vector<std::string> UrlLauncher::RecordedUrls() {
  auto& state = State();
  const std::lock_guard lock(state.mutex);
  return state.recording.urls;
}

UrlLaunchRecording::UrlLaunchRecording()
    : previous_(UrlLauncher::ExchangeRecording(UrlLauncher::Recording{true, {}})) {}

UrlLaunchRecording::~UrlLaunchRecording() {
  UrlLauncher::ExchangeRecording(std::move(previous_));
}

std::vector<std::string> UrlLaunchRecording::Urls() const {
  return UrlLauncher::RecordedUrls();
}

}  // namespace engine
