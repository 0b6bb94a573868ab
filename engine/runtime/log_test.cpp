#include "engine/runtime/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime.h"

namespace engine {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class LogTest : public ::testing::Test {
 protected:
  LogStateScope logState_;
};

TEST_F(LogTest, MainThreadListenerGetsAWorkerEntryOnlyAfterDeliverPending) {
  std::vector<std::string> mainSeen;
  std::vector<std::thread::id> mainThreads;
  auto subscription = Log::OnMainThread([&](const LogEntry& entry) {
    mainSeen.push_back(entry.message);
    mainThreads.push_back(std::this_thread::get_id());
  });
  std::thread([] { Log::Write(LogType::Error, "socket closed", "at Receive"); }).join();
  EXPECT_THAT(mainSeen, IsEmpty());
  Log::DeliverPending();
  EXPECT_THAT(mainSeen, ElementsAre("socket closed"));
  EXPECT_THAT(mainThreads, ElementsAre(std::this_thread::get_id()));
  Log::DeliverPending();
  EXPECT_EQ(mainSeen.size(), 1u);
}

TEST_F(LogTest, WritingThreadListenerRunsOnTheWriterBeforeWriteReturns) {
  std::vector<LogEntry> seen;
  std::thread::id listenerThread;
  auto subscription = Log::OnWritingThread([&](const LogEntry& entry) {
    seen.push_back(entry);
    listenerThread = std::this_thread::get_id();
  });
  std::thread::id writerThread;
  bool seenBeforeReturn = false;
  std::thread([&] {
    writerThread = std::this_thread::get_id();
    Log::Write(LogType::Assert, "index out of range", "at Pop");
    seenBeforeReturn = seen.size() == 1;
  }).join();
  EXPECT_TRUE(seenBeforeReturn);
  EXPECT_EQ(listenerThread, writerThread);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].type, LogType::Assert);
  EXPECT_EQ(seen[0].stackTrace, "at Pop");
}

TEST_F(LogTest, MainThreadEntryReachesBothListenersAtOnce) {
  std::vector<std::string> seen;
  auto onMain = Log::OnMainThread([&](const LogEntry& entry) { seen.push_back("main " + entry.message); });
  auto onWriter = Log::OnWritingThread([&](const LogEntry& entry) { seen.push_back("writer " + entry.message); });
  Log::Warning("low disk");
  EXPECT_THAT(seen, ElementsAre("writer low disk", "main low disk"));
}

TEST_F(LogTest, DroppingTheSubscriptionStopsDelivery) {
  int calls = 0;
  {
    auto subscription = Log::OnMainThread([&](const LogEntry&) { ++calls; });
    Log::Info("one");
    LogSubscription moved = std::move(subscription);
    Log::Info("two");
  }
  Log::Info("three");
  EXPECT_EQ(calls, 2);
}

TEST_F(LogTest, TheFrameLoopDeliversWorkerEntriesOnceAFrame) {
  std::vector<std::string> seen;
  Runtime runtime;
  ManualDriver driver(runtime);
  auto subscription = Log::OnMainThread([&](const LogEntry& entry) { seen.push_back(entry.message); });
  std::thread([] {
    Log::Error("first");
    Log::Error("second");
  }).join();
  EXPECT_THAT(seen, IsEmpty());
  driver.Step(0.1);
  EXPECT_THAT(seen, ElementsAre("first", "second"));
}

}  // namespace
}  // namespace engine
