#include "engine/activity/recording_activity_bridge.h"

namespace engine {

const std::set<std::string, std::less<>>& RecordingActivityBridge::ACTIVITY_METHODS() {
  static const std::set<std::string, std::less<>> methods = {
      "DoSdkLogin",
      "LostAuthLogin",
      "ShowLoginSuccessToast",
      "DoSdkLogout",
      "ReportRestart",
      "ReportAccountLogin",
      "ShowLoginNotice",
      "ExitGame",
      "UploadUserInfo",
      "CheckRealNameStuff",
      "ReportEvent",
      "ReportCustomEvent",
      "CaptureAndSaveToAlbum",
  };
  return methods;
}

RecordingActivityBridge::RecordingActivityBridge() : RecordingActivityBridge(ACTIVITY_METHODS()) {}

RecordingActivityBridge::RecordingActivityBridge(std::set<std::string, std::less<>> methods)
    : methods_(std::move(methods)) {}

void RecordingActivityBridge::CallActivity(std::string_view method, std::span<const ActivityArgument> arguments) {
  if (!methods_.contains(method)) {
    throw ActivityCallError("the activity has no method \"" + std::string(method) + "\" taking " +
                            std::to_string(arguments.size()) + " arguments");
  }
  RecordedCall call{std::string(method), {arguments.begin(), arguments.end()}};
  {
    const std::lock_guard lock(mutex_);
    calls_.push_back(call);
  }
  if (const auto failure = failures_.find(method); failure != failures_.end()) {
    throw ActivityCallError("the activity's \"" + std::string(method) + "\" threw: " + failure->second);
  }
  if (const auto answer = answers_.find(method); answer != answers_.end()) answer->second(*this, call);
}

void RecordingActivityBridge::AnswerWith(std::string method, Answer answer) {
  answers_[std::move(method)] = std::move(answer);
}

void RecordingActivityBridge::FailWith(std::string method, std::string javaMessage) {
  failures_[std::move(method)] = std::move(javaMessage);
}

void RecordingActivityBridge::Incoming(std::string objectName, std::string method,
                                       std::optional<std::string> argument) {
  DeliverIncoming({std::move(objectName), std::move(method), std::move(argument)});
}

std::vector<RecordingActivityBridge::RecordedCall> RecordingActivityBridge::Calls() const {
  const std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace engine
