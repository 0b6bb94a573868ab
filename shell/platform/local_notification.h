#pragma once

#include <cstdint>
#include <string>

#include "engine/activity/notification_service.h"

// The app's side of the device's local notification service: channels and
// notifications scheduled some seconds from now. The notifications are held
// by the device's service, not by the app, until they are shown or cancelled.
//
// Every operation throws engine::NotificationError saying what was refused:
// a platform without the service, a channel without an id, a notification on
// a channel that was never registered, without a small icon, or with a delay
// beyond a hundred years either way.
//
// Threads: main thread only.
class LocalNotification {
 public:
  static constexpr std::int64_t MAX_DELAY_SECONDS = 100LL * 365 * 24 * 3600;

  // Registers (or updates) the channel: high importance, shown in full on the
  // lock screen, with the four switches as given.
  static void RegisterNotification(const std::string& channelId, const std::string& name, const std::string& desc,
                                   bool canBypassDnd, bool vibrate, bool lights, bool showBadge);
  // Schedules a notification with the number 1 at the device's current time
  // plus `delaySeconds`; zero or a negative delay gives a time now or past,
  // which the device shows at once. Returns the service's id for it.
  static std::int64_t SendNotification(std::int64_t delaySeconds, const std::string& title, const std::string& message,
                                       const std::string& smallIcon, const std::string& bigIcon,
                                       const std::string& channel);
  // Cancels every notification of the app, shown or scheduled.
  static void CancelAllNotifications();
};
