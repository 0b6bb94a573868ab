#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace engine {

// A notification channel of the device, as the app registers it.
struct NotificationChannel {
  static constexpr int IMPORTANCE_HIGH = 4;
  static constexpr int VISIBILITY_PUBLIC = 1;

  std::string id;
  std::string name;
  std::string description;
  int importance = IMPORTANCE_HIGH;
  bool canBypassDnd = false;
  bool vibrate = false;
  bool lights = false;
  bool showBadge = false;
  int lockScreenVisibility = VISIBILITY_PUBLIC;
  friend bool operator==(const NotificationChannel&, const NotificationChannel&) = default;
};

// A local notification, waiting for its time or shown.
struct LocalNotificationRecord {
  std::int64_t id = 0;  // given by the service
  std::string title;
  std::string text;
  std::chrono::system_clock::time_point fireTime;
  std::string smallIcon;
  std::string largeIcon;
  int number = 1;
  std::string channelId;
  friend bool operator==(const LocalNotificationRecord&, const LocalNotificationRecord&) = default;
};

// The service refused a channel or a notification; the text says which and why.
class NotificationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The emulated device's local notification service: it holds the app's
// channels and its notifications, scheduled or shown, outside the app, as a
// phone's system service does.
//
// One service is current per process, as the device has one: the
// constructor makes the new service current, the destructor restores the one
// before (main thread only, for both). The clock gives the device's current
// time; tests pass their own.
//
// Threads: every other member may be called from any thread.
class NotificationService {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  explicit NotificationService(Clock clock = [] { return std::chrono::system_clock::now(); });
  ~NotificationService();
  NotificationService(const NotificationService&) = delete;
  NotificationService& operator=(const NotificationService&) = delete;

  // The current service, or nullptr when the platform has none.
  static NotificationService* Current();

  std::chrono::system_clock::time_point Now() const { return clock_(); }

  // Registers the channel, or updates the one with the same id. Throws
  // NotificationError when the id is empty.
  void RegisterChannel(NotificationChannel channel);
  // Schedules the notification and returns its id. Throws NotificationError
  // when its channel is not registered or it has no small icon. A fire time
  // in the past shows it at the next `ShowDue`.
  std::int64_t Schedule(LocalNotificationRecord notification);
  // Cancels every notification of the app, shown or scheduled.
  void CancelAll();
  // Moves every scheduled notification whose fire time has come to the shown
  // ones, and returns those, earliest first.
  std::vector<LocalNotificationRecord> ShowDue();

  std::vector<NotificationChannel> Channels() const;
  // Waiting for their time, earliest first.
  std::vector<LocalNotificationRecord> Scheduled() const;
  std::vector<LocalNotificationRecord> Shown() const;

 private:
  Clock clock_;
  NotificationService* previous_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<NotificationChannel> channels_;
  std::vector<LocalNotificationRecord> scheduled_;  // in fire-time order, ties in scheduling order
  std::vector<LocalNotificationRecord> shown_;
  std::int64_t nextId_ = 1;
};

}  // namespace engine
