#include "engine/device/application.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <system_error>
#include <utility>

#include "engine/runtime/log.h"

namespace engine {
namespace {

// The device's static settings: one set per process, as on a device.
struct DeviceState {
  std::mutex mutex;
  ApplicationEnvironment environment = ApplicationEnvironment::ThisMachine();
  std::string deviceIdentifier;  // made or read from the writable folder, this environment
  bool quitRequested = false;
  bool fullScreen = false;
  int sleepTimeout = Screen::SYSTEM_SETTING;
  int targetFrameRate = -1;
};

DeviceState& State() {
  static DeviceState state;
  return state;
}

std::string MakeDeviceIdentifier() {
  std::random_device source;
  static constexpr char HEX_DIGITS[] = "0123456789abcdef";
  std::string identifier;
  identifier.reserve(32);
  for (int word = 0; word < 4; ++word) {
    std::uint32_t bits = source();
    for (int nibble = 0; nibble < 8; ++nibble) {
      identifier.push_back(HEX_DIGITS[bits & 0xFU]);
      bits >>= 4;
    }
  }
  return identifier;
}

bool IsDeviceIdentifier(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (!hex) return false;
  }
  return true;
}

std::string ReadKeptIdentifier(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return {};
  std::string line;
  std::getline(in, line);
  if (IsDeviceIdentifier(line)) return line;
  Log::Warning("device identifier file " + file.string() + " does not hold 32 hex digits; making a new identifier");
  return {};
}

// Written to a temporary file, flushed to disk and renamed over the old one,
// so a crash leaves either no file or a whole one.
std::string KeepIdentifier(const std::filesystem::path& file, const std::string& identifier) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return "cannot create " + file.parent_path().string() + ": " + error.message();
  const std::filesystem::path temporary = file.string() + ".tmp";
  const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (descriptor < 0) return "cannot create " + temporary.string() + ": " + std::strerror(errno);
  const std::string content = identifier + "\n";
  const bool written = ::write(descriptor, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  const int writeErrno = errno;
  const bool synced = written && ::fsync(descriptor) == 0;
  ::close(descriptor);
  if (!written || !synced) {
    std::filesystem::remove(temporary, error);
    return "cannot write " + temporary.string() + ": " + std::strerror(written ? errno : writeErrno);
  }
  std::filesystem::rename(temporary, file, error);
  if (error) return "cannot rename " + temporary.string() + " to " + file.string() + ": " + error.message();
  return {};
}

std::string ExecutableFolder() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::filesystem::current_path(error).string();
  return executable.parent_path().string();
}

std::string UserDataFolder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
    return std::string(xdg) + "/Kestrel";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::string(home) + "/.local/share/Kestrel";
  }
  return ExecutableFolder() + "/PersistentData";
}

}  // namespace

std::string_view ToString(RuntimePlatform platform) {
  switch (platform) {
    case RuntimePlatform::Android:
      return "Android";
    case RuntimePlatform::IOS:
      return "IOS";
    case RuntimePlatform::WindowsDesktop:
      return "WindowsDesktop";
    case RuntimePlatform::LinuxDesktop:
      return "LinuxDesktop";
    case RuntimePlatform::MacDesktop:
      return "MacDesktop";
    case RuntimePlatform::WindowsEditor:
      return "WindowsEditor";
    case RuntimePlatform::LinuxEditor:
      return "LinuxEditor";
    case RuntimePlatform::MacEditor:
      return "MacEditor";
  }
  return "Unknown";
}

bool IsMobile(RuntimePlatform platform) {
  return platform == RuntimePlatform::Android || platform == RuntimePlatform::IOS;
}

bool IsEditor(RuntimePlatform platform) {
  return platform == RuntimePlatform::WindowsEditor || platform == RuntimePlatform::LinuxEditor ||
         platform == RuntimePlatform::MacEditor;
}

std::string_view ToString(NetworkReachability reachability) {
  switch (reachability) {
    case NetworkReachability::None:
      return "None";
    case NetworkReachability::Carrier:
      return "Carrier";
    case NetworkReachability::LocalArea:
      return "LocalArea";
  }
  return "Unknown";
}

ApplicationEnvironment ApplicationEnvironment::AndroidDevice(std::string packageFile, std::string persistentFolder) {
  ApplicationEnvironment environment;
  environment.platform = RuntimePlatform::Android;
  environment.streamingAssetsFolder = "jar:file://" + packageFile + "!/assets";
  environment.dataPath = std::move(packageFile);
  environment.writableDataFolder = std::move(persistentFolder);
  return environment;
}

ApplicationEnvironment ApplicationEnvironment::Desktop(RuntimePlatform platform, std::string dataFolder,
                                                       std::string persistentFolder) {
  ApplicationEnvironment environment;
  environment.platform = platform;
  environment.streamingAssetsFolder = dataFolder + "/StreamingAssets";
  environment.dataPath = std::move(dataFolder);
  environment.writableDataFolder = std::move(persistentFolder);
  return environment;
}

