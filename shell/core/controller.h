#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "shell/core/command.h"
#include "shell/core/message.h"

namespace Kestrel {
class CoreStateScope;
}

// A receiver of the message names it registered with the controller.
class IView {
 public:
  virtual ~IView() = default;
  virtual void OnMessage(Kestrel::IMessage& message) = 0;
};

class IController {
 public:
  virtual ~IController() = default;
  virtual void RegisterCommand(std::string_view messageName, CommandKind commandKind) = 0;
  virtual void RegisterViewCommand(IView* view, const std::vector<std::string>& commandNames) = 0;
  virtual void ExecuteCommand(Kestrel::IMessage& message) = 0;
  virtual void RemoveCommand(std::string_view messageName) = 0;
  virtual void RemoveViewCommand(IView* view, const std::vector<std::string>& commandNames) = 0;
  virtual bool HasCommand(std::string_view messageName) = 0;
};

// Maps message names either to a command kind (a fresh command runs once for
// each message) or to the views that asked for the name. A name served by a
// command never reaches views; a name with neither is dropped.
//
// Threads: every operation may be called from any thread. `m_syncRoot` guards
// both maps and is never held while a command or view runs, so commands and
// views may register, remove and send from inside their handlers (nested
// sends dispatch at once). A message is delivered on the sender's thread
// before `ExecuteCommand` returns; exceptions from a command or view travel
// out to the sender.
//
// Ownership: views are not owned. A view must leave the controller
// (`ForgetView`) before it is destroyed; `View` does this by itself for the
// registrations made through `Base::RegisterMessage`. `ForgetView` waits for
// deliveries to that view running on other threads, so a view's OnMessage
// must never wait on the thread that destroys the view.
class Controller : public IController {
 public:
  Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // The process-wide controller, made on first use. Holders keep it alive
  // past `ClearInstance`, so a sender on another thread never sees it freed.
  static std::shared_ptr<Controller> Instance();
  // Forgets the singleton; the next `Instance` makes a new, empty one.
  static void ClearInstance();

  virtual void InitializeController();
  void ExecuteCommand(Kestrel::IMessage& message) override;
  // A second registration under the same name replaces the first.
  void RegisterCommand(std::string_view messageName, CommandKind commandKind) override;
  // A view seen for the first time gets a copy of the names; a known view
  // gets each name it does not have yet appended. A null view is ignored.
  void RegisterViewCommand(IView* view, const std::vector<std::string>& commandNames) override;
  bool HasCommand(std::string_view messageName) override;
  void RemoveCommand(std::string_view messageName) override;
  // Takes the names out of a known view's list; the view stays known.
  void RemoveViewCommand(IView* view, const std::vector<std::string>& commandNames) override;

  // Forgets the view and its names entirely; deliveries to it that have not
  // started are skipped. Returns once no other thread is inside its OnMessage.
  void ForgetView(const IView* view);
  // The view's names, or none when the controller does not know the view.
  std::optional<std::vector<std::string>> ViewCommandNames(const IView* view);

 private:
  friend class Kestrel::CoreStateScope;

  struct ViewEntry {
    IView* view = nullptr;
    std::vector<std::string> names;
  };

  // Marks one running delivery to a view; taken out when the view returns or throws.
  class Delivery;

  ViewEntry* FindView(const IView* view);  // under m_syncRoot

  std::mutex m_syncRoot;
  std::map<std::string, CommandKind, std::less<>> m_commandMap;
  std::vector<ViewEntry> m_viewCmdMap;                                 // in the order of each view's first registration
  std::vector<std::pair<const IView*, std::thread::id>> m_delivering;  // under m_syncRoot
  std::condition_variable m_deliveryEnded;

  static std::atomic<std::shared_ptr<Controller>> m_instance;
  static std::mutex m_staticSyncRoot;
};
