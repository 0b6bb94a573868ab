#include "engine/device/settings_store.h"

#include <sqlite3.h>

#include <cstdint>
#include <system_error>
#include <utility>

#include "engine/device/application.h"
#include "engine/runtime/log.h"

namespace engine {
namespace {

struct DatabaseCloser {
  void operator()(sqlite3* database) const { sqlite3_close_v2(database); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using DatabaseHandle = std::unique_ptr<sqlite3, DatabaseCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// One use of a held statement: resets it and drops its bindings when the use
// ends, so no read stays open and no bound text outlives its owner.
class StatementUse {
 public:
  explicit StatementUse(const Statement& statement) : statement_(statement.get()) {}
  ~StatementUse() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

  // Bound texts must live until the use ends; they are not copied.
  void BindText(int index, std::string_view text) {
    sqlite3_bind_text64(statement_, index, text.data(), text.size(), nullptr, SQLITE_UTF8);
  }
  void BindInt(int index, int value) { sqlite3_bind_int(statement_, index, value); }
  void BindDouble(int index, double value) { sqlite3_bind_double(statement_, index, value); }
  int Step() { return sqlite3_step(statement_); }
  sqlite3_stmt* Get() const { return statement_; }

 private:
  sqlite3_stmt* statement_;
};

// The stored type of a value; kept in its own column because SQLite would
// otherwise turn a text such as "12" into a number.
enum class ValueKind : int { Text = 0, Integer = 1, Float = 2 };

constexpr const char* SCHEMA =
    "CREATE TABLE IF NOT EXISTS settings ("
    " key TEXT PRIMARY KEY NOT NULL,"
    " kind INTEGER NOT NULL,"
    " value)";

bool IsDamage(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
}

struct OpenFailure {
  std::string reason;
  bool damaged = false;
};

// The connection's own message is the more precise one when there is a
// connection to ask.
std::string Describe(sqlite3* database, int code) {
  return database != nullptr ? sqlite3_errmsg(database) : sqlite3_errstr(code);
}

}  // namespace

// How a store file is opened: normally for reading and writing; read only
// when the file can be read but not written (a read-only folder or file);
// in memory when there is no file to use.
enum class OpenMode { ReadWrite, ReadOnly, Memory };

// An SQLite URI for `file` with `query` ("mode=ro"); '%', '?' and '#' in the
// path would otherwise be read as URI syntax.
std::string FileUri(const std::string& file, std::string_view query) {
  std::string uri = "file:";
  for (const char c : file) {
    if (c == '%' || c == '?' || c == '#') {
      static constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
      uri += '%';
      uri += HEX_DIGITS[static_cast<unsigned char>(c) >> 4];
      uri += HEX_DIGITS[static_cast<unsigned char>(c) & 0xF];
    } else {
      uri += c;
    }
  }
  return uri + "?" + std::string(query);
}

struct SettingsStore::Database {
  DatabaseHandle handle;
  Statement select;
  Statement upsert;
  Statement remove;
  Statement removeAll;
  Statement begin;
  Statement commit;
  Statement rollback;
  OpenMode mode = OpenMode::ReadWrite;

