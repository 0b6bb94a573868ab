#include "shell/update/game_manager_bindings.h"

#include "engine/lua/class_binder.h"
#include "shell/update/game_manager.h"

namespace Kestrel {

void BindUpdateClasses(lua_State* L) {
  using engine::lua::ClassBinder;
  ClassBinder<GameManager>(L, "Kestrel.GameManager")
      .Method("FinishResourceUpdate", &GameManager::FinishResourceUpdate)
      .Method("OnUpdateQueryResult", &GameManager::OnUpdateQueryResult)
      .Method("ReFetchResourceAddress", &GameManager::ReFetchResourceAddress)
      .Method("OnLaunchResourceInited", &GameManager::OnLaunchResourceInited)
      .Method("Update", &GameManager::Update)
      .Method("CaptureAndSaveToAlbum", &GameManager::CaptureAndSaveToAlbum)
      .Method("GetFullCaptureFileName", [](GameManager&) { return GameManager::GetFullCaptureFileName(); })
      .Method("DisplayReviewController",
              [](GameManager&, std::optional<std::string> url) { GameManager::DisplayReviewController(url); })
      .Method("ShareContentWithOnlineImage",
              [](GameManager&, std::string title, std::string text, std::string url) {
                GameManager::ShareContentWithOnlineImage(title, text, url);
              })
      .Method("ShareContentWithLocalImage",
              [](GameManager&, std::string title, std::string text, bool isLocalImage, std::string url) {
                GameManager::ShareContentWithLocalImage(title, text, isLocalImage, url);
              })
      .Method("OnExitGame", &GameManager::OnExitGame)
      .Method("ChangeAppIcon", [](GameManager&, std::string icon) { GameManager::ChangeAppIcon(icon); })
      .Method("IsIOSSystemVersionBiggerThan",
              [](GameManager&, std::string version) { return GameManager::IsIOSSystemVersionBiggerThan(version); })
      .ReadOnly("currentState", [](GameManager& self) { return static_cast<int>(self.CurrentState()); });
  engine::lua::BindEnumeration(L, "Kestrel.ResourceState",
                               {{"None", 0},
                                {"ExtractFile", 1},
                                {"DownloadFile", 2},
                                {"UpdateFile", 3},
                                {"WaitUpdateQuery", 4},
                                {"Initialized", 5}});
}

}  // namespace Kestrel
