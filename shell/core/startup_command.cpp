#include "shell/core/startup_command.h"

#include "engine/runtime/runtime.h"
#include "shell/core/app_view.h"
#include "shell/core/facade.h"
#include "shell/core/manager_roster.h"
#include "shell/core/noti_const.h"
#include "shell/core/socket_command.h"
#include "shell/core/util.h"

void StartUpCommand::Execute(Kestrel::IMessage& /*message*/) {
  if (!Kestrel::Util::CheckEnvironment()) return;

  if (auto* runtime = engine::Runtime::Current()) {
    if (const engine::ObjectRef generator = runtime->Find("GlobalGenerator")) generator->AddComponent<AppView>();
  }

  const auto facade = AppFacade::Instance();
  facade->RegisterCommand<SocketCommand>(NotiConst::DISPATCH_MESSAGE);
  Kestrel::ManagerRoster::AttachAll(*facade);
}
