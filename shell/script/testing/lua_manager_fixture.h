#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "engine/device/application.h"
#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime.h"
#include "engine/testing/test_folder.h"
#include "shell/core/configuration.h"
#include "shell/core/core_test_support.h"
#include "shell/core/facade.h"
#include "shell/core/manager_name.h"
#include "shell/core/util.h"
#include "shell/crypto/cipher_formats.h"
#include "shell/script/lua_manager.h"
#include "shell/script/script_host_state_scope.h"

namespace Kestrel::testing {

// A device whose data folder is a fresh temporary folder, a "GameManager"
// object and the script manager registered on it, as the start-up command
// leaves them; scripts are written encrypted under the script key.
class LuaManagerFixture : public CoreTest {
 protected:
  void SetUp() override {
    engine::Application::Configure(
        engine::ApplicationEnvironment::AndroidDevice((root / "base.apk").string(), (root / "files").string()));
    std::filesystem::create_directories(Util::DataPath() + "lua/Logic");
    gameManager = runtime.CreateObject("GameManager");
  }
  void TearDown() override { runtime.DestroyNow(gameManager); }

  LuaManager& Manager() {
    if (manager == nullptr) manager = AppFacade::Instance()->AddManager<LuaManager>(ManagerName::Lua);
    return *manager;
  }
  std::string ScriptPath(const std::string& name) const { return Util::DataPath() + "lua/" + name; }
  void WritePlain(const std::string& name, const std::string& source) {
    std::ofstream(ScriptPath(name), std::ios::binary) << source;
  }
  void WriteEncrypted(const std::string& name, const std::string& source) {
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(source.data()), source.size());
    WritePlain(name, Crypto::EncryptScript(bytes, Configuration::Active().entryL));
  }
  // Runs `code` in the manager's state; the error message, or empty.
  std::string Run(const std::string& code) {
    auto ran = Manager().State()->DoString(code, "=test");
    return ran ? std::string() : ran.error().message;
  }

  ScriptHostStateScope scriptHostState;
  engine::Runtime runtime;
  engine::ManualDriver driver{runtime};
  engine::testing::TestFolder folder;
  const std::filesystem::path& root = folder.Path();
  engine::ObjectRef gameManager;
  LuaManager* manager = nullptr;
};

}  // namespace Kestrel::testing
