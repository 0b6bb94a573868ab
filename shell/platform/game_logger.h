#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "engine/runtime/component.h"
#include "engine/runtime/log.h"

// Keeps a plain-text file of the errors, failed assertions and exceptions the
// engine's log reports, so that a problem on a player's device can be read
// afterwards. It listens to the engine's log from its first run until it is
// destroyed, and writes only while scripts have switched `EnableStreamWriter`
// on; entries logged before, or while writing is off, are not kept.
//
// The file is "Marzipan.log" directly in the app's writable data folder,
// UTF-8 without a byte-order mark, one entry as "Type:message\nstack trace\n".
// Each start begins a new file; the previous run's file, the one a player
// most needs after a crash, is first kept as "Marzipan.previous.log"
// (replacing the one before it).
//
// Threads: the listener runs on whichever thread logs, including the socket
// and background threads. An entry is formatted outside the lock and written
// with one write while holding the logger's lock, so entries of different
// threads never interleave; each reaches the operating system before the
// logging call returns, so a killed process loses at most the entry being
// written. Closing the file takes the same lock; an entry logged while or
// after the component is destroyed is dropped without error.
class GameLogger : public engine::Component {
 public:
  static constexpr std::string_view LOG_FILE_NAME = "Marzipan.log";
  static constexpr std::string_view PREVIOUS_LOG_FILE_NAME = "Marzipan.previous.log";

  // Lines are written only while true; false at start. Any thread.
  static inline std::atomic<bool> EnableStreamWriter = false;

  // Whether entries of this type go to the file: errors, assertions and
  // exceptions only.
  static bool IsWritten(engine::LogType type);
  // "Error:boom\nat Game.Update\n".
  static std::string FormatLine(const engine::LogEntry& entry);

  // Throws std::runtime_error naming the file when it cannot be opened; the
  // engine then reports the failed start and nothing is written this run.
  void OnFirstRun() override;
  void OnDestroy() override;

 private:
  class StreamWriter;
  // Shared with the listener, which may still be running on another thread
  // when the component goes.
  std::shared_ptr<StreamWriter> m_streamWriter;
  engine::LogSubscription _subscription;
};
