#include "shell/platform/platform_services_bindings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "engine/activity/notification_service.h"
#include "engine/lua/script_state.h"
#include "shell/platform/game_logger.h"
#include "shell/platform/testing/platform_services_scope.h"

namespace Kestrel {
namespace {

using ::testing::HasSubstr;

class PlatformServicesBindingsTest : public ::testing::Test {
 protected:
  PlatformServicesBindingsTest() { BindPlatformServiceClasses(scripts.L()); }

  std::string Run(const std::string& code) {
    auto ran = scripts.DoString(code, "=test");
    return ran ? std::string() : ran.error().message;
  }

  testing::PlatformServicesScope settings;
  const std::chrono::system_clock::time_point now{std::chrono::hours(500'000)};
  engine::NotificationService service{[this] { return now; }};
  engine::lua::ScriptState scripts;
};

TEST_F(PlatformServicesBindingsTest, ScriptsSwitchTheLogFileWriterOnAndOff) {
  EXPECT_EQ(Run("assert(GameLogger.EnableStreamWriter == false)"), "");
  EXPECT_EQ(Run("GameLogger.EnableStreamWriter = true"), "");
  EXPECT_TRUE(GameLogger::EnableStreamWriter);
  EXPECT_EQ(Run("assert(GameLogger.EnableStreamWriter == true) GameLogger.EnableStreamWriter = false"), "");
  EXPECT_FALSE(GameLogger::EnableStreamWriter);
}

TEST_F(PlatformServicesBindingsTest, ScriptsScheduleListAndCleanNotifications) {
  EXPECT_EQ(Run("NotificationScheduler.RegisterNotification()\n"
                "NotificationScheduler.ScheduleNotification('Energy', 'Your energy is full', 60)\n"
                "LocalNotification.RegisterNotification('events', 'Events', 'game events', false, true, false, true)\n"
                "LocalNotification.SendNotification(3600, 'Event', 'starts soon', 'app_icon', 'banner', 'events')"),
            "");
  const auto scheduled = service.Scheduled();
  ASSERT_EQ(scheduled.size(), 2u);
  EXPECT_EQ(scheduled[0].title, "Energy");
  EXPECT_EQ(scheduled[0].fireTime, now + std::chrono::seconds(60));
  EXPECT_EQ(scheduled[1].largeIcon, "banner");
  EXPECT_EQ(scheduled[1].fireTime, now + std::chrono::hours(1));
  EXPECT_EQ(Run("NotificationScheduler.CleanNotification()"), "");
  EXPECT_TRUE(service.Scheduled().empty());
}

TEST_F(PlatformServicesBindingsTest, ADelayPastTheRangeOfItsIntegerIsRefusedNotWrapped) {
  // 2^63 seconds is no 64-bit number of seconds; 2^31 none of 32 bits.
  EXPECT_THAT(Run("LocalNotification.SendNotification(2^63, 'Late', '', 'app_icon', '', 'default')"),
              HasSubstr("bad argument #1 to 'LocalNotification.SendNotification' (number from -9223372036854775808 "
                        "to 9223372036854775807 expected, got 9.2233720368548e+18)"));
  EXPECT_THAT(Run("NotificationScheduler.ScheduleNotification('Late', 'x', 2^31)"),
              HasSubstr("(number from -2147483648 to 2147483647 expected, got 2147483648)"));
  EXPECT_TRUE(service.Scheduled().empty());
}

TEST_F(PlatformServicesBindingsTest, ARefusedNotificationIsAScriptErrorWithTheReason) {
  EXPECT_THAT(Run("LocalNotification.SendNotification(60, 'Lost', '', 'app_icon', '', 'nowhere')"),
              HasSubstr("the channel \"nowhere\" is not registered"));
}

}  // namespace
}  // namespace Kestrel
