#pragma once

#include "shell/core/command.h"

// Runs once, for the "StartUp" message of `AppFacade::StartUp`: checks the
// environment, attaches the debug overlay view to "GlobalGenerator" when that
// object exists, registers `SocketCommand` under "DispatchMessage" and then
// the ten managers in their fixed order (`Kestrel::ManagerRoster`). Each
// manager's creation step runs as it is attached, before the next one;
// `GameManager` comes last. Main thread.
class StartUpCommand : public ControllerCommand {
 public:
  void Execute(Kestrel::IMessage& message) override;
};
