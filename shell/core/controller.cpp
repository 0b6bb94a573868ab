#include "shell/core/controller.h"

#include <algorithm>

std::atomic<std::shared_ptr<Controller>> Controller::m_instance;
std::mutex Controller::m_staticSyncRoot;

class Controller::Delivery {
 public:
  Delivery(Controller& controller, const IView* view) : controller_(controller), view_(view) {}
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;
  ~Delivery() {
    {
      const std::lock_guard lock(controller_.m_syncRoot);
      auto& running = controller_.m_delivering;
      const auto mine = std::find(running.begin(), running.end(), std::pair{view_, std::this_thread::get_id()});
      if (mine != running.end()) running.erase(mine);
    }
    controller_.m_deliveryEnded.notify_all();
  }

 private:
  Controller& controller_;
  const IView* view_;
};

Controller::Controller() {
  Controller::InitializeController();
}

std::shared_ptr<Controller> Controller::Instance() {
  auto instance = m_instance.load();
  if (instance) return instance;
  const std::lock_guard lock(m_staticSyncRoot);
  instance = m_instance.load();
  if (!instance) {
    instance = std::make_shared<Controller>();
    m_instance.store(instance);
  }
  return instance;
}

void Controller::ClearInstance() {
  const std::lock_guard lock(m_staticSyncRoot);
  m_instance.store(nullptr);
}

void Controller::InitializeController() {
  const std::lock_guard lock(m_syncRoot);
  m_commandMap.clear();
  m_viewCmdMap.clear();
}

Controller::ViewEntry* Controller::FindView(const IView* view) {
  const auto found = std::find_if(m_viewCmdMap.begin(), m_viewCmdMap.end(),
                                  [view](const ViewEntry& entry) { return entry.view == view; });
  return found == m_viewCmdMap.end() ? nullptr : &*found;
}

void Controller::ExecuteCommand(Kestrel::IMessage& message) {
  std::optional<CommandKind> command;
  std::vector<IView*> views;
  {
    const std::lock_guard lock(m_syncRoot);
    if (const auto found = m_commandMap.find(message.Name()); found != m_commandMap.end()) {
      command = found->second;
    } else {
      for (const auto& entry : m_viewCmdMap) {
        if (std::find(entry.names.begin(), entry.names.end(), message.Name()) != entry.names.end()) {
          views.push_back(entry.view);
        }
      }
    }
  }
  if (command) {
    command->Create()->Execute(message);
    return;
  }
  for (IView* view : views) {
    {
      const std::lock_guard lock(m_syncRoot);
      if (FindView(view) == nullptr) continue;  // forgotten while earlier views ran
      m_delivering.emplace_back(view, std::this_thread::get_id());
    }
    const Delivery delivery(*this, view);
    view->OnMessage(message);
  }
}

void Controller::RegisterCommand(std::string_view messageName, CommandKind commandKind) {
  const std::lock_guard lock(m_syncRoot);
  m_commandMap.insert_or_assign(std::string(messageName), std::move(commandKind));
}

void Controller::RegisterViewCommand(IView* view, const std::vector<std::string>& commandNames) {
  if (view == nullptr) return;
  const std::lock_guard lock(m_syncRoot);
  ViewEntry* entry = FindView(view);
  if (entry == nullptr) {
    m_viewCmdMap.push_back({view, commandNames});
    return;
  }
  for (const auto& name : commandNames) {
    if (std::find(entry->names.begin(), entry->names.end(), name) == entry->names.end()) entry->names.push_back(name);
  }
}

bool Controller::HasCommand(std::string_view messageName) {
  const std::lock_guard lock(m_syncRoot);
  return m_commandMap.find(messageName) != m_commandMap.end();
}

void Controller::RemoveCommand(std::string_view messageName) {
  const std::lock_guard lock(m_syncRoot);
  if (const auto found = m_commandMap.find(messageName); found != m_commandMap.end()) m_commandMap.erase(found);
}

void Controller::RemoveViewCommand(IView* view, const std::vector<std::string>& commandNames) {
  const std::lock_guard lock(m_syncRoot);
  ViewEntry* entry = FindView(view);
  if (entry == nullptr) return;
  for (const auto& name : commandNames) std::erase(entry->names, name);
}

void Controller::ForgetView(const IView* view) {
  std::unique_lock lock(m_syncRoot);
  std::erase_if(m_viewCmdMap, [view](const ViewEntry& entry) { return entry.view == view; });
  const auto self = std::this_thread::get_id();
  m_deliveryEnded.wait(lock, [&] {
    return std::none_of(m_delivering.begin(), m_delivering.end(),
                        [&](const auto& running) { return running.first == view && running.second != self; });
  });
}

std::optional<std::vector<std::string>> Controller::ViewCommandNames(const IView* view) {
  const std::lock_guard lock(m_syncRoot);
  if (const ViewEntry* entry = FindView(view)) return entry->names;
  return std::nullopt;
}
