#include "shell/core/core_state_scope.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "shell/core/app_config.h"
#include "shell/core/app_const.h"
#include "shell/core/configuration.h"
#include "shell/core/controller.h"
#include "shell/core/facade.h"
#include "shell/core/manager_roster.h"
#include "shell/core/util.h"

namespace Kestrel {
namespace {

// The writable settings of AppConst, read and written as one value.
struct AppConstValues {
  bool debugMode;
  bool updateMode;
  bool enableLog;
  std::string fileListName;
  std::string userId;
  std::int32_t socketPort;
  std::string socketAddress;

  static AppConstValues Read() {
    return {AppConst::DebugMode.load(), AppConst::UpdateMode, AppConst::EnableLog.load(), AppConst::FILE_LIST_NAME,
            AppConst::UserId,           AppConst::SocketPort, AppConst::SocketAddress};
  }
  void Write() const {
    AppConst::DebugMode = debugMode;
    AppConst::UpdateMode = updateMode;
    AppConst::EnableLog = enableLog;
    AppConst::FILE_LIST_NAME = fileListName;
    AppConst::UserId = userId;
    AppConst::SocketPort = socketPort;
    AppConst::SocketAddress = socketAddress;
  }
};

struct AppConfigValues {
  std::int32_t channelId;
  std::int32_t channelVersion;
  std::int32_t majorVersion;
  std::int32_t minorVersion;
  std::string serverName;
  std::int32_t platformId;
  std::string proxyAddress;
  std::string shareImageName;

  static AppConfigValues Read() {
    return {AppConfig::ChannelID,  AppConfig::ChannelVersion, AppConfig::MajorVersion, AppConfig::MinorVersion,
            AppConfig::ServerName, AppConfig::PlatformID,     AppConfig::ProxyAddress, AppConfig::ShareImageName};
  }
  void Write() const {
    AppConfig::ChannelID = channelId;
    AppConfig::ChannelVersion = channelVersion;
    AppConfig::MajorVersion = majorVersion;
    AppConfig::MinorVersion = minorVersion;
    AppConfig::ServerName = serverName;
    AppConfig::PlatformID = platformId;
    AppConfig::ProxyAddress = proxyAddress;
    AppConfig::ShareImageName = shareImageName;
  }
};

// The settings as the process started, read before main: the defaults stay
// written once, in the declarations of AppConst and AppConfig. (Their
// initialisers are included above this line, so they have run.)
const AppConstValues kStartAppConst = AppConstValues::Read();
const AppConfigValues kStartAppConfig = AppConfigValues::Read();

}  // namespace

struct CoreStateScope::Saved {
  AppConstValues appConst = AppConstValues::Read();
  AppConfigValues appConfig = AppConfigValues::Read();
  Configuration configuration = Configuration::Active();
  ManagerRoster::Bindings bindings = ManagerRoster::CurrentBindings();
  std::shared_ptr<AppFacade> facade = AppFacade::_instance;
  engine::ObjectRef gameManager = Facade::m_GameManager;
  std::vector<Facade::Registration> managers = Facade::m_Managers;
  std::shared_ptr<Controller> controller = Controller::m_instance.load();
  ScriptBridge* scriptBridge = Util::InstalledScriptBridge();
};

CoreStateScope::CoreStateScope() : saved_(std::make_unique<Saved>()) {
  kStartAppConst.Write();
  kStartAppConfig.Write();
  Configuration::Active() = Configuration{};
  ManagerRoster::CurrentBindings() = ManagerRoster::DefaultBindings();
  AppFacade::_instance.reset();
  Facade::m_GameManager = {};
  Facade::m_Managers.clear();
  Controller::m_instance.store(nullptr);
  Util::SetScriptBridge(nullptr);
}

CoreStateScope::~CoreStateScope() {
  saved_->appConst.Write();
  saved_->appConfig.Write();
  Configuration::Active() = std::move(saved_->configuration);
  ManagerRoster::CurrentBindings() = std::move(saved_->bindings);
  AppFacade::_instance = std::move(saved_->facade);
  Facade::m_GameManager = std::move(saved_->gameManager);
  Facade::m_Managers = std::move(saved_->managers);
  Controller::m_instance.store(std::move(saved_->controller));
  Util::SetScriptBridge(saved_->scriptBridge);
}

}  // namespace Kestrel
