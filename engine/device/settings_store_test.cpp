#include "engine/device/settings_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>
#include <vector>

#include "engine/device/application.h"
#include "engine/runtime/log.h"
#include "engine/testing/killed_child.h"
#include "engine/testing/test_folder.h"

namespace engine {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class SettingsStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path StoreFile() const { return folder_ / "settings.db"; }

  testing::TestFolder folder_;
};

TEST_F(SettingsStoreTest, ValueReadAsAnotherTypeGivesTheDefault) {
  SettingsStore store(StoreFile());
  store.SetString("text", "12");
  store.SetInt("integer", 42);
  store.SetFloat("float", 1.5F);
  ASSERT_TRUE(store.Save());

  for (bool reopened : {false, true}) {
    SCOPED_TRACE(reopened ? "after reopening" : "before reopening");
    SettingsStore read(StoreFile());
    const SettingsStore& subject = reopened ? read : store;
    EXPECT_EQ(subject.GetString("text", "none"), "12");
    EXPECT_EQ(subject.GetInt("text", -1), -1);
    EXPECT_EQ(subject.GetFloat("text", -1.0F), -1.0F);
    EXPECT_EQ(subject.GetInt("integer", -1), 42);
    EXPECT_EQ(subject.GetString("integer", "none"), "none");
    EXPECT_EQ(subject.GetFloat("integer", -1.0F), -1.0F);
    EXPECT_EQ(subject.GetFloat("float", -1.0F), 1.5F);
    EXPECT_EQ(subject.GetInt("float", -1), -1);
    EXPECT_EQ(subject.GetString("float", "none"), "none");
  }
}

TEST_F(SettingsStoreTest, MissingKeyGivesTheDefault) {
  SettingsStore store(StoreFile());
  EXPECT_FALSE(store.HasKey("absent"));
  EXPECT_EQ(store.GetString("absent"), "");
  EXPECT_EQ(store.GetString("absent", "fallback"), "fallback");
  EXPECT_EQ(store.GetInt("absent"), 0);
  EXPECT_EQ(store.GetInt("absent", 7), 7);
  EXPECT_EQ(store.GetFloat("absent", 2.5F), 2.5F);
}

TEST_F(SettingsStoreTest, ReopenKeepsSavedValuesExactly) {
  struct Case {
    std::string key;
    std::string text;
  };
  const std::vector<Case> texts = {
      {"empty", ""},
      {"unicode", "\xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8 server"},
      {"embedded zero", std::string("a\0b", 3)},
      {"'; DROP TABLE settings; --", "key that looks like SQL"},
      {"Gate", "gate.example.com;203.0.113.7"},
  };
  {
    SettingsStore store(StoreFile());
    for (const auto& entry : texts) store.SetString(entry.key, entry.text);
    store.SetInt("min", std::numeric_limits<int>::min());
    store.SetInt("max", std::numeric_limits<int>::max());
    store.SetFloat("tiny", 1.0e-30F);
    store.SetFloat("third", 1.0F / 3.0F);
    ASSERT_TRUE(store.Save());
  }
  SettingsStore store(StoreFile());
  EXPECT_EQ(store.OpenError(), "");
  for (const auto& entry : texts) EXPECT_EQ(store.GetString(entry.key, "missing"), entry.text) << entry.key;
  EXPECT_EQ(store.GetInt("min"), std::numeric_limits<int>::min());
  EXPECT_EQ(store.GetInt("max"), std::numeric_limits<int>::max());
  EXPECT_EQ(store.GetFloat("tiny"), 1.0e-30F);
  EXPECT_EQ(store.GetFloat("third"), 1.0F / 3.0F);
}

TEST_F(SettingsStoreTest, SetIsVisibleAtOnceAndReachesTheFileOnlyAtSave) {
  SettingsStore writer(StoreFile());
  SettingsStore reader(StoreFile());
  writer.SetString("Gate", "first");
  EXPECT_EQ(writer.GetString("Gate"), "first");
  EXPECT_FALSE(reader.HasKey("Gate"));

  ASSERT_TRUE(writer.Save());
  EXPECT_EQ(reader.GetString("Gate"), "first");

  writer.SetString("Gate", "second");
  EXPECT_EQ(reader.GetString("Gate"), "first");
}

