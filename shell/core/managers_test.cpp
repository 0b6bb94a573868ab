#include <any>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime.h"
#include "shell/core/app_view.h"
#include "shell/core/core_test_support.h"
#include "shell/core/noti_const.h"
#include "shell/core/thread_manager.h"
#include "shell/core/timer_manager.h"

namespace {

using Kestrel::ThreadManager;
using Kestrel::TimerManager;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class ManagersTest : public Kestrel::testing::CoreTest {
 protected:
  ManagersTest() : driver(runtime), host(runtime.CreateObject("GameManager")) {}

  engine::Runtime runtime;
  engine::ManualDriver driver;
  engine::ObjectRef host;
};

TEST_F(ManagersTest, TimerTicksOncePerIntervalOfGameTime) {
  auto timer = host->AddComponent<TimerManager>();
  driver.StepFrames(5, 0.25);
  EXPECT_EQ(timer->TickCount(), 1);
  driver.StepFrames(4, 0.25);
  EXPECT_EQ(timer->TickCount(), 2);

  runtime.Clock().SetTimeScale(0);
  driver.StepFrames(10, 0.5);
  EXPECT_EQ(timer->TickCount(), 2) << "no ticks while game time stands still";
}

TEST_F(ManagersTest, TimersFireOnTicksTheirCountOfTimes) {
  auto timer = host->AddComponent<TimerManager>();
  std::vector<std::string> fired;
  const auto everyTwo = timer->AddTimer(2.0, 2, [&] { fired.push_back("two@" + std::to_string(timer->TickCount())); });
  timer->AddTimer(1.0, 0, [&] { fired.push_back("one@" + std::to_string(timer->TickCount())); });
  for (int second = 0; second < 6; ++second) driver.Step(1.0);
  // Six one-second frames make six ticks; the two-second timer fires on the 2nd and 4th.
  EXPECT_THAT(fired, ElementsAre("one@1", "two@2", "one@2", "one@3", "two@4", "one@4", "one@5", "one@6"));
  EXPECT_FALSE(timer->HasTimer(everyTwo)) << "a counted timer goes after its last call";
}

TEST_F(ManagersTest, TimerCallbackMayRemoveItselfAndAddAnother) {
  auto timer = host->AddComponent<TimerManager>();
  int added = 0;
  TimerManager::TimerId self = 0;
  self = timer->AddTimer(1.0, 0, [&] {
    timer->RemoveTimer(self);
    timer->AddTimer(1.0, 1, [&] { ++added; });
  });
  driver.Step(1.0);
  EXPECT_FALSE(timer->HasTimer(self));
  EXPECT_EQ(added, 0) << "a timer added during a tick waits for the next one";
  driver.Step(1.0);
  EXPECT_EQ(added, 1);
}

// Records each message and the thread it arrived on.
class ThreadRecordingView : public View {
 public:
  ~ThreadRecordingView() override { ForgetRegisteredViews(); }
  void OnCreate() override { RegisterMessage(this, AppView::MessageList()); }
  void OnMessage(Kestrel::IMessage& message) override {
    const std::lock_guard lock(mutex);
    received.push_back(message.Name() + "=" + Kestrel::BodyText(message.Body()));
    threads.push_back(std::this_thread::get_id());
  }
  std::mutex mutex;
  std::vector<std::string> received;
  std::vector<std::thread::id> threads;
};

TEST_F(ManagersTest, BackgroundWorkSendsItsThreeMessagesFromTheWorkerThread) {
  auto overlay = host->AddComponent<AppView>();
  auto recorder = host->AddComponent<ThreadRecordingView>();
  auto threads = host->AddComponent<ThreadManager>();

  std::vector<std::string> done;
  std::thread::id doneThread;
  Kestrel::ThreadEvent event;
  event.Key = "UpdateExtract";
  event.evParams.emplace_back(std::string("lua/Main.lua"));
  threads->AddEvent(
      event,
      [](const Kestrel::ThreadEvent& work, ThreadManager::Progress& progress) -> std::any {
        progress.ReportExtract(std::string("1/2"));
        progress.ReportDownload(std::any_cast<std::string>(work.evParams.at(0)));
        progress.ReportProgress(std::string("50%"));
        return std::string("extracted");
      },
      [&](const Kestrel::NotiData& data) {
        done.push_back(data.evName + ":" + std::any_cast<std::string>(data.evParam));
        doneThread = std::this_thread::get_id();
      });
  threads->WaitUntilIdle();
  EXPECT_THAT(done, IsEmpty()) << "the done callback waits for the main thread's frame";
  driver.Step(1.0 / 60);

  EXPECT_THAT(done, ElementsAre("UpdateExtract:extracted"));
  EXPECT_EQ(doneThread, std::this_thread::get_id());
  const std::lock_guard lock(recorder->mutex);
  EXPECT_THAT(recorder->received,
              ElementsAre("UpdateExtract=1/2", "UpdateDownload=lua/Main.lua", "UpdateProgress=50%"));
  for (const auto& id : recorder->threads) EXPECT_NE(id, std::this_thread::get_id());
  EXPECT_EQ(overlay->LastText(), "50%");
}

TEST_F(ManagersTest, FailedBackgroundWorkIsLoggedAndSkipsItsCallback) {
  const Kestrel::testing::LogRecorder recorder;
  auto threads = host->AddComponent<ThreadManager>();
  bool called = false;
  threads->AddEvent(
      Kestrel::ThreadEvent{"Broken", {}},
      [](const Kestrel::ThreadEvent&, ThreadManager::Progress&) -> std::any { throw std::runtime_error("disk full"); },
      [&](const Kestrel::NotiData&) { called = true; });
  threads->WaitUntilIdle();
  driver.Step(1.0 / 60);
  EXPECT_FALSE(called);
  EXPECT_THAT(recorder.Messages(engine::LogType::Error), ElementsAre("background work \"Broken\" failed: disk full"));
}

TEST_F(ManagersTest, DestroyingTheThreadManagerStopsItsWorker) {
  auto threads = host->AddComponent<ThreadManager>();
  threads->AddEvent(Kestrel::ThreadEvent{"Quick", {}},
                    [](const Kestrel::ThreadEvent&, ThreadManager::Progress&) -> std::any { return {}; });
  runtime.DestroyNow(host);  // joins the worker; nothing may run afterwards
  EXPECT_FALSE(threads);
}

TEST_F(ManagersTest, OverlayLeavesTheControllerWhenDestroyed) {
  auto overlay = host->AddComponent<AppView>();
  const IView* address = overlay.Get();
  EXPECT_THAT(*Controller::Instance()->ViewCommandNames(address),
              ElementsAre("UpdateMessage", "UpdateExtract", "UpdateDownload", "UpdateProgress"));
  runtime.DestroyNow(host);
  EXPECT_FALSE(Controller::Instance()->ViewCommandNames(address).has_value());
}

TEST_F(ManagersTest, OverlayLinesShowBuildAndLastText) {
  auto overlay = host->AddComponent<AppView>();
  AppFacade::Instance()->SendMessageCommand(NotiConst::UPDATE_MESSAGE, std::string("3/10"));
  const auto lines = overlay->OverlayLines();
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_THAT(lines[0], HasSubstr("Kestrel 1.10"));
  EXPECT_EQ(lines[2], "3/10");
}

}  // namespace
