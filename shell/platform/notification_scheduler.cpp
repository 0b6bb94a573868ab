#include "shell/platform/notification_scheduler.h"

#include "shell/platform/local_notification.h"

void NotificationScheduler::RegisterNotification() {
  LocalNotification::RegisterNotification(std::string(CHANNEL_ID), std::string(CHANNEL_NAME),
                                          std::string(CHANNEL_DESCRIPTION), false, false, false, false);
}

void NotificationScheduler::ScheduleNotification(const std::string& title, const std::string& msg,
                                                 std::int32_t delaySeconds) {
  LocalNotification::SendNotification(static_cast<std::int64_t>(delaySeconds), title, msg, std::string(SMALL_ICON), "",
                                      std::string(CHANNEL_ID));
}

void NotificationScheduler::CleanNotification() {
  LocalNotification::CancelAllNotifications();
}
