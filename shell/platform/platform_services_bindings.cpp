#include "shell/platform/platform_services_bindings.h"

#include <cstdint>
#include <string>

#include "engine/lua/class_binder.h"
#include "shell/platform/game_logger.h"
#include "shell/platform/local_notification.h"
#include "shell/platform/notification_scheduler.h"

namespace Kestrel {

void BindPlatformServiceClasses(lua_State* L) {
  engine::lua::ClassBinder<GameLogger>(L, "GameLogger")
      .StaticProperty(
          "EnableStreamWriter", [] { return GameLogger::EnableStreamWriter.load(); },
          [](bool enable) { GameLogger::EnableStreamWriter = enable; });

  engine::lua::ClassBinder<NotificationScheduler>(L, "NotificationScheduler")
      .Function("RegisterNotification", &NotificationScheduler::RegisterNotification)
      .Function("ScheduleNotification",
                [](std::string title, std::string msg, std::int32_t delaySeconds) {
                  NotificationScheduler::ScheduleNotification(title, msg, delaySeconds);
                })
      .Function("CleanNotification", &NotificationScheduler::CleanNotification);

  engine::lua::ClassBinder<LocalNotification>(L, "LocalNotification")
      .Function("RegisterNotification",
                [](std::string channelId, std::string name, std::string desc, bool canBypassDnd, bool vibrate,
                   bool lights, bool showBadge) {
                  LocalNotification::RegisterNotification(channelId, name, desc, canBypassDnd, vibrate, lights,
                                                          showBadge);
                })
      .Function("SendNotification",
                [](std::int64_t delaySeconds, std::string title, std::string message, std::string smallIcon,
                   std::string bigIcon, std::string channel) {
                  LocalNotification::SendNotification(delaySeconds, title, message, smallIcon, bigIcon, channel);
                })
      .Function("CancelAllNotifications", &LocalNotification::CancelAllNotifications);
}

}  // namespace Kestrel
