#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/activity/activity_bridge.h"

namespace engine {

// An activity bridge without Java, for tests and the desktop host: it records
// every call, knows which methods the app's activity has (`ACTIVITY_METHODS`
// unless told otherwise), and answers a call the way a test scripts it.
//
// Threads: calls and scripting on the main thread; `Incoming` from any thread,
// as the Java side would call.
class RecordingActivityBridge final : public ActivityBridge {
 public:
  struct RecordedCall {
    std::string method;
    std::vector<ActivityArgument> arguments;
    friend bool operator==(const RecordedCall&, const RecordedCall&) = default;
  };
  using Answer = std::function<void(RecordingActivityBridge& bridge, const RecordedCall& call)>;

  // Every method of the app's activity that the shell calls.
  static const std::set<std::string, std::less<>>& ACTIVITY_METHODS();

  RecordingActivityBridge();
  explicit RecordingActivityBridge(std::set<std::string, std::less<>> methods);

  void CallActivity(std::string_view method, std::span<const ActivityArgument> arguments) override;

  // Runs `answer` after every call of `method` has been recorded.
  void AnswerWith(std::string method, Answer answer);
  // Makes every call of `method` throw, as a Java exception would.
  void FailWith(std::string method, std::string javaMessage);
  // A call from the activity into the app, as the Java side makes it.
  void Incoming(std::string objectName, std::string method, std::optional<std::string> argument = std::nullopt);

  std::vector<RecordedCall> Calls() const;

 private:
  std::set<std::string, std::less<>> methods_;
  std::map<std::string, Answer, std::less<>> answers_;
  std::map<std::string, std::string, std::less<>> failures_;
  mutable std::mutex mutex_;
  std::vector<RecordedCall> calls_;
};

}  // namespace engine