  // Opens `target` (a file name, or for ReadOnly an SQLite URI) and checks it
  // is a whole settings database.
  static std::variant<std::unique_ptr<Database>, OpenFailure> Open(const std::string& target, OpenMode mode) {
    auto database = std::make_unique<Database>();
    database->mode = mode;
    const bool inMemory = mode == OpenMode::Memory;
    const bool readOnly = mode == OpenMode::ReadOnly;
    sqlite3* raw = nullptr;
    const int flags = readOnly ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    int code = sqlite3_open_v2(target.c_str(), &raw, flags, nullptr);
    database->handle.reset(raw);
    if (code != SQLITE_OK) return OpenFailure{Describe(raw, code), IsDamage(code)};
    sqlite3* handle = database->handle.get();
    sqlite3_extended_result_codes(handle, 1);
    sqlite3_busy_timeout(handle, 2000);

    const auto execute = [handle](const char* sql) -> std::optional<OpenFailure> {
      const int result = sqlite3_exec(handle, sql, nullptr, nullptr, nullptr);
      if (result == SQLITE_OK) return std::nullopt;
      return OpenFailure{Describe(handle, result), IsDamage(result)};
    };
    // Checked before anything is written, so a file moved aside keeps its
    // bytes exactly as they were found.
    if (!inMemory) {
      if (auto failure = QuickCheck(handle)) return *failure;
    }
    if (!readOnly) {
      if (auto failure = execute(SCHEMA)) return *failure;
    }

    const std::pair<Statement*, const char*> statements[] = {
        {&database->select, "SELECT kind, value FROM settings WHERE key = ?1"},
        {&database->upsert, "INSERT OR REPLACE INTO settings (key, kind, value) VALUES (?1, ?2, ?3)"},
        {&database->remove, "DELETE FROM settings WHERE key = ?1"},
        {&database->removeAll, "DELETE FROM settings"},
        {&database->begin, "BEGIN IMMEDIATE"},
        {&database->commit, "COMMIT"},
        {&database->rollback, "ROLLBACK"},
    };
    for (const auto& [statement, sql] : statements) {
      sqlite3_stmt* prepared = nullptr;
      code = sqlite3_prepare_v3(handle, sql, -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr);
      statement->reset(prepared);
      // A table of another shape under our name ("no such column") is a
      // file we cannot use; a busy or failing disk is not damage.
      if (code != SQLITE_OK) {
        const bool foreign = IsDamage(code) || (code & 0xFF) == SQLITE_ERROR;
        return OpenFailure{"not a settings database (" + Describe(handle, code) + ")", foreign};
      }
    }
    if (mode == OpenMode::ReadWrite) {
      if (auto failure = execute("PRAGMA journal_mode=WAL")) return *failure;
      if (auto failure = execute("PRAGMA synchronous=FULL")) return *failure;
    }
    return database;
  }

  static std::optional<OpenFailure> QuickCheck(sqlite3* handle) {
    sqlite3_stmt* raw = nullptr;
    int code = sqlite3_prepare_v2(handle, "PRAGMA quick_check", -1, &raw, nullptr);
    const Statement check(raw);
    if (code != SQLITE_OK) return OpenFailure{Describe(handle, code), IsDamage(code)};
    code = sqlite3_step(check.get());
    if (code != SQLITE_ROW) return OpenFailure{Describe(handle, code), IsDamage(code)};
    const auto* verdict = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
    if (verdict == nullptr || std::string_view(verdict) != "ok") {
      return OpenFailure{std::string("integrity check failed: ") + (verdict != nullptr ? verdict : "no verdict"), true};
    }
    return std::nullopt;
  }

  std::string LastError() const { return sqlite3_errmsg(handle.get()); }
};

namespace {

// Finds a name beside `file` that holds nothing yet: "<name>.corrupt", then
// "<name>.corrupt.2", ... so an earlier damaged copy is never overwritten.
std::filesystem::path FreeCorruptName(const std::filesystem::path& file) {
  std::error_code error;
  std::filesystem::path candidate = file.string() + ".corrupt";
  for (int attempt = 2; std::filesystem::exists(candidate, error); ++attempt) {
    candidate = file.string() + ".corrupt." + std::to_string(attempt);
  }
  return candidate;
}

// Moves the damaged file and its journals aside; returns what failed, if any.
std::string MoveAside(const std::filesystem::path& file, const std::filesystem::path& corrupt) {
  std::error_code error;
  std::filesystem::rename(file, corrupt, error);
  if (error) return "cannot move " + file.string() + " to " + corrupt.string() + ": " + error.message();
  for (const char* journal : {"-wal", "-journal"}) {
    const std::filesystem::path from = file.string() + journal;
    if (std::filesystem::exists(from, error)) std::filesystem::rename(from, corrupt.string() + journal, error);
  }
  // The shared-memory index holds no data; a stale one must not meet the new file.
  std::filesystem::remove(file.string() + "-shm", error);
  return {};
}

}  // namespace

SettingsStore::SettingsStore(std::filesystem::path file) : file_(std::move(file)) {
  std::error_code error;
  if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), error);