TEST_F(SettingsStoreTest, UnsavedChangesAreLostWhenTheStoreEnds) {
  {
    SettingsStore store(StoreFile());
    store.SetInt("kept", 1);
    ASSERT_TRUE(store.Save());
    store.SetInt("kept", 2);
    store.SetInt("never saved", 3);
  }
  SettingsStore store(StoreFile());
  EXPECT_EQ(store.GetInt("kept"), 1);
  EXPECT_FALSE(store.HasKey("never saved"));
}

TEST_F(SettingsStoreTest, DeleteKeyHidesItAtOnceAndRemovesItAtSave) {
  SettingsStore store(StoreFile());
  store.SetString("a", "1");
  store.SetString("b", "2");
  ASSERT_TRUE(store.Save());

  store.DeleteKey("a");
  EXPECT_FALSE(store.HasKey("a"));
  EXPECT_EQ(store.GetString("a", "gone"), "gone");
  EXPECT_TRUE(store.HasKey("b"));
  EXPECT_TRUE(SettingsStore(StoreFile()).HasKey("a"));

  ASSERT_TRUE(store.Save());
  SettingsStore reopened(StoreFile());
  EXPECT_FALSE(reopened.HasKey("a"));
  EXPECT_EQ(reopened.GetString("b"), "2");
}

TEST_F(SettingsStoreTest, DeleteAllClearsSavedKeysButKeepsLaterSets) {
  SettingsStore store(StoreFile());
  store.SetInt("old", 1);
  store.SetInt("also old", 2);
  ASSERT_TRUE(store.Save());

  store.SetInt("unsaved", 3);
  store.DeleteAll();
  EXPECT_FALSE(store.HasKey("old"));
  EXPECT_FALSE(store.HasKey("unsaved"));
  store.SetInt("new", 4);
  ASSERT_TRUE(store.Save());

  SettingsStore reopened(StoreFile());
  EXPECT_FALSE(reopened.HasKey("old"));
  EXPECT_FALSE(reopened.HasKey("also old"));
  EXPECT_FALSE(reopened.HasKey("unsaved"));
  EXPECT_EQ(reopened.GetInt("new"), 4);
}

TEST_F(SettingsStoreTest, SetAfterDeleteAndDeleteAfterSetTakeTheLastChange) {
  SettingsStore store(StoreFile());
  store.SetInt("key", 1);
  store.DeleteKey("key");
  store.SetString("key", "text");
  store.SetInt("other", 1);
  store.DeleteKey("other");
  ASSERT_TRUE(store.Save());

  SettingsStore reopened(StoreFile());
  EXPECT_EQ(reopened.GetString("key"), "text");
  EXPECT_EQ(reopened.GetInt("key", -1), -1);
  EXPECT_FALSE(reopened.HasKey("other"));
}

// Writes a store with enough keys to span several pages.
void WriteLargeStore(const std::filesystem::path& file) {
  SettingsStore store(file);
  for (int i = 0; i < 400; ++i) store.SetString("key " + std::to_string(i), std::string(200, 'x'));
  ASSERT_TRUE(store.Save());
}

struct Damage {
  const char* name;
  void (*apply)(const std::filesystem::path& file);
};

void PrintTo(const Damage& damage, std::ostream* out) {
  *out << damage.name;
}

const Damage DAMAGES[] = {
    {"not a database",
     [](const std::filesystem::path& file) { testing::WriteWholeFile(file, std::string(8192, 'z')); }},
    {"truncated",
     [](const std::filesystem::path& file) {
       WriteLargeStore(file);
       std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2 + 100);
     }},
    {"page overwritten",
     [](const std::filesystem::path& file) {
       WriteLargeStore(file);
       std::string content = testing::ReadWholeFile(file);
       for (std::size_t i = 4096; i < 3 * 4096 && i < content.size(); ++i) content[i] = static_cast<char>(0xA5);
       testing::WriteWholeFile(file, content);
     }},
    {"foreign table",
     [](const std::filesystem::path& file) {
       sqlite3* database = nullptr;
       ASSERT_EQ(sqlite3_open(file.c_str(), &database), SQLITE_OK);
       EXPECT_EQ(sqlite3_exec(database, "CREATE TABLE settings (name TEXT, data BLOB)", nullptr, nullptr, nullptr),
                 SQLITE_OK);
       sqlite3_close(database);
     }},
};

