#include "shell/core/facade.h"

#include <algorithm>

#include "engine/runtime/runtime.h"
#include "shell/core/manager_name.h"
#include "shell/core/noti_const.h"
#include "shell/core/startup_command.h"

engine::ObjectRef Facade::m_GameManager;
std::vector<Facade::Registration> Facade::m_Managers;
std::shared_ptr<AppFacade> AppFacade::_instance;

ManagerTypeError::ManagerTypeError(std::string_view name, const std::type_info& registered, const std::type_info& asked)
    : std::runtime_error("manager \"" + std::string(name) + "\" is a " + Kestrel::TypeNameOf(registered) + ", not a " +
                         Kestrel::TypeNameOf(asked)) {}

Facade::Facade() {
  Facade::InitFramework();
}

void Facade::InitFramework() {
  if (m_controller) return;
  m_controller = Controller::Instance();
  m_GameManager = {};
  m_Managers.clear();
}

void Facade::RegisterCommand(std::string_view name, CommandKind kind) {
  m_controller->RegisterCommand(name, std::move(kind));
}

void Facade::RemoveCommand(std::string_view name) {
  m_controller->RemoveCommand(name);
}

bool Facade::HasCommand(std::string_view name) {
  return m_controller->HasCommand(name);
}

void Facade::RegisterMultiCommand(const CommandKind& kind, const std::vector<std::string>& names) {
  for (const auto& name : names) RegisterCommand(name, kind);
}

void Facade::RemoveMultiCommand(const std::vector<std::string>& names) {
  for (const auto& name : names) RemoveCommand(name);
}

void Facade::SendMessageCommand(std::string_view name, std::any body) {
  Kestrel::Message message(std::string(name), std::move(body));
  m_controller->ExecuteCommand(message);
}

void Facade::SendMessageCommand(std::string_view name, std::any body, std::function<void()> callback) {
  Kestrel::CallbackMessage message(std::string(name), std::move(body), std::move(callback));
  m_controller->ExecuteCommand(message);
}

engine::ObjectRef Facade::AppGameManager() {
  if (!m_GameManager) {
    if (auto* runtime = engine::Runtime::Current()) m_GameManager = runtime->Find(Kestrel::ManagerName::Game);
  }
  return m_GameManager;
}

void Facade::AddManager(std::string_view name, engine::ComponentRef<engine::Component> manager) {
  if (FindManager(name) != nullptr) return;
  Register(name, std::move(manager));
}

engine::Component* Facade::FindManager(std::string_view name) {
  const auto known = std::find_if(m_Managers.begin(), m_Managers.end(),
                                  [name](const Registration& entry) { return entry.name == name; });
  return known == m_Managers.end() ? nullptr : known->manager.Get();
}

void Facade::Register(std::string_view name, engine::ComponentRef<engine::Component> manager) {
  // A name whose manager was destroyed is taken over by the new one.
  std::erase_if(m_Managers, [name](const Registration& entry) { return entry.name == name; });
  m_Managers.push_back({std::string(name), std::move(manager)});
}

void Facade::ThrowNoGameManager(std::string_view name, const std::type_info& kind) {
  throw std::runtime_error("cannot add manager \"" + std::string(name) + "\" (" + Kestrel::TypeNameOf(kind) +
                           "): no active scene object named \"" + std::string(Kestrel::ManagerName::Game) + "\"");
}

void Facade::RemoveManager(std::string_view name) {
  const auto known = std::find_if(m_Managers.begin(), m_Managers.end(),
                                  [name](const Registration& entry) { return entry.name == name; });
  if (known == m_Managers.end()) return;
  if (auto* component = known->manager.Get()) component->Destroy();
  m_Managers.erase(known);
}

std::vector<std::string> Facade::ManagerNames() const {
  std::vector<std::string> names;
  for (const auto& entry : m_Managers) {
    if (entry.manager) names.push_back(entry.name);
  }
  return names;
}

AppFacade::AppFacade() {
  AppFacade::InitFramework();
}

std::shared_ptr<AppFacade> AppFacade::Instance() {
  if (!_instance) _instance = std::make_shared<AppFacade>();
  return _instance;
}

void AppFacade::ClearInstance() {
  _instance.reset();
}

void AppFacade::InitFramework() {
  Facade::InitFramework();
  RegisterCommand<StartUpCommand>(NotiConst::START_UP);
}

void AppFacade::StartUp() {
  // "StartUp" lives only for this one dispatch, even when a step raised.
  struct RemoveStartUp {
    AppFacade& facade;
    ~RemoveStartUp() { facade.RemoveCommand(NotiConst::START_UP); }
  } removeAfterwards{*this};
  SendMessageCommand(NotiConst::START_UP);
}
