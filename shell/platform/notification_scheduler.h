#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The scripts' notifications, with the game's fixed choices: one channel
// ("default") and the app's icon. Errors as LocalNotification raises them.
//
// Threads: main thread only.
class NotificationScheduler {
 public:
  static constexpr std::string_view CHANNEL_ID = "default";
  static constexpr std::string_view CHANNEL_NAME = "Default Channel";
  static constexpr std::string_view CHANNEL_DESCRIPTION = "marzipan notification";
  static constexpr std::string_view SMALL_ICON = "app_icon";

  // The game's channel, with lights, vibration, badge and do-not-disturb
  // bypass all off. Registering again is allowed.
  static void RegisterNotification();
  // One notification on the game's channel `delaySeconds` from now.
  static void ScheduleNotification(const std::string& title, const std::string& msg, std::int32_t delaySeconds);
  static void CleanNotification();
};