class DamagedStoreTest : public SettingsStoreTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedStoreTest, IsReportedMovedAsideAndReplacedByAnEmptyStore) {
  GetParam().apply(StoreFile());
  const std::string damagedBytes = testing::ReadWholeFile(StoreFile());
  std::vector<LogEntry> errors;
  const auto subscription = Log::OnWritingThread([&errors](const LogEntry& entry) {
    if (entry.type == LogType::Error) errors.push_back(entry);
  });

  {
    SettingsStore store(StoreFile());
    EXPECT_THAT(store.OpenError(), StartsWith("settings store " + StoreFile().string() + " is damaged ("));
    EXPECT_THAT(store.OpenError(), HasSubstr("moved it to " + StoreFile().string() + ".corrupt"));
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_EQ(errors[0].message, store.OpenError());
    EXPECT_FALSE(store.HasKey("key 1"));
    store.SetInt("fresh", 1);
    ASSERT_TRUE(store.Save());
  }
  EXPECT_TRUE(testing::ReadWholeFile(StoreFile().string() + ".corrupt") == damagedBytes)
      << "the damaged file is kept byte for byte";
  SettingsStore reopened(StoreFile());
  EXPECT_EQ(reopened.OpenError(), "");
  EXPECT_EQ(reopened.GetInt("fresh"), 1);
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedStoreTest, ::testing::ValuesIn(DAMAGES), [](const auto& parameter) {
  std::string name = parameter.param.name;
  for (char& c : name) {
    if (c == ' ') c = '_';
  }
  return name;
});

TEST_F(SettingsStoreTest, SecondDamagedFileDoesNotOverwriteTheFirstCopy) {
  testing::WriteWholeFile(StoreFile(), "first damaged file, long enough to be read as a header.....");
  { SettingsStore store(StoreFile()); }
  testing::WriteWholeFile(StoreFile(), "second damaged file, long enough to be read as a header....");
  SettingsStore store(StoreFile());
  EXPECT_THAT(store.OpenError(), HasSubstr(".corrupt.2"));
  EXPECT_THAT(testing::ReadWholeFile(StoreFile().string() + ".corrupt"), StartsWith("first"));
  EXPECT_THAT(testing::ReadWholeFile(StoreFile().string() + ".corrupt.2"), StartsWith("second"));
}

TEST_F(SettingsStoreTest, UnopenableFileKeepsSettingsInMemoryAndSaveSaysWhy) {
  std::filesystem::create_directories(StoreFile());  // a folder where the file should be
  SettingsStore store(StoreFile());
  EXPECT_THAT(store.OpenError(), StartsWith("cannot open settings store " + StoreFile().string() + ": "));
  EXPECT_THAT(store.OpenError(), HasSubstr("kept in memory only"));

  store.SetString("key", "value");
  EXPECT_EQ(store.GetString("key"), "value");
  const StoreResult saved = store.Save();
  EXPECT_FALSE(saved);
  EXPECT_THAT(saved.error, HasSubstr(StoreFile().string()));
  EXPECT_EQ(store.GetString("key"), "value");
}

// Opens the store at `file` as a user who may read the folder but not write
// it (as root, the child takes the "nobody" user first) and answers, one line
// each: the value of "kept", the open error, whether a later Save failed, and
// the warnings the log got.
std::vector<std::string> OpenAsReader(const std::filesystem::path& file) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return {"cannot make a pipe"};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(5);
    Log::SetEcho(false);
    std::string warnings;
    const auto subscription = Log::OnWritingThread([&](const LogEntry& entry) {
      if (entry.type == LogType::Warning) warnings += entry.message + " | ";
    });
    SettingsStore store(file);
    const std::string kept = store.GetString("kept", "(default)");
    store.SetString("kept", "changed");
    const StoreResult saved = store.Save();
    const std::string answer = kept + "\n" + store.OpenError() + "\n" + (saved ? "saved" : saved.error) + "\n" +
                               warnings + "\n" + store.GetString("kept") + "\n";
    const bool written = ::write(pipeEnds[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    ::_exit(written ? 0 : 4);
  }
  ::close(pipeEnds[1]);
  std::string answer;
  char chunk[512];
  for (ssize_t got; (got = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
    answer.append(chunk, static_cast<std::size_t>(got));
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"the reading child failed"};
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = answer.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(answer.substr(start, end - start));
  }
  return lines;
}

