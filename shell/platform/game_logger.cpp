#include "shell/platform/game_logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "engine/device/application.h"

// The open log file. `Write` and `Close` take the lock; a closed writer
// drops what it is given.
class GameLogger::StreamWriter {
 public:
  explicit StreamWriter(const std::filesystem::path& file)
      : _descriptor(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
    if (_descriptor < 0) {
      throw std::runtime_error("cannot open the log file " + file.string() + ": " + std::strerror(errno));
    }
  }
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;
  ~StreamWriter() { Close(); }

  void Write(std::string_view line) {
    const std::lock_guard lock(_lock);
    // A failed write is dropped: the logger has nowhere to report it that
    // would not come back to it as another entry.
    while (_descriptor >= 0 && !line.empty()) {
      const ssize_t written = ::write(_descriptor, line.data(), line.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) break;
      line.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  void Close() {
    const std::lock_guard lock(_lock);
    if (_descriptor >= 0) ::close(_descriptor);
    _descriptor = -1;
  }

 private:
  std::mutex _lock;
  int _descriptor = -1;
};

bool GameLogger::IsWritten(engine::LogType type) {
  return type == engine::LogType::Error || type == engine::LogType::Assert || type == engine::LogType::Exception;
}

std::string GameLogger::FormatLine(const engine::LogEntry& entry) {
  std::string line(engine::ToString(entry.type));
  line += ':';
  line += entry.message;
  line += '\n';
  line += entry.stackTrace;
  line += '\n';
  return line;
}

void GameLogger::OnFirstRun() {
  const std::filesystem::path folder = engine::Application::WritableDataFolder();
  const std::filesystem::path file = folder / LOG_FILE_NAME;
  std::error_code ignored;
  // A failed rename leaves the old file to be truncated: the new run's log
  // matters more than the old one.
  if (std::filesystem::exists(file, ignored)) std::filesystem::rename(file, folder / PREVIOUS_LOG_FILE_NAME, ignored);
  m_streamWriter = std::make_shared<StreamWriter>(file);
  // The threaded log event, so that entries of the socket and background
  // threads arrive too.
  _subscription = engine::Log::OnWritingThread([writer = m_streamWriter](const engine::LogEntry& entry) {
    if (!IsWritten(entry.type)) return;
    const std::string line = FormatLine(entry);
    if (EnableStreamWriter) writer->Write(line);
  });
}

void GameLogger::OnDestroy() {
  if (m_streamWriter) m_streamWriter->Close();
  _subscription = {};
  m_streamWriter.reset();
}