ApplicationEnvironment ApplicationEnvironment::ThisMachine() {
  return Desktop(RuntimePlatform::LinuxDesktop, ExecutableFolder() + "/Data", UserDataFolder());
}

void Application::Configure(ApplicationEnvironment environment) {
  auto& state = State();
  const std::lock_guard lock(state.mutex);
  state.environment = std::move(environment);
  state.deviceIdentifier.clear();
}

ApplicationEnvironment Application::Environment() {
  auto& state = State();
  const std::lock_guard lock(state.mutex);
  return state.environment;
}

RuntimePlatform Application::Platform() {
  auto& state = State();
  const std::lock_guard lock(state.mutex);
  return state.environment.platform;
}

bool Application::IsMobilePlatform() {
  return IsMobile(Platform());
}

bool Application::IsEditor() {
  return engine::IsEditor(Platform());
}

std::string Application::DataPath() {
  auto& state = State();
  const std::lock_guard lock(state.mutex);
  return state.environment.dataPath;
}

std::string Application::WritableDataFolder() {
  auto& state = State();
  const std::lock_guard lock(state.mutex);
  return state.environment.writableDataFolder;
}

std::string Application::StreamingAssetsFolder() {
  auto& state = State();
  const std::lock_guard lock(state.mutex);
  return state.environment.streamingAssetsFolder;
}

std::string Application::DeviceIdentifier() {
  auto& state = State();
  std::unique_lock lock(state.mutex);
  if (!state.environment.deviceIdentifier.empty()) return state.environment.deviceIdentifier;
  if (!state.deviceIdentifier.empty()) return state.deviceIdentifier;

  const std::filesystem::path file =
      std::filesystem::path(state.environment.writableDataFolder) / DEVICE_IDENTIFIER_FILE_NAME;
  std::string identifier = ReadKeptIdentifier(file);
  std::string failure;
  if (identifier.empty()) {
    identifier = MakeDeviceIdentifier();
    failure = KeepIdentifier(file, identifier);
  }
  state.deviceIdentifier = identifier;
  lock.unlock();
  // Logged outside the lock: a log listener may ask for the identifier.
  if (!failure.empty()) {
    Log::Warning("device identifier not kept, it will change on the next run: " + failure);
  }
  return identifier;
}

NetworkReachability Application::Reachability() {
  auto& state = State();
  const std::lock_guard lock(state.mutex);
  return state.environment.reachability;
}

void Application::SetReachability(NetworkReachability reachability) {
  auto& state = State();
  const std::lock_guard lock(state.mutex);
  state.environment.reachability = reachability;
}

void Application::Quit() {
  auto& state = State();
  const std::lock_guard lock(state.mutex);
  state.quitRequested = true;
}

bool Application::QuitRequested() {
  auto& state = State();
  const std::lock_guard lock(state.mutex);
  return state.quitRequested;
}

bool Screen::FullScreen() {
  auto& state = State();
  const std::lock_guard lock(state.mutex);
  return state.fullScreen;
}

void Screen::SetFullScreen(bool fullScreen) {
  auto& state = State();
  const std::lock_guard lock(state.mutex);
  state.fullScreen = fullScreen;
}

int Screen::SleepTimeout() {
  auto& state = State();
  const std::lock_guard lock(state.mutex);
  return state.sleepTimeout;
}

void Screen::SetSleepTimeout(int timeout) {
  auto& state = State();
  const std::lock_guard lock(state.mutex);
  state.sleepTimeout = timeout;
}

int Screen::TargetFrameRate() {
  auto& state = State();
  const std::lock_guard lock(state.mutex);
  return state.targetFrameRate;
}

void Screen::SetTargetFrameRate(int framesPerSecond) {
  auto& state = State();
  const std::lock_guard lock(state.mutex);
  state.targetFrameRate = framesPerSecond;
}

ApplicationEnvironmentScope::ApplicationEnvironmentScope(ApplicationEnvironment environment) {
  auto& state = State();
  const std::lock_guard lock(state.mutex);
  previousEnvironment_ = std::exchange(state.environment, std::move(environment));
  previousDeviceIdentifier_ = std::exchange(state.deviceIdentifier, {});
  previousQuitRequested_ = std::exchange(state.quitRequested, false);
  previousFullScreen_ = std::exchange(state.fullScreen, false);
  previousSleepTimeout_ = std::exchange(state.sleepTimeout, Screen::SYSTEM_SETTING);
  previousTargetFrameRate_ = std::exchange(state.targetFrameRate, -1);
}

ApplicationEnvironmentScope::~ApplicationEnvironmentScope() {
  auto& state = State();
  const std::lock_guard lock(state.mutex);
  state.environment = std::move(previousEnvironment_);
  state.deviceIdentifier = std::move(previousDeviceIdentifier_);
  state.quitRequested = previousQuitRequested_;
  state.fullScreen = previousFullScreen_;
  state.sleepTimeout = previousSleepTimeout_;
  state.targetFrameRate = previousTargetFrameRate_;
}

}  // namespace engine
