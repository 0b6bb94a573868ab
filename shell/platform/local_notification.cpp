#include "shell/platform/local_notification.h"

#include <chrono>

namespace {

engine::NotificationService& Service(const std::string& what) {
  engine::NotificationService* service = engine::NotificationService::Current();
  if (service == nullptr) {
    throw engine::NotificationError("cannot " + what + ": this platform has no local notification service");
  }
  return *service;
}

}  // namespace

void LocalNotification::RegisterNotification(const std::string& channelId, const std::string& name,
                                             const std::string& desc, bool canBypassDnd, bool vibrate, bool lights,
                                             bool showBadge) {
  engine::NotificationChannel channel;
  channel.id = channelId;
  channel.name = name;
  channel.description = desc;
  channel.canBypassDnd = canBypassDnd;
  channel.vibrate = vibrate;
  channel.lights = lights;
  channel.showBadge = showBadge;
  Service("register the notification channel \"" + channelId + "\"").RegisterChannel(std::move(channel));
}

std::int64_t LocalNotification::SendNotification(std::int64_t delaySeconds, const std::string& title,
                                                 const std::string& message, const std::string& smallIcon,
                                                 const std::string& bigIcon, const std::string& channel) {
  const std::string what = "schedule the notification \"" + title + "\"";
  engine::NotificationService& service = Service(what);
  // Past this the fire time would overflow the device's clock.
  if (delaySeconds > MAX_DELAY_SECONDS || delaySeconds < -MAX_DELAY_SECONDS) {
    throw engine::NotificationError("cannot " + what + ": a delay of " + std::to_string(delaySeconds) +
                                    " seconds is beyond a hundred years");
  }
  engine::LocalNotificationRecord notification;
  notification.title = title;
  notification.text = message;
  notification.fireTime = service.Now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                              std::chrono::duration<double>(static_cast<double>(delaySeconds)));
  notification.smallIcon = smallIcon;
  notification.largeIcon = bigIcon;
  notification.number = 1;
  notification.channelId = channel;
  return service.Schedule(std::move(notification));
}

void LocalNotification::CancelAllNotifications() {
  Service("cancel the notifications").CancelAll();
}