  auto opened = Database::Open(file_.string(), OpenMode::ReadWrite);
  if (std::holds_alternative<OpenFailure>(opened) && std::get<OpenFailure>(opened).damaged) {
    const std::string reason = std::get<OpenFailure>(opened).reason;
    opened = std::unique_ptr<Database>();  // closed before the file moves
    const std::filesystem::path corrupt = FreeCorruptName(file_);
    const std::string moveFailure = MoveAside(file_, corrupt);
    if (moveFailure.empty()) {
      openError_ = "settings store " + file_.string() + " is damaged (" + reason + "); moved it to " +
                   corrupt.string() + " and started empty";
      opened = Database::Open(file_.string(), OpenMode::ReadWrite);
    } else {
      openError_ = "settings store " + file_.string() + " is damaged (" + reason + ") and " + moveFailure;
      opened = OpenFailure{openError_, false};
    }
  }
  // A file that can be read but not written (its folder or the file is read
  // only) still holds the settings: read them, and keep changes in memory.
  if (auto* failure = std::get_if<OpenFailure>(&opened); failure != nullptr && openError_.empty()) {
    const std::string reason = failure->reason;
    for (const std::string_view query : {"mode=ro", "immutable=1"}) {
      auto readOnly = Database::Open(FileUri(file_.string(), query), OpenMode::ReadOnly);
      if (std::holds_alternative<std::unique_ptr<Database>>(readOnly)) {
        openError_ = "settings store " + file_.string() + " cannot be written (" + reason +
                     "); opened it read-only, so changes are kept in memory only";
        Log::Warning(openError_);
        database_ = std::move(std::get<std::unique_ptr<Database>>(readOnly));
        return;
      }
    }
  }
  if (auto* failure = std::get_if<OpenFailure>(&opened)) {
    if (openError_.empty()) openError_ = "cannot open settings store " + file_.string() + ": " + failure->reason;
    openError_ += "; settings are kept in memory only";
    opened = Database::Open(":memory:", OpenMode::Memory);
  }
  if (!openError_.empty()) Log::Error(openError_);
  if (auto* database = std::get_if<std::unique_ptr<Database>>(&opened)) database_ = std::move(*database);
}

SettingsStore SettingsStore::OpenDefault() {
  return SettingsStore(std::filesystem::path(Application::WritableDataFolder()) / DEFAULT_FILE_NAME);
}

SettingsStore::SettingsStore(SettingsStore&&) noexcept = default;
SettingsStore& SettingsStore::operator=(SettingsStore&&) noexcept = default;
SettingsStore::~SettingsStore() = default;

std::optional<SettingsStore::Value> SettingsStore::Find(std::string_view key) const {
  if (const auto found = unsaved_.find(key); found != unsaved_.end()) return found->second;
  if (unsavedDeleteAll_ || database_ == nullptr) return std::nullopt;

  StatementUse use(database_->select);
  use.BindText(1, key);
  const int code = use.Step();
  if (code == SQLITE_DONE) return std::nullopt;
  if (code != SQLITE_ROW) {
    Log::Warning("cannot read setting \"" + std::string(key) + "\" from " + file_.string() + ": " +
                 database_->LastError());
    return std::nullopt;
  }
  sqlite3_stmt* row = use.Get();
  switch (static_cast<ValueKind>(sqlite3_column_int(row, 0))) {
    case ValueKind::Text: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, 1));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(row, 1));
      return Value(std::string(text != nullptr ? text : "", size));
    }
    case ValueKind::Integer:
      return Value(sqlite3_column_int(row, 1));
    case ValueKind::Float:
      return Value(static_cast<float>(sqlite3_column_double(row, 1)));
  }
  return std::nullopt;
}

