#include "engine/activity/notification_service.h"

#include <algorithm>

namespace engine {

namespace {
NotificationService* current = nullptr;  // main thread only, like the service's lifetime
}  // namespace

NotificationService::NotificationService(Clock clock) : clock_(std::move(clock)), previous_(current) {
  current = this;
}

NotificationService::~NotificationService() {
  if (current == this) current = previous_;
}

NotificationService* NotificationService::Current() {
  return current;
}

void NotificationService::RegisterChannel(NotificationChannel channel) {
  if (channel.id.empty()) {
    throw NotificationError("cannot register the notification channel \"" + channel.name + "\": its id is empty");
  }
  const std::lock_guard lock(mutex_);
  const auto same = std::find_if(channels_.begin(), channels_.end(),
                                 [&channel](const NotificationChannel& known) { return known.id == channel.id; });
  if (same != channels_.end()) {
    *same = std::move(channel);
  } else {
    channels_.push_back(std::move(channel));
  }
}

std::int64_t NotificationService::Schedule(LocalNotificationRecord notification) {
  const std::lock_guard lock(mutex_);
  const bool registered = std::any_of(channels_.begin(), channels_.end(), [&notification](const auto& channel) {
    return channel.id == notification.channelId;
  });
  if (!registered) {
    throw NotificationError("cannot schedule the notification \"" + notification.title + "\": the channel \"" +
                            notification.channelId + "\" is not registered");
  }
  if (notification.smallIcon.empty()) {
    throw NotificationError("cannot schedule the notification \"" + notification.title + "\": it has no small icon");
  }
  notification.id = nextId_++;
  const auto later = std::upper_bound(scheduled_.begin(), scheduled_.end(), notification.fireTime,
                                      [](std::chrono::system_clock::time_point time,
                                         const LocalNotificationRecord& other) { return time < other.fireTime; });
  scheduled_.insert(later, notification);
  return notification.id;
}

void NotificationService::CancelAll() {
  const std::lock_guard lock(mutex_);
  scheduled_.clear();
  shown_.clear();
}

std::vector<LocalNotificationRecord> NotificationService::ShowDue() {
  const auto now = clock_();
  const std::lock_guard lock(mutex_);
  const auto firstLater = std::find_if(scheduled_.begin(), scheduled_.end(),
                                       [now](const LocalNotificationRecord& item) { return item.fireTime > now; });
  std::vector<LocalNotificationRecord> due(scheduled_.begin(), firstLater);
  scheduled_.erase(scheduled_.begin(), firstLater);
  shown_.insert(shown_.end(), due.begin(), due.end());
  return due;
}

std::vector<NotificationChannel> NotificationService::Channels() const {
  const std::lock_guard lock(mutex_);
  return channels_;
}

std::vector<LocalNotificationRecord> NotificationService::Scheduled() const {
  const std::lock_guard lock(mutex_);
  return scheduled_;
}

std::vector<LocalNotificationRecord> NotificationService::Shown() const {
  const std::lock_guard lock(mutex_);
  return shown_;
}

}  // namespace engine
