#pragma once

#include <any>
#include <cstdint>
#include <utility>

#include "shell/core/command.h"

// The body of a "DispatchMessage": the socket event code and the received
// byte buffer. Core does not know the buffer's type; the socket manager puts
// its buffer handle in the std::any and the script host publishes it.
using SocketMessageBody = std::pair<std::int32_t, std::any>;

// Hands one socket event to the scripts: `Network.OnSocket(code, buffer)`
// through `Util::CallMethod`. A message without a body calls nothing; a body
// of another kind throws std::invalid_argument naming the kind. Main thread.
class SocketCommand : public ControllerCommand {
 public:
  void Execute(Kestrel::IMessage& message) override;
};
