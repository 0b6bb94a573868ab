/*
 * Ties one socket and one event queue to the scripts. The socket is made on first use and is given
 * the shared queue, so connecting and sending need no earlier setup call. Queued events leave
 * through the frame update, which turns each into a dispatch command.
 */
#include "shell/net/socket/network_manager.h"

#include <string>
#include <utility>

#include "shell/core/app_const.h"
#include "shell/core/noti_const.h"
#include "shell/core/socket_command.h"
#include "shell/core/util.h"

namespace Kestrel {

NetworkManager::NetworkManager() = default;

NetworkManager::~NetworkManager() {
  DropSocket();
}

void NetworkManager::OnCreate() {
  Socket();
}

void NetworkManager::OnDestroy() {
  DropSocket();
}

// Runs from OnDestroy and again from the destructor; the flag keeps the log to one line per
// manager.
void NetworkManager::DropSocket() {
  socket_.reset();
  if (!destroyLogged_) {
    destroyLogged_ = true;
    Util::Log("~NetworkManager was destroy");
  }
}

// A call after DropSocket makes a new socket over the same queue.
SocketClient& NetworkManager::Socket() {
  if (!socket_) socket_ = std::make_unique<SocketClient>(events_);
  return *socket_;
}

void NetworkManager::OnInit() {
  Util::CallMethod("Network", "Start");
}

void NetworkManager::Unload() {
  Util::CallMethod("Network", "Unload");
}

std::optional<std::vector<std::any>> NetworkManager::CallMethod(std::string_view func, const ScriptArgs& args) {
  return Util::CallMethodWith("Network", func, args);
}

void NetworkManager::SendConnect() {
  Socket().Connect(AppConst::SocketAddress, AppConst::SocketPort);
}

void NetworkManager::SendMessage(ByteBuffer& buffer) {
  Socket().SendMessage(buffer);
}

void NetworkManager::AddEvent(std::int32_t key, std::shared_ptr<ByteBuffer> buffer) {
  events_->Push({key, std::move(buffer)});
}

void NetworkManager::OnUpdate() {
  while (auto event = events_->Pop()) {
    facade()->SendMessageCommand(NotiConst::DISPATCH_MESSAGE,
                                 SocketMessageBody{event->key, std::any(std::move(event->buffer))});
  }
}

}  // namespace Kestrel
