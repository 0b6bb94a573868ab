#include "shell/platform/game_logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "engine/device/application.h"
#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime.h"
#include "engine/testing/killed_child.h"
#include "engine/testing/test_folder.h"
#include "shell/platform/testing/platform_services_scope.h"

namespace {

using engine::Log;
using engine::LogType;
using engine::testing::ReadWholeFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class GameLoggerTest : public ::testing::Test {
 protected:
  GameLoggerTest() { Log::SetEcho(false); }
  ~GameLoggerTest() override { Log::SetEcho(true); }

  // A runtime with the logger on its object; the logger's first run happens
  // in the first frame.
  struct Game {
    engine::Runtime runtime;
    engine::ManualDriver driver{runtime};
    engine::ObjectRef object = runtime.CreateObject("GameLogger");
    engine::ComponentRef<GameLogger> logger = object->AddComponent<GameLogger>();
    Game() { driver.Step(1.0 / 60); }
  };

  std::filesystem::path LogFile() const { return folder / "persistent" / GameLogger::LOG_FILE_NAME; }
  std::filesystem::path PreviousLogFile() const { return folder / "persistent" / GameLogger::PREVIOUS_LOG_FILE_NAME; }

  engine::testing::TestFolder folder;
  bool madeFolder = std::filesystem::create_directories(folder / "persistent");
  engine::ApplicationEnvironmentScope device{engine::ApplicationEnvironment::Desktop(
      engine::RuntimePlatform::LinuxDesktop, (folder / "data").string(), (folder / "persistent").string())};
  Kestrel::testing::PlatformServicesScope settings;
};

TEST_F(GameLoggerTest, WritesErrorsAssertionsAndExceptionsOnlyWhileSwitchedOn) {
  Game game;
  ASSERT_TRUE(std::filesystem::exists(LogFile()));
  Log::Write(LogType::Exception, "lost while writing is off", "at Game.Start");
  GameLogger::EnableStreamWriter = true;
  const struct {
    LogType type;
    std::string message;
    std::string stackTrace;
  } entries[] = {
      {LogType::Error, "boom", "at Game.Update (Logic/Game.lua:12)"},
      {LogType::Warning, "a warning is never written", "w"},
      {LogType::Info, "nor a plain line", "i"},
      {LogType::Assert, "two\nlines", ""},
      {LogType::Exception, "资源 failed", "first frame\nsecond frame"},
  };
  for (const auto& [type, message, stackTrace] : entries) Log::Write(type, message, stackTrace);
  GameLogger::EnableStreamWriter = false;
  Log::Error("after switching off");

  EXPECT_EQ(ReadWholeFile(LogFile()),
            "Error:boom\nat Game.Update (Logic/Game.lua:12)\n"
            "Assert:two\nlines\n\n"
            "Exception:资源 failed\nfirst frame\nsecond frame\n");
}

TEST_F(GameLoggerTest, AfterTheComponentGoesEntriesAreDroppedAndTheFileIsClosed) {
  GameLogger::EnableStreamWriter = true;
  {
    Game game;
    Log::Error("kept");
    game.runtime.DestroyNow(game.object);
    Log::Error("after destroy");
  }
  Log::Error("after the runtime");
  EXPECT_EQ(ReadWholeFile(LogFile()), "Error:kept\n\n");
}

TEST_F(GameLoggerTest, EachStartBeginsAnEmptyFileAndKeepsThePreviousRunsFile) {
  GameLogger::EnableStreamWriter = true;
  for (const std::string run : {"first", "second", "third"}) {
    SCOPED_TRACE(run);
    Game game;
    EXPECT_EQ(ReadWholeFile(LogFile()), "") << "a new run starts empty";
    Log::Error(run + " run");
  }
  EXPECT_EQ(ReadWholeFile(LogFile()), "Error:third run\n\n");
  EXPECT_EQ(ReadWholeFile(PreviousLogFile()), "Error:second run\n\n");
}

TEST_F(GameLoggerTest, AFileThatCannotBeOpenedFailsTheStartAndWritesNothing) {
  const engine::ApplicationEnvironmentScope missingFolder{engine::ApplicationEnvironment::Desktop(
      engine::RuntimePlatform::LinuxDesktop, (folder / "data").string(), (folder / "missing").string())};
  std::vector<std::string> reported;
  const auto subscription = Log::OnWritingThread([&reported](const engine::LogEntry& entry) {
    if (entry.type == LogType::Exception) reported.push_back(entry.message);
  });
  GameLogger::EnableStreamWriter = true;
  Game game;
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_THAT(reported[0], HasSubstr("cannot open the log file " + (folder / "missing/Marzipan.log").string() +
                                     ": No such file or directory"));
  Log::Error("nowhere to go");
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST_F(GameLoggerTest, LinesFromManyThreadsAreWholeAndInEachThreadsOrder) {
  Game game;
  GameLogger::EnableStreamWriter = true;
  constexpr int threadCount = 8;
  constexpr int linesEach = 400;
  std::barrier start(threadCount);
  std::vector<std::thread> threads;
  for (int thread = 0; thread < threadCount; ++thread) {
    threads.emplace_back([thread, &start] {
      start.arrive_and_wait();
      for (int line = 0; line < linesEach; ++line) {
        const std::string id = std::to_string(thread) + " " + std::to_string(line);
        Log::Write(LogType::Error, "thread " + id + " " + std::string(static_cast<std::size_t>(line % 97), 'x'),
                   "at " + id);
      }
    });
  }
  for (auto& thread : threads) thread.join();

  const auto lines = Lines(ReadWholeFile(LogFile()));
  ASSERT_EQ(lines.size(), 2u * threadCount * linesEach);
  std::map<int, int> nextLine;
  for (std::size_t at = 0; at < lines.size(); at += 2) {
    int thread = -1;
    int line = -1;
    ASSERT_EQ(std::sscanf(lines[at].c_str(), "Error:thread %d %d", &thread, &line), 2) << lines[at];
    const std::string id = std::to_string(thread) + " " + std::to_string(line);
    EXPECT_EQ(lines[at], "Error:thread " + id + " " + std::string(static_cast<std::size_t>(line % 97), 'x'));
    EXPECT_EQ(lines[at + 1], "at " + id) << "the stack trace follows its own message";
    EXPECT_EQ(line, nextLine[thread]++) << "thread " << thread << " out of order";
  }
  EXPECT_EQ(nextLine.size(), static_cast<std::size_t>(threadCount));
}

// Logs numbered errors for ever, announcing each number on `announce` once the
// logging call has returned.
[[noreturn]] void RunLoggingChild(int announce) {
  {
    engine::Runtime runtime;
    engine::ManualDriver driver(runtime);
    runtime.CreateObject("GameLogger")->AddComponent<GameLogger>();
    driver.Step(1.0 / 60);
    GameLogger::EnableStreamWriter = true;
    const std::string filler(300, 'y');
    for (int value = 0;; ++value) {
      Log::Write(LogType::Error, "entry " + std::to_string(value) + " " + filler, "at " + std::to_string(value));
      if (::write(announce, &value, sizeof value) != static_cast<ssize_t>(sizeof value)) break;
    }
  }
  ::_exit(1);
}

TEST_F(GameLoggerTest, AKillDuringWritingLosesAtMostTheEntryBeingWritten) {
  const std::string filler(300, 'y');
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const engine::testing::KilledChild killed =
        engine::testing::RunAndKillAfter(50 + 37 * round, [](int announce) { RunLoggingChild(announce); });
    ASSERT_EQ(killed.failure, "");
    const int lastAnnounced = killed.lastAnnounced;

    const std::string text = ReadWholeFile(LogFile());
    const std::string::size_type end = text.rfind('\n');
    auto lines = Lines(text.substr(0, end == std::string::npos ? 0 : end + 1));
    if (lines.size() % 2 == 1) lines.pop_back();  // the message of the entry being written
    ASSERT_GE(lines.size() / 2, static_cast<std::size_t>(lastAnnounced + 1)) << "an announced entry is missing";
    for (std::size_t at = 0; at < lines.size(); at += 2) {
      const std::string value = std::to_string(at / 2);
      ASSERT_EQ(lines[at], "Error:entry " + value + " " + filler);
      ASSERT_EQ(lines[at + 1], "at " + value);
    }
    EXPECT_LE(lines.size() / 2, static_cast<std::size_t>(lastAnnounced + 2)) << "more entries than were logged";
  }
}

}  // namespace
