#include "shell/core/controller.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/testing/thread_state.h"
#include "shell/core/core_test_support.h"
#include "shell/core/message.h"

namespace {

using Kestrel::IMessage;
using Kestrel::Message;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records what it received; an optional action runs inside OnMessage.
class RecordingView : public IView {
 public:
  explicit RecordingView(std::string name = "view") : name_(std::move(name)) {}
  void OnMessage(IMessage& message) override {
    {
      const std::lock_guard lock(mutex_);
      received_.push_back(message.Name());
      if (log_ != nullptr) log_->push_back(name_ + ":" + message.Name());
    }
    if (onMessage) onMessage(message);
  }
  std::vector<std::string> Received() const {
    const std::lock_guard lock(mutex_);
    return received_;
  }
  void LogTo(std::vector<std::string>* log) { log_ = log; }

  std::function<void(IMessage&)> onMessage;

 private:
  std::string name_;
  mutable std::mutex mutex_;
  std::vector<std::string> received_;
  std::vector<std::string>* log_ = nullptr;
};

// Commands are made fresh for every message, so what they see goes through
// process-wide counters and hooks of the test.
std::atomic<int> commandRuns{0};
std::function<void(IMessage&)> commandAction;

class CountingCommand : public ControllerCommand {
 public:
  void Execute(IMessage& message) override {
    ++commandRuns;
    if (commandAction) commandAction(message);
  }
};

class OtherCommand : public ControllerCommand {
 public:
  void Execute(IMessage& /*message*/) override { commandRuns += 100; }
};

class ControllerTest : public Kestrel::testing::CoreTest {
 protected:
  ControllerTest() {
    commandRuns = 0;
    commandAction = nullptr;
  }
  ~ControllerTest() override { commandAction = nullptr; }

  void Send(const std::string& name) {
    Message message(name);
    controller.ExecuteCommand(message);
  }