TEST_F(SettingsStoreTest, ReadableStoreInAReadOnlyFolderIsStillRead) {
  const std::filesystem::path folder = folder_ / "read-only";
  const std::filesystem::path file = folder / "settings.db";
  {
    SettingsStore store(file);
    store.SetString("kept", "from an earlier run");
    ASSERT_TRUE(store.Save());
  }
  const std::string before = testing::ReadWholeFile(file);
  using std::filesystem::perms;
  std::filesystem::permissions(folder_.Path(), perms::owner_all | perms::group_exec | perms::others_exec);
  std::filesystem::permissions(
      folder, perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec);
  std::filesystem::permissions(file, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
  if (::geteuid() != 0) std::filesystem::permissions(folder, perms::owner_write, std::filesystem::perm_options::remove);

  const auto answer = OpenAsReader(file);
  ASSERT_EQ(answer.size(), 5U) << (answer.empty() ? "" : answer.front());
  EXPECT_EQ(answer[0], "from an earlier run") << "a readable store must not be replaced by defaults";
  EXPECT_THAT(answer[1], StartsWith("settings store " + file.string() + " cannot be written ("));
  EXPECT_THAT(answer[1], HasSubstr("opened it read-only, so changes are kept in memory only"));
  EXPECT_EQ(answer[2], "settings not saved: " + answer[1]);
  EXPECT_EQ(answer[3], answer[1] + " | ") << "one warning, saying it is read-only";
  EXPECT_EQ(answer[4], "changed") << "changes are still visible in memory";
  EXPECT_TRUE(testing::ReadWholeFile(file) == before) << "the file is left as it was";
}

TEST_F(SettingsStoreTest, OpenDefaultUsesTheWritableDataFolder) {
  const ApplicationEnvironmentScope device(
      ApplicationEnvironment::AndroidDevice((folder_ / "base.apk").string(), (folder_ / "files").string()));
  {
    SettingsStore store = SettingsStore::OpenDefault();
    EXPECT_EQ(store.File(), folder_ / "files" / "settings.db");
    store.SetInt("key", 5);
    ASSERT_TRUE(store.Save());
  }
  EXPECT_EQ(SettingsStore(folder_ / "files" / "settings.db").GetInt("key"), 5);
}

// The child announces each value on the pipe only after Save returned, so
// every announced value is durable; the one after the last announcement may
// or may not have been saved when the kill came.
[[noreturn]] void RunSavingChild(const std::filesystem::path& file, int writeEnd) {
  Log::SetEcho(false);
  SettingsStore store(file);
  for (int value = store.GetInt("counter") + 1;; ++value) {
    store.SetInt("counter", value);
    store.SetString("mirror", std::to_string(value));
    if (!store.Save()) ::_exit(3);
    if (::write(writeEnd, &value, sizeof value) != static_cast<ssize_t>(sizeof value)) ::_exit(4);
  }
}

TEST_F(SettingsStoreTest, KilledWriterLeavesTheLastSavedValue) {
  int lastAnnounced = 0;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Kill at a different point each round, while the child is mid-loop.
    const engine::testing::KilledChild killed =
        engine::testing::RunAndKillAfter(15 + 11 * round, [&](int announce) { RunSavingChild(StoreFile(), announce); });
    ASSERT_EQ(killed.failure, "");
    lastAnnounced = killed.lastAnnounced;

    SettingsStore store(StoreFile());
    EXPECT_EQ(store.OpenError(), "");
    const int saved = store.GetInt("counter", -1);
    EXPECT_GE(saved, lastAnnounced);
    EXPECT_LE(saved, lastAnnounced + 1);
    EXPECT_EQ(store.GetString("mirror"), std::to_string(saved)) << "both keys come from one Save";
    lastAnnounced = saved;
  }
  EXPECT_FALSE(std::filesystem::exists(StoreFile().string() + ".corrupt"));
}

}  // namespace
}  // namespace engine
