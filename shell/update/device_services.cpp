// The game manager's device services: the screenshot for the album, the
// share picture's name, review pages, sharing, quitting, and the two
// services that do nothing on this platform.

#include <string>

#include "engine/activity/activity_bridge.h"
#include "engine/device/application.h"
#include "engine/device/url_launcher.h"
#include "engine/runtime/log.h"
#include "engine/ui/screen_capture.h"
#include "shell/core/app_config.h"
#include "shell/core/util.h"
#include "shell/update/game_manager.h"

namespace Kestrel {
namespace {

// A name the engine writes as a file of the writable folder, never a path.
bool IsBareFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

void ReportShareFailed() {
  Util::CallMethod("Game", "OnShareResult", std::string("Fail"));
}

}  // namespace

void GameManager::CaptureAndSaveToAlbum(const std::string& fileName) {
  if (!IsBareFileName(fileName)) {
    engine::Log::Error("GameManager.CaptureAndSaveToAlbum: \"" + fileName +
                       "\" is not a file name; no screenshot is taken");
    return;
  }
  StartTask(CaptureRoutine(fileName));
}

engine::Task GameManager::CaptureRoutine(std::string fileName) {
  co_await engine::Seconds(0.2);
  const std::string folder = engine::Application::WritableDataFolder();
  const std::string file = folder + "/" + fileName;
  if (const auto captured = engine::CaptureScreenshot(file); !captured) {
    // The album call still names the file, as it would after a slow capture.
    Util::LogWarning(captured.error());
  }
  co_await engine::Seconds(1.0);
  engine::ActivityBridge::Call("CaptureAndSaveToAlbum", {file, fileName});
}

std::string GameManager::GetFullCaptureFileName() {
  std::string folder;
  if (engine::Application::IsMobilePlatform()) {
    folder = engine::Application::WritableDataFolder();
  } else if (engine::Application::IsEditor()) {
    folder = engine::Application::DataPath();
    if (const std::size_t assets = folder.rfind("/Assets"); assets != std::string::npos) folder.erase(assets, 7);
  }
  return folder + "/" + AppConfig::ShareImageName;
}

void GameManager::DisplayReviewController(const std::optional<std::string>& url) {
  if (!url || url->empty()) return;
  if (const engine::UrlLaunch launch = engine::UrlLauncher::Open(*url); !launch.Accepted()) {
    Util::LogWarning("cannot open the review page: " + launch.problem);
  }
}

void GameManager::ShareContentWithOnlineImage(const std::string&, const std::string&, const std::string&) {
  ReportShareFailed();
}

void GameManager::ShareContentWithLocalImage(const std::string&, const std::string&, bool, const std::string&) {
  ReportShareFailed();
}

void GameManager::OnExitGame(const std::string&) {
  engine::Application::Quit();
}

void GameManager::ChangeAppIcon(const std::string&) {}

bool GameManager::IsIOSSystemVersionBiggerThan(const std::string&) {
  return false;
}

}  // namespace Kestrel
