#pragma once

#include <string>
#include <string_view>

namespace engine {

// The platform the app runs on, as the device reports it.
enum class RuntimePlatform {
  Android,
  IOS,
  WindowsDesktop,
  LinuxDesktop,
  MacDesktop,
  WindowsEditor,
  LinuxEditor,
  MacEditor,
};

std::string_view ToString(RuntimePlatform platform);
// Android and iOS.
bool IsMobile(RuntimePlatform platform);
// The development editor on any desktop system.
bool IsEditor(RuntimePlatform platform);

// How the device can reach the network right now.
enum class NetworkReachability { None, Carrier, LocalArea };

std::string_view ToString(NetworkReachability reachability);

// Everything the stand-in device reports about where the app lives. Folders
// carry no trailing separator, as a device reports them.
struct ApplicationEnvironment {
  RuntimePlatform platform = RuntimePlatform::LinuxDesktop;
  // The engine's application data path; on Android the installed package file.
  std::string dataPath;
  // The writable data folder, kept across runs.
  std::string writableDataFolder;
  // The package's own read-only files; on Android a "jar:file://" URL into the
  // package archive.
  std::string streamingAssetsFolder;
  // Empty: the identifier is made once and kept in the writable data folder.
  std::string deviceIdentifier;
  NetworkReachability reachability = NetworkReachability::LocalArea;

  // An Android device as seen from the app: the package file holds the
  // streaming assets under "!/assets".
  static ApplicationEnvironment AndroidDevice(std::string packageFile, std::string persistentFolder);
  // A desktop build laid out like a shipped one: "<dataFolder>/StreamingAssets".
  static ApplicationEnvironment Desktop(RuntimePlatform platform, std::string dataFolder, std::string persistentFolder);
  // This machine: a Linux desktop build beside the running executable, writing
  // to "$XDG_DATA_HOME/Kestrel" (or "~/.local/share/Kestrel").
  static ApplicationEnvironment ThisMachine();
};

// The process-wide application facilities of the stand-in device.
//
// Threads: the environment is configured once at start-up on the main thread
// (tests override it through `ApplicationEnvironmentScope`); every getter may
// be called from any thread and returns a copy. `Quit` may be called from any
// thread; the host's frame driver reads `QuitRequested` on the main thread and
// stops.
class Application {
 public:
  // Replaces the whole environment; the device identifier is read again from
  // the new writable data folder on next use.
  static void Configure(ApplicationEnvironment environment);
  static ApplicationEnvironment Environment();

  static RuntimePlatform Platform();
  static bool IsMobilePlatform();
  static bool IsEditor();

  static std::string DataPath();
  static std::string WritableDataFolder();
  static std::string StreamingAssetsFolder();

  // Stable across runs: a configured value wins; otherwise a random 128-bit
  // value in 32 lower-case hex digits, made on first use and kept in
  // `WritableDataFolder()` + "/" + DEVICE_IDENTIFIER_FILE_NAME. If that file
  // cannot be written the identifier still holds for this run and a warning
  // names the file.
  static std::string DeviceIdentifier();
  static constexpr std::string_view DEVICE_IDENTIFIER_FILE_NAME = "device_identifier";

  static NetworkReachability Reachability();
  static void SetReachability(NetworkReachability reachability);

  // Records that the app should stop; nothing stops by itself.
  static void Quit();
  static bool QuitRequested();
};

// Screen settings as the app last asked for them. The stand-in has no screen:
// the values are recorded so the host and tests can read them.
class Screen {
 public:
  // The sleep timeout that keeps the screen from ever dimming or sleeping.
  static constexpr int NEVER_SLEEP = -1;
  // The device's own choice of sleep timeout, the value at start.
  static constexpr int SYSTEM_SETTING = -2;

  static bool FullScreen();
  static void SetFullScreen(bool fullScreen);

  // Seconds of inactivity before the screen sleeps, or one of the constants.
  static int SleepTimeout();
  static void SetSleepTimeout(int timeout);

  // Frames per second the app asks for; -1 leaves the platform's default.
  static int TargetFrameRate();
  static void SetTargetFrameRate(int framesPerSecond);
};

// Overrides the whole device state (environment, quit request, screen
// settings) for as long as it lives and restores the previous state when it
// ends. Scopes nest; end them in reverse order. Main thread only.
class ApplicationEnvironmentScope {
 public:
  explicit ApplicationEnvironmentScope(ApplicationEnvironment environment);
  ~ApplicationEnvironmentScope();
  ApplicationEnvironmentScope(const ApplicationEnvironmentScope&) = delete;
  ApplicationEnvironmentScope& operator=(const ApplicationEnvironmentScope&) = delete;

 private:
  ApplicationEnvironment previousEnvironment_;
  std::string previousDeviceIdentifier_;
  bool previousQuitRequested_ = false;
  bool previousFullScreen_ = false;
  int previousSleepTimeout_ = Screen::SYSTEM_SETTING;
  int previousTargetFrameRate_ = -1;
};

}  // namespace engine
