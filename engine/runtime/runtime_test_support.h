#pragma once

// Helpers shared by the runtime's tests: a component that records its hooks
// and a capture of the engine log's main-thread entries.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/log.h"

namespace engine::testing {

// Writes "<tag>:<Hook>" into a shared list for every hook the runtime calls.
class Recorder : public Component {
 public:
  Recorder(std::vector<std::string>& events, std::string tag) : events_(events), tag_(std::move(tag)) {}

  void OnCreate() override { Add("Create"); }
  void OnFirstRun() override { Add("FirstRun"); }
  void OnUpdate() override { Add("Update"); }
  void OnLateUpdate() override { Add("LateUpdate"); }
  void OnPause(bool paused) override { Add(paused ? "Pause" : "Resume"); }
  void OnQuit() override { Add("Quit"); }
  void OnDestroy() override { Add("Destroy"); }

  void Add(std::string_view what) { events_.push_back(tag_ + ":" + std::string(what)); }

 private:
  std::vector<std::string>& events_;
  std::string tag_;
};

// Collects log entries seen by a main-thread listener while it lives, and
// keeps them off standard error (the log's state is scoped to the capture).
class LogCapture {
 public:
  LogCapture() : subscription_(Log::OnMainThread([this](const LogEntry& entry) { entries_.push_back(entry); })) {}
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<LogEntry>& Entries() const { return entries_; }
  bool Contains(LogType type, std::string_view text) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const LogEntry& entry) {
      return entry.type == type && entry.message.find(text) != std::string::npos;
    });
  }
  std::size_t Count(LogType type) const {
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [type](const LogEntry& entry) { return entry.type == type; }));
  }

 private:
  LogStateScope logState_;
  std::vector<LogEntry> entries_;
  LogSubscription subscription_;
};

// Events of `events` that start with `prefix`, in order.
inline std::vector<std::string> Filtered(const std::vector<std::string>& events, std::string_view prefix) {
  std::vector<std::string> result;
  for (const auto& event : events) {
    if (event.starts_with(prefix)) result.push_back(event);
  }
  return result;
}

}  // namespace engine::testing
