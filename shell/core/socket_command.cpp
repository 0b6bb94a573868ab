#include "shell/core/socket_command.h"

#include <stdexcept>
#include <string>

#include "shell/core/noti_const.h"
#include "shell/core/type_name.h"
#include "shell/core/util.h"

void SocketCommand::Execute(Kestrel::IMessage& message) {
  if (!message.Body().has_value()) return;
  const auto* body = std::any_cast<SocketMessageBody>(&message.Body());
  if (body == nullptr) {
    throw std::invalid_argument(std::string(NotiConst::DISPATCH_MESSAGE) +
                                " needs a body of (event code, byte buffer), got " +
                                Kestrel::TypeNameOf(message.Body().type()));
  }
  Kestrel::Util::CallMethodWith("Network", "OnSocket", {std::any(body->first), body->second});
}