void SettingsStore::Stage(std::string_view key, std::optional<Value> value) {
  if (const auto found = unsaved_.find(key); found != unsaved_.end()) {
    found->second = std::move(value);
  } else {
    unsaved_.emplace(std::string(key), std::move(value));
  }
}

std::string SettingsStore::GetString(std::string_view key, std::string_view defaultValue) const {
  const auto value = Find(key);
  if (const auto* text = value ? std::get_if<std::string>(&*value) : nullptr) return *text;
  return std::string(defaultValue);
}

int SettingsStore::GetInt(std::string_view key, int defaultValue) const {
  const auto value = Find(key);
  if (const auto* number = value ? std::get_if<int>(&*value) : nullptr) return *number;
  return defaultValue;
}

float SettingsStore::GetFloat(std::string_view key, float defaultValue) const {
  const auto value = Find(key);
  if (const auto* number = value ? std::get_if<float>(&*value) : nullptr) return *number;
  return defaultValue;
}

void SettingsStore::SetString(std::string_view key, std::string_view value) {
  Stage(key, Value(std::string(value)));
}
void SettingsStore::SetInt(std::string_view key, int value) {
  Stage(key, Value(value));
}
void SettingsStore::SetFloat(std::string_view key, float value) {
  Stage(key, Value(value));
}

bool SettingsStore::HasKey(std::string_view key) const {
  return Find(key).has_value();
}

void SettingsStore::DeleteKey(std::string_view key) {
  Stage(key, std::nullopt);
}

void SettingsStore::DeleteAll() {
  unsaved_.clear();
  unsavedDeleteAll_ = true;
}

StoreResult SettingsStore::Save() {
  if (unsaved_.empty() && !unsavedDeleteAll_) return {};
  if (database_ == nullptr || database_->mode != OpenMode::ReadWrite) return {"settings not saved: " + openError_};

  const auto failed = [this](std::string_view step) {
    return StoreResult{"cannot save settings to " + file_.string() + " (" + std::string(step) +
                       "): " + database_->LastError()};
  };
  if (StatementUse(database_->begin).Step() != SQLITE_DONE) return failed("begin");
  // Rolls the transaction back on every early return below.
  const auto rollBack = [this] { StatementUse(database_->rollback).Step(); };

  if (unsavedDeleteAll_ && StatementUse(database_->removeAll).Step() != SQLITE_DONE) {
    StoreResult result = failed("delete all");
    rollBack();
    return result;
  }
  for (const auto& [key, value] : unsaved_) {
    int code = SQLITE_DONE;
    if (!value) {
      StatementUse use(database_->remove);
      use.BindText(1, key);
      code = use.Step();
    } else {
      StatementUse use(database_->upsert);
      use.BindText(1, key);
      if (const auto* text = std::get_if<std::string>(&*value)) {
        use.BindInt(2, static_cast<int>(ValueKind::Text));
        use.BindText(3, *text);
      } else if (const auto* integer = std::get_if<int>(&*value)) {
        use.BindInt(2, static_cast<int>(ValueKind::Integer));
        use.BindInt(3, *integer);
      } else {
        use.BindInt(2, static_cast<int>(ValueKind::Float));
        use.BindDouble(3, static_cast<double>(std::get<float>(*value)));
      }
      code = use.Step();
    }
    if (code != SQLITE_DONE) {
      StoreResult result = failed("key \"" + key + "\"");
      rollBack();
      return result;
    }
  }
  if (StatementUse(database_->commit).Step() != SQLITE_DONE) {
    StoreResult result = failed("commit");
    rollBack();
    return result;
  }
  unsaved_.clear();
  unsavedDeleteAll_ = false;
  return {};
}

}  // namespace engine
