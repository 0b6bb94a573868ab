#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace engine {

// The outcome of an operation that touches the disk; `error` says what failed
// and with which file when it did.
struct StoreResult {
  std::string error;
  explicit operator bool() const { return error.empty(); }
};

// The device's key-value settings store: text, integer and float values under
// text keys, kept in one SQLite database file.
//
// Visibility and durability: a Set, Delete or DeleteAll is visible to every
// Get and HasKey of this store at once, and reaches the file only at `Save()`,
// which commits all unsaved changes in one transaction flushed to disk before
// it returns. A crash before `Save()` loses the unsaved changes; a crash at any
// moment, even inside `Save()`, leaves the file with the values of the last
// completed Save and never a damaged store. Destroying the store does not save.
//
// Types: each value keeps the type it was set with; reading it as another type
// gives the default, as does reading a missing key.
//
// Failures never stop the app. A file that is not a database or is damaged is
// reported in the engine log, moved aside to "<name>.corrupt" (its write-ahead
// log to "<name>.corrupt-wal") and the store starts empty. A file that can be
// read but not written (in a read-only folder, or itself read only) is opened
// read-only, with a warning in the log: its values are read, changes stay in
// memory and every Save fails saying so. A file that cannot be opened at all
// is reported and the store runs in memory only; every Save then fails with
// that reason. `OpenError()` keeps what happened at open.
//
// Threads: main thread only. Several stores (or processes) may share one file;
// each sees the others' changes once they are saved.
class SettingsStore {
 public:
  static constexpr std::string_view DEFAULT_FILE_NAME = "settings.db";

  // Opens or creates the store in `file`, creating its folder if needed.
  explicit SettingsStore(std::filesystem::path file);
  // The device's store: DEFAULT_FILE_NAME in Application::WritableDataFolder().
  static SettingsStore OpenDefault();

  SettingsStore(SettingsStore&&) noexcept;
  SettingsStore& operator=(SettingsStore&&) noexcept;
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;
  ~SettingsStore();

  std::string GetString(std::string_view key, std::string_view defaultValue = {}) const;
  int GetInt(std::string_view key, int defaultValue = 0) const;
  float GetFloat(std::string_view key, float defaultValue = 0.0F) const;

  void SetString(std::string_view key, std::string_view value);
  void SetInt(std::string_view key, int value);
  void SetFloat(std::string_view key, float value);

  bool HasKey(std::string_view key) const;
  void DeleteKey(std::string_view key);
  void DeleteAll();

  // Writes every unsaved change durably; on failure the changes stay unsaved
  // (still visible) and a later Save tries again.
  StoreResult Save();

  const std::filesystem::path& File() const { return file_; }
  // Empty when the file opened cleanly.
  const std::string& OpenError() const { return openError_; }

 private:
  using Value = std::variant<std::string, int, float>;
  struct Database;

  std::optional<Value> Find(std::string_view key) const;
  void Stage(std::string_view key, std::optional<Value> value);

  std::filesystem::path file_;
  std::string openError_;
  std::unique_ptr<Database> database_;
  // Unsaved changes; an empty optional is a deletion.
  std::map<std::string, std::optional<Value>, std::less<>> unsaved_;
  bool unsavedDeleteAll_ = false;
};

}  // namespace engine
