#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "shell/platform/local_notification.h"
#include "shell/platform/notification_scheduler.h"

namespace {

using engine::LocalNotificationRecord;
using engine::NotificationChannel;
using engine::NotificationError;
using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const auto deviceNow = std::chrono::system_clock::time_point(std::chrono::hours(495'000));

class NotificationTest : public ::testing::Test {
 protected:
  engine::NotificationService service{[] { return deviceNow; }};
};

TEST_F(NotificationTest, TheGamesChannelIsRegisteredWithItsFixedValues) {
  NotificationScheduler::RegisterNotification();
  NotificationScheduler::RegisterNotification();
  EXPECT_THAT(service.Channels(), ElementsAre(NotificationChannel{
                                      .id = "default",
                                      .name = "Default Channel",
                                      .description = "marzipan notification",
                                      .importance = 4,
                                      .canBypassDnd = false,
                                      .vibrate = false,
                                      .lights = false,
                                      .showBadge = false,
                                      .lockScreenVisibility = 1,
                                  }))
      << "registering again keeps one channel";
}

TEST_F(NotificationTest, RegisteringAChannelAgainUpdatesItAndTheSwitchesGoThrough) {
  LocalNotification::RegisterNotification("events", "Events", "first", true, false, true, false);
  LocalNotification::RegisterNotification("events", "Events", "second", false, true, false, true);
  const auto channels = service.Channels();
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0].description, "second");
  EXPECT_EQ(std::tuple(channels[0].canBypassDnd, channels[0].vibrate, channels[0].lights, channels[0].showBadge),
            std::tuple(false, true, false, true));
}

TEST_F(NotificationTest, AScheduledNotificationFiresItsDelayAfterTheDevicesTime) {
  NotificationScheduler::RegisterNotification();
  const struct {
    std::int32_t delay;
    const char* title;
  } cases[] = {{60, "a minute"}, {0, "now"}, {-30, "in the past"}, {86'400, "a day"}};
  for (const auto& [delay, title] : cases) NotificationScheduler::ScheduleNotification(title, "text", delay);

  std::vector<std::pair<std::string, std::chrono::system_clock::time_point>> fireTimes;
  for (const auto& notification : service.Scheduled())
    fireTimes.emplace_back(notification.title, notification.fireTime);
  EXPECT_THAT(fireTimes, ElementsAre(std::pair{std::string("in the past"), deviceNow - seconds(30)},
                                     std::pair{std::string("now"), deviceNow},
                                     std::pair{std::string("a minute"), deviceNow + seconds(60)},
                                     std::pair{std::string("a day"), deviceNow + seconds(86'400)}));
  const LocalNotificationRecord minute = service.Scheduled()[2];
  EXPECT_EQ(minute.text, "text");
  EXPECT_EQ(minute.smallIcon, "app_icon");
  EXPECT_EQ(minute.largeIcon, "");
  EXPECT_EQ(minute.number, 1);
  EXPECT_EQ(minute.channelId, "default");

  EXPECT_EQ(service.ShowDue().size(), 2u) << "the past and the present show at once";
  EXPECT_EQ(service.Scheduled().size(), 2u);
}

TEST_F(NotificationTest, CleaningCancelsScheduledAndShownNotifications) {
  NotificationScheduler::RegisterNotification();
  NotificationScheduler::ScheduleNotification("shown", "", -1);
  NotificationScheduler::ScheduleNotification("later", "", 60);
  NotificationScheduler::ScheduleNotification("later still", "", 120);
  service.ShowDue();
  ASSERT_EQ(service.Shown().size(), 1u);
  ASSERT_EQ(service.Scheduled().size(), 2u);
  NotificationScheduler::CleanNotification();
  EXPECT_THAT(service.Scheduled(), IsEmpty());
  EXPECT_THAT(service.Shown(), IsEmpty());
}

TEST_F(NotificationTest, RefusedArgumentsSayWhatWasWrong) {
  LocalNotification::RegisterNotification("known", "Known", "", false, false, false, false);
  const struct {
    std::function<void()> call;
    std::string text;
  } cases[] = {
      {[] { LocalNotification::SendNotification(60, "reminder", "", "app_icon", "", "unknown"); },
       "cannot schedule the notification \"reminder\": the channel \"unknown\" is not registered"},
      {[] { NotificationScheduler::ScheduleNotification("before registration", "", 60); },
       "the channel \"default\" is not registered"},
      {[] { LocalNotification::SendNotification(60, "iconless", "", "", "", "known"); }, "it has no small icon"},
      {[] { LocalNotification::RegisterNotification("", "Nameless", "", false, false, false, false); },
       "cannot register the notification channel \"Nameless\": its id is empty"},
      {[] { LocalNotification::SendNotification(INT64_MAX, "far", "", "app_icon", "", "known"); },
       "a delay of 9223372036854775807 seconds is beyond a hundred years"},
      {[] { LocalNotification::SendNotification(INT64_MIN, "long ago", "", "app_icon", "", "known"); },
       "is beyond a hundred years"},
  };
  for (const auto& [call, text] : cases) {
    SCOPED_TRACE(text);
    try {
      call();
      ADD_FAILURE() << "accepted";
    } catch (const NotificationError& error) {
      EXPECT_THAT(error.what(), HasSubstr(text));
    }
  }
  EXPECT_THAT(service.Scheduled(), IsEmpty());
  EXPECT_EQ(service.Channels().size(), 1u);
}

TEST(NotificationWithoutServiceTest, EveryCallRaisesNamingWhatItCouldNotDo) {
  ASSERT_EQ(engine::NotificationService::Current(), nullptr);
  try {
    NotificationScheduler::ScheduleNotification("reminder", "", 60);
    ADD_FAILURE() << "scheduled without a service";
  } catch (const NotificationError& error) {
    EXPECT_THAT(error.what(), HasSubstr("cannot schedule the notification \"reminder\": this platform has no local "
                                        "notification service"));
  }
  EXPECT_THROW(NotificationScheduler::RegisterNotification(), NotificationError);
  EXPECT_THROW(NotificationScheduler::CleanNotification(), NotificationError);
}

}  // namespace
