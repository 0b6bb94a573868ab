#pragma once

#include <zip.h>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/runtime/log.h"
#include "engine/runtime/runtime_test_support.h"
#include "engine/ui/pointer_input.h"
#include "shell/core/app_const.h"
#include "shell/launch/state/global.h"
#include "shell/script/managers/object_pool_manager.h"
#include "shell/script/managers/panel_manager.h"
#include "shell/script/managers/resource_manager.h"
#include "shell/script/managers/script_manager_bindings.h"
#include "shell/script/managers/testing/bundle_fixture.h"
#include "shell/script/script_binder.h"
#include "shell/script/testing/lua_manager_fixture.h"

namespace Kestrel::testing {

// The script manager fixture with the resource and panel managers
// registered on "GameManager" and their classes published to its state;
// bundles are packed by the real tool into the framework data folder, and
// a pointer input sits on its own object for click injection.
class ScriptManagersFixture : public LuaManagerFixture {
 protected:
  void SetUp() override {
    LuaManagerFixture::SetUp();
    ScriptBinder::Units().Add("script-managers", &BindScriptManagerClasses);
    Manager();
    resources = AppFacade::Instance()->AddManager<ResourceManager>(ManagerName::Resource);
    panels = AppFacade::Instance()->AddManager<PanelManager>(ManagerName::Panel);
    inputObject = runtime.CreateObject("Input");
    input = inputObject->AddComponent<engine::PointerInput>().Get();
  }

  // Packs source folder `folder` as the bundle file of `bundleName`.
  void PackBundle(const std::string& folder, const std::string& bundleName) {
    sources.PackInto(folder, BundleFile(bundleName));
  }
  std::filesystem::path BundleFile(const std::string& bundleName) const {
    return Util::DataPath() + bundleName + std::string(AppConst::ExtName);
  }

  // A zip file of `entries`, such as the package archive of the app.
  static void WriteZip(const std::filesystem::path& file,
                       const std::vector<std::pair<std::string, std::string>>& entries) {
    int code = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr);
    std::deque<std::string> contents;  // read by the archive when it closes
    for (const auto& [name, content] : entries) {
      const std::string& kept = contents.emplace_back(content);
      zip_file_add(archive, name.c_str(), zip_source_buffer(archive, kept.data(), kept.size(), 0), ZIP_FL_ENC_UTF_8);
    }
    ASSERT_EQ(zip_close(archive), 0);
  }

  GlobalStateScope globalState;
  engine::testing::LogCapture log;
  BundleSources sources{folder.Path()};
  ResourceManager* resources = nullptr;
  PanelManager* panels = nullptr;
  engine::ObjectRef inputObject;
  engine::PointerInput* input = nullptr;
};

}  // namespace Kestrel::testing
