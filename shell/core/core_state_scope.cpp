#include "shell/core/core_state_scope.h"

#include <atomic>
#include <tuple>
#include <type_traits>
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

// The value a setting holds: atomic flags are read with a load.
template <typename T>
struct SettingValue {
  using Type = T;
  static T Read(const T& setting) { return setting; }
};
template <typename T>
struct SettingValue<std::atomic<T>> {
  using Type = T;
  static T Read(const std::atomic<T>& setting) { return setting.load(); }
};

// The values of a list of static settings, read when it is made and written
// back by `Restore`.
template <auto&... Settings>
class SettingsSnapshot {
 public:
  void Restore() const {
    std::apply([](const auto&... values) { ((Settings = values), ...); }, values_);
  }

 private:
  std::tuple<typename SettingValue<std::remove_cvref_t<decltype(Settings)>>::Type...> values_{
      SettingValue<std::remove_cvref_t<decltype(Settings)>>::Read(Settings)...};
};

using AppConstSnapshot =
    SettingsSnapshot<AppConst::DebugMode, AppConst::UpdateMode, AppConst::EnableLog, AppConst::FILE_LIST_NAME,
                     AppConst::UserId, AppConst::SocketPort, AppConst::SocketAddress>;
using AppConfigSnapshot =
    SettingsSnapshot<AppConfig::ChannelID, AppConfig::ChannelVersion, AppConfig::MajorVersion, AppConfig::MinorVersion,
                     AppConfig::ServerName, AppConfig::PlatformID, AppConfig::ProxyAddress, AppConfig::ShareImageName>;

// The settings as the process started, read before main: the defaults stay
// written once, in the declarations of AppConst and AppConfig. (Their
// initialisers are included above this line, so they have run.)
const AppConstSnapshot kStartAppConst;
const AppConfigSnapshot kStartAppConfig;

}  // namespace

struct CoreStateScope::Saved {
  AppConstSnapshot appConst;
  AppConfigSnapshot appConfig;
  Configuration configuration = Configuration::Active();
  ManagerRoster::Bindings bindings = ManagerRoster::CurrentBindings();
  std::shared_ptr<AppFacade> facade = AppFacade::_instance;
  engine::ObjectRef gameManager = Facade::m_GameManager;
  std::vector<Facade::Registration> managers = Facade::m_Managers;
  std::shared_ptr<Controller> controller = Controller::m_instance.load();
  ScriptBridge* scriptBridge = Util::InstalledScriptBridge();
};

CoreStateScope::CoreStateScope() : saved_(std::make_unique<Saved>()) {
  kStartAppConst.Restore();
  kStartAppConfig.Restore();
  Configuration::Active() = Configuration{};
  ManagerRoster::CurrentBindings() = ManagerRoster::DefaultBindings();
  AppFacade::_instance.reset();
  Facade::m_GameManager = {};
  Facade::m_Managers.clear();
  Controller::m_instance.store(nullptr);
  Util::SetScriptBridge(nullptr);
}

CoreStateScope::~CoreStateScope() {
  saved_->appConst.Restore();
  saved_->appConfig.Restore();
  Configuration::Active() = std::move(saved_->configuration);
  ManagerRoster::CurrentBindings() = std::move(saved_->bindings);
  AppFacade::_instance = std::move(saved_->facade);
  Facade::m_GameManager = std::move(saved_->gameManager);
  Facade::m_Managers = std::move(saved_->managers);
  Controller::m_instance.store(std::move(saved_->controller));
  Util::SetScriptBridge(saved_->scriptBridge);
}

}  // namespace Kestrel
