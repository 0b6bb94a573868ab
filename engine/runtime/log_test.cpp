#include "engine/runtime/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime.h"
#include "engine/testing/thread_state.h"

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

TEST_F(LogTest, EndingASubscriptionWaitsForItsListenerRunningOnAnotherThread) {
  std::promise<void> entered, release;
  const auto released = release.get_future().share();
  std::atomic<int> calls{0};
  auto subscription = std::make_unique<LogSubscription>(Log::OnWritingThread([&](const LogEntry&) {
    if (++calls == 1) {
      entered.set_value();
      released.wait();
    }
  }));
  std::thread writer([] { Log::Warning("slow listener"); });
  entered.get_future().wait();

  std::atomic<pid_t> enderId{0};
  std::atomic<bool> endReturned{false};
  std::thread ender([&] {
    enderId = testing::ThisThreadId();
    subscription.reset();
    endReturned = true;
  });
  while (!endReturned && !(enderId != 0 && testing::IsThreadAsleep(enderId))) std::this_thread::yield();
  EXPECT_FALSE(endReturned) << "the subscription ended while its listener was still running";

  release.set_value();
  writer.join();
  ender.join();
  Log::Warning("after the end");
  std::thread([] { Log::Warning("after the end, on another thread"); }).join();
  EXPECT_EQ(calls, 1) << "an ended subscription is never called again";
}

TEST_F(LogTest, ListenerMayEndItsOwnSubscriptionAndSubscribeAnother) {
  std::vector<std::string> seen;
  LogSubscription second;
  LogSubscription first = Log::OnWritingThread([&](const LogEntry& entry) {
    seen.push_back("first: " + entry.message);
    second = Log::OnWritingThread([&](const LogEntry& later) { seen.push_back("second: " + later.message); });
    first = LogSubscription();
  });
  Log::Info("one");
  Log::Info("two");
  EXPECT_THAT(seen, ElementsAre("first: one", "second: two"));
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