  Controller controller;
};

TEST_F(ControllerTest, ViewThatRegisteredANameTwiceReceivesItOnce) {
  RecordingView view;
  controller.RegisterViewCommand(&view, {"UpdateMessage"});
  controller.RegisterViewCommand(&view, {"UpdateMessage", "UpdateExtract"});
  Send("UpdateMessage");
  EXPECT_THAT(view.Received(), ElementsAre("UpdateMessage"));
  EXPECT_THAT(*controller.ViewCommandNames(&view), ElementsAre("UpdateMessage", "UpdateExtract"));
}

TEST_F(ControllerTest, ViewThatRemovedAllItsNamesReceivesNothingButStaysKnown) {
  RecordingView view;
  controller.RegisterViewCommand(&view, {"UpdateMessage", "UpdateExtract"});
  controller.RemoveViewCommand(&view, {"UpdateMessage", "UpdateExtract"});
  Send("UpdateMessage");
  Send("UpdateExtract");
  EXPECT_THAT(view.Received(), IsEmpty());
  ASSERT_TRUE(controller.ViewCommandNames(&view).has_value());
  EXPECT_THAT(*controller.ViewCommandNames(&view), IsEmpty());
}

TEST_F(ControllerTest, CommandWinsOverViewsForTheSameName) {
  RecordingView view;
  controller.RegisterViewCommand(&view, {"StartUp"});
  controller.RegisterCommand("StartUp", CommandKind::Of<CountingCommand>());
  Send("StartUp");
  EXPECT_EQ(commandRuns, 1);
  EXPECT_THAT(view.Received(), IsEmpty());
  controller.RemoveCommand("StartUp");
  Send("StartUp");
  EXPECT_THAT(view.Received(), ElementsAre("StartUp"));
}

TEST_F(ControllerTest, EachMessageRunsAFreshCommandOfTheLastRegisteredKind) {
  controller.RegisterCommand("Work", CommandKind::Of<CountingCommand>());
  EXPECT_TRUE(controller.HasCommand("Work"));
  Send("Work");
  Send("Work");
  EXPECT_EQ(commandRuns, 2);
  controller.RegisterCommand("Work", CommandKind::Of<OtherCommand>());
  Send("Work");
  EXPECT_EQ(commandRuns, 102);
  controller.RemoveCommand("Work");
  controller.RemoveCommand("Work");
  EXPECT_FALSE(controller.HasCommand("Work"));
}

TEST_F(ControllerTest, NameWithNeitherCommandNorViewIsDropped) {
  RecordingView view;
  controller.RegisterViewCommand(&view, {"UpdateMessage"});
  Send("HintMessage");
  EXPECT_EQ(commandRuns, 0);
  EXPECT_THAT(view.Received(), IsEmpty());
}

TEST_F(ControllerTest, ViewsReceiveInTheOrderOfTheirFirstRegistration) {
  std::vector<std::string> order;
  RecordingView first("first"), second("second"), third("third");
  for (auto* view : {&first, &second, &third}) view->LogTo(&order);
  controller.RegisterViewCommand(&second, {"UpdateExtract"});
  controller.RegisterViewCommand(&first, {"UpdateExtract"});
  controller.RegisterViewCommand(&third, {"UpdateMessage"});
  controller.RegisterViewCommand(&second, {"UpdateMessage"});
  Send("UpdateMessage");
  Send("UpdateExtract");
  EXPECT_THAT(
      order, ElementsAre("second:UpdateMessage", "third:UpdateMessage", "second:UpdateExtract", "first:UpdateExtract"));
}

TEST_F(ControllerTest, HandlersMayRegisterRemoveAndSendWithoutDeadlock) {
  RecordingView nested("nested");
  RecordingView sender("sender");
  controller.RegisterViewCommand(&sender, {"UpdateMessage"});
  sender.onMessage = [&](IMessage&) {
    controller.RegisterViewCommand(&nested, {"UpdateExtract"});
    controller.RemoveViewCommand(&sender, {"UpdateMessage"});
    Send("UpdateExtract");  // dispatched at once, inside this delivery
  };
  commandAction = [&](IMessage&) {
    controller.RegisterCommand("Again", CommandKind::Of<OtherCommand>());
    Send("UpdateMessage");
    EXPECT_TRUE(controller.HasCommand("Again"));
  };
  controller.RegisterCommand("Go", CommandKind::Of<CountingCommand>());
  Send("Go");
  EXPECT_EQ(commandRuns, 1);
  EXPECT_THAT(sender.Received(), ElementsAre("UpdateMessage"));
  EXPECT_THAT(nested.Received(), ElementsAre("UpdateExtract"));
  Send("UpdateMessage");
  EXPECT_THAT(sender.Received(), ElementsAre("UpdateMessage"));
}

TEST_F(ControllerTest, ErrorFromAViewReachesTheSenderAndLeavesTheControllerUsable) {
  RecordingView failing;
  failing.onMessage = [](IMessage&) { throw std::runtime_error("view failed"); };
  controller.RegisterViewCommand(&failing, {"UpdateMessage"});
  EXPECT_THROW(Send("UpdateMessage"), std::runtime_error);
  failing.onMessage = nullptr;
  controller.ForgetView(&failing);  // returns at once: no delivery is left marked as running
  controller.RegisterCommand("Go", CommandKind::Of<CountingCommand>());
  Send("Go");
  EXPECT_EQ(commandRuns, 1);
}

TEST_F(ControllerTest, ForgottenViewIsNotCalledEvenLaterInTheSameDispatch) {
  RecordingView first("first"), second("second");
  controller.RegisterViewCommand(&first, {"UpdateMessage"});
  controller.RegisterViewCommand(&second, {"UpdateMessage"});
  first.onMessage = [&](IMessage&) { controller.ForgetView(&second); };
  Send("UpdateMessage");
  EXPECT_THAT(first.Received(), ElementsAre("UpdateMessage"));
  EXPECT_THAT(second.Received(), IsEmpty());
  EXPECT_FALSE(controller.ViewCommandNames(&second).has_value());
}

TEST_F(ControllerTest, ViewMayForgetItselfFromInsideItsOwnDelivery) {
  RecordingView view;
  controller.RegisterViewCommand(&view, {"UpdateMessage"});
  view.onMessage = [&](IMessage&) { controller.ForgetView(&view); };
  Send("UpdateMessage");
  Send("UpdateMessage");
  EXPECT_THAT(view.Received(), ElementsAre("UpdateMessage"));
}

TEST_F(ControllerTest, ForgetViewWaitsForADeliveryRunningOnAnotherThread) {
  RecordingView view;
  controller.RegisterViewCommand(&view, {"UpdateProgress"});
  std::promise<void> entered, release;
  auto releasedFuture = release.get_future().share();
  std::mutex orderLock;
  std::vector<std::string> order;
  view.onMessage = [&](IMessage&) {
    entered.set_value();
    releasedFuture.wait();
    const std::lock_guard lock(orderLock);
    order.push_back("delivery ended");
  };
  std::thread worker([&] { Send("UpdateProgress"); });
  entered.get_future().wait();

  std::atomic<pid_t> forgetterId{0};
  std::atomic<bool> forgetReturned{false};
  std::thread forgetter([&] {
    forgetterId = engine::testing::ThisThreadId();
    controller.ForgetView(&view);
    forgetReturned = true;
    const std::lock_guard lock(orderLock);
    order.push_back("forgotten");
  });
  // ForgetView takes the view out before it waits; once it has, and its
  // thread sleeps in the kernel, it is waiting for the delivery. A ForgetView
  // that does not wait returns instead.
  while (!forgetReturned) {
    const bool viewTakenOut = !controller.ViewCommandNames(&view).has_value();
    if (viewTakenOut && forgetterId != 0 && engine::testing::IsThreadAsleep(forgetterId)) break;
    std::this_thread::yield();
  }
  EXPECT_FALSE(forgetReturned) << "ForgetView returned while a delivery to the view was still running";

  release.set_value();
  worker.join();
  forgetter.join();
  EXPECT_THAT(order, ElementsAre("delivery ended", "forgotten"));
}

TEST_F(ControllerTest, ConcurrentRegisterRemoveAndSendFromSeveralThreads) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 400;
  controller.RegisterCommand("Count", CommandKind::Of<CountingCommand>());
  std::vector<RecordingView> views(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready < kThreads) std::this_thread::yield();
      const std::string own = "Own" + std::to_string(t);
      for (int round = 0; round < kRounds; ++round) {
        controller.RegisterViewCommand(&views[t], {own, "Shared"});
        Send(own);
        Send("Count");
        Send("Shared");
        controller.RegisterCommand("Scratch" + std::to_string(t), CommandKind::Of<OtherCommand>());
        controller.RemoveCommand("Scratch" + std::to_string(t));
        controller.RemoveViewCommand(&views[t], {own, "Shared"});
        Send(own);  // no longer registered: dropped
        (void)controller.HasCommand("Count");
      }
      controller.ForgetView(&views[t]);
    });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(commandRuns, kThreads * kRounds);
  for (int t = 0; t < kThreads; ++t) {
    const auto received = views[t].Received();
    const auto own = std::count(received.begin(), received.end(), "Own" + std::to_string(t));
    EXPECT_EQ(own, kRounds) << "view " << t << " gets its own name exactly while registered";
    EXPECT_FALSE(controller.ViewCommandNames(&views[t]).has_value());
  }
}

TEST_F(ControllerTest, SingletonIsMadeOnceUnderConcurrentFirstUse) {
  Controller::ClearInstance();
  constexpr int kThreads = 8;
  std::vector<std::shared_ptr<Controller>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { seen[t] = Controller::Instance(); });
  for (auto& thread : threads) thread.join();
  for (const auto& instance : seen) EXPECT_EQ(instance, seen.front());

  const auto kept = Controller::Instance();
  kept->RegisterCommand("Go", CommandKind::Of<CountingCommand>());
  Controller::ClearInstance();
  const auto fresh = Controller::Instance();
  EXPECT_NE(fresh, kept);
  EXPECT_FALSE(fresh->HasCommand("Go"));
  EXPECT_TRUE(kept->HasCommand("Go")) << "a holder keeps its controller alive past ClearInstance";
}

}  // namespace
