#include "shell/ui/small_behaviours.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime.h"
#include "engine/ui/atlas_sprite.h"
#include "engine/ui/text_label.h"
#include "engine/ui/ui_test_support.h"

namespace {

using engine::Vector3;

class ScalableDialogItemTest : public ::testing::Test {
 protected:
  ScalableDialogItemTest() {
    auto bubble = scene.Object("Bubble");
    auto background = scene.Object("BG", 0, 0, bubble.Get())->AddComponent<engine::AtlasSprite>();
    background->SetAtlas(engine::testing::WidgetsAtlas());
    background->SetSpriteName("frame");
    background->SetDrawType(engine::SpriteDrawType::Sliced);
    label = scene.Object("Text", 0, 0, bubble.Get())->AddComponent<engine::TextLabel>().Get();
    label->SetFontSize(20);
    arrow = scene.Object("Arrow", 7, 3, bubble.Get());
    arrow->SetLocalPosition({7, 3, 2});
    item = bubble->AddComponent<ScalableDialogItem>().Get();
    item->BG = background;
    item->Text = label->Owner().GetComponent<engine::TextLabel>();
    item->Arrow = arrow;
    bg = background.Get();
  }

  engine::testing::UiScene scene;
  engine::TextLabel* label = nullptr;
  engine::AtlasSprite* bg = nullptr;
  engine::ObjectRef arrow;
  ScalableDialogItem* item = nullptr;
};

TEST_F(ScalableDialogItemTest, FieldsStartAtTheirDefaults) {
  ScalableDialogItem fresh;
  EXPECT_EQ(fresh.MaxWidth, 120);
  EXPECT_EQ(fresh.MinWidth, 60);
  EXPECT_EQ(fresh.SizeGap, (engine::Vector2{10, 20}));
}

TEST_F(ScalableDialogItemTest, TheBubbleFollowsShortAndWrappingTexts) {
  struct Case {
    const char* name;
    std::string text;
    engine::Vector2 gap;
    bool wraps;
  };
  const Case cases[] = {
      {"short text", "Hi", {10, 20}, false},
      {"text just under the limit", "Good day", {10, 20}, false},
      {"long text", "The quick brown fox jumps over the lazy dog", {10, 20}, true},
      {"Chinese text", "获取游戏网关服，正在连接游戏资源服，请稍候", {10, 20}, true},
      {"fractional gap", "The quick brown fox jumps", {10.7f, 21.9f}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    item->SizeGap = c.gap;
    item->SetText(c.text);
    EXPECT_EQ(label->Text(), c.text);
    // What the label alone would print on one line.
    engine::TextLabel& probe = *scene.Object("Probe")->AddComponent<engine::TextLabel>();
    probe.SetFontSize(20);
    probe.SetOverflow(engine::LabelOverflow::ResizeFreely);
    probe.SetText(c.text);
    ASSERT_EQ(probe.Width() > 120, c.wraps) << "one-line width " << probe.Width();
    if (c.wraps) {
      EXPECT_EQ(label->Overflow(), engine::LabelOverflow::ResizeHeight);
      EXPECT_EQ(label->Width(), 120);
      EXPECT_GT(label->Height(), probe.Height());  // more than one line
      EXPECT_EQ(bg->Width(), static_cast<int>(120 + c.gap.x));
    } else {
      EXPECT_EQ(label->Overflow(), engine::LabelOverflow::ResizeFreely);
      EXPECT_EQ(label->Width(), probe.Width());
      EXPECT_EQ(label->Height(), probe.Height());
      EXPECT_EQ(bg->Width(), std::max(label->Width() + 10, 60));
    }
    EXPECT_EQ(bg->Height(), static_cast<int>(static_cast<float>(label->Height()) + c.gap.y));
    // The arrow sits on the lower edge, half the height cut toward zero.
    EXPECT_EQ(arrow->LocalPosition(), (Vector3{7, static_cast<float>(-(bg->Height() / 2)), 2}));
  }
}

TEST_F(ScalableDialogItemTest, AShortTextAfterALongOneGrowsFreelyAgain) {
  item->SetText("The quick brown fox jumps over the lazy dog");
  ASSERT_EQ(label->Overflow(), engine::LabelOverflow::ResizeHeight);
  item->SetText("Hi");
  EXPECT_EQ(label->Overflow(), engine::LabelOverflow::ResizeFreely);
  EXPECT_LT(label->Width(), 50);
  EXPECT_EQ(bg->Width(), 60);  // never narrower than MinWidth
}

TEST(ResultEffectTest, EventsReachTheirCallbacksOrNothing) {
  engine::Runtime runtime;
  auto effect = runtime.CreateObject("Result")->AddComponent<ResultEffect>();
  EXPECT_EQ(effect->ChefIndex, 1);
  EXPECT_EQ(effect->FoodIndex, 1);
  // Without callbacks every event does nothing.
  effect->UpdateLevelGold();
  effect->UpdateFinalGold();
  effect->AnimationEnd();
  std::vector<std::string> events;
  effect->ChefIndex = 3;
  effect->FoodIndex = 5;
  effect->onUpdateLevelGold = [&](int chef, int food) {
    events.push_back("level " + std::to_string(chef) + "," + std::to_string(food));
  };
  effect->onUpdateFinalGold = [&](int chef, int food) {
    events.push_back("final " + std::to_string(chef) + "," + std::to_string(food));
  };
  effect->onAnimationEnd = [&] { events.push_back("end"); };
  effect->UpdateLevelGold();
  effect->UpdateFinalGold();
  effect->AnimationEnd();
  EXPECT_EQ(events, (std::vector<std::string>{"level 3,5", "final 3,5", "end"}));
}

// Records when its object is destroyed.
struct DestroyProbe : engine::Component {
  explicit DestroyProbe(std::vector<std::string>& log) : log(log) {}
  void OnDestroy() override { log.push_back("GameManager destroyed"); }
  std::vector<std::string>& log;
};

TEST(RestartGameTest, DestroysTheGameManagerAndLoadsTheGameSceneATenthOfASecondAfterItStarts) {
  std::vector<std::string> log;  // outlives the runtime, whose end destroys the probe
  int gameSceneLoads = 0;
  engine::Runtime runtime;
  engine::ManualDriver driver(runtime);
  runtime.RegisterScene("GameScene", [&](engine::Runtime& r) {
    ++gameSceneLoads;
    log.push_back("GameScene built");
    auto manager = r.CreateObject("GameManager");
    manager->KeepAliveAcrossLoads();
    manager->AddComponent<DestroyProbe>(log);
  });
  // Any scene can carry the component; this one has a screen object beside it.
  runtime.RegisterScene("RestartScene", [](engine::Runtime& r) {
    r.CreateObject("Backdrop");
    r.CreateObject("Restart")->AddComponent<RestartGame>();
  });
  runtime.LoadScene("GameScene");
  driver.Step(1.0 / 32);
  const engine::ObjectRef firstManager = runtime.Find("GameManager");
  ASSERT_TRUE(firstManager);
  runtime.LoadScene("RestartScene");
  driver.Step(1.0 / 32);  // the restart scene is built at the end of this frame
  ASSERT_EQ(runtime.ActiveSceneName(), "RestartScene");
  ASSERT_TRUE(firstManager);  // kept across the load
  log.clear();
  // Frames of 1/32 s: the component first runs in frame 1, at the time of
  // which the next line works out; 0.1 s later is due in frame 5 (4/32 s on).
  const double firstRun = runtime.Clock().Time() + 1.0 / 32;
  for (int frame = 1; frame <= 5; ++frame) {
    driver.Step(1.0 / 32);
    SCOPED_TRACE("frame " + std::to_string(frame));
    const bool due = runtime.Clock().Time() - firstRun >= RestartGame::kDelaySeconds;
    EXPECT_EQ(due, frame == 5);
    if (!due) {
      EXPECT_TRUE(firstManager);
      EXPECT_TRUE(log.empty());
      EXPECT_EQ(runtime.ActiveSceneName(), "RestartScene");
    }
  }
  EXPECT_FALSE(firstManager);
  EXPECT_EQ(log, (std::vector<std::string>{"GameManager destroyed", "GameScene built"}));
  EXPECT_EQ(runtime.ActiveSceneName(), "GameScene");
  EXPECT_EQ(gameSceneLoads, 2);
  EXPECT_FALSE(runtime.Find("Restart"));
  EXPECT_TRUE(runtime.Find("GameManager"));
}

TEST(RestartGameTest, WithoutAGameManagerTheGameSceneStillLoads) {
  engine::Runtime runtime;
  engine::ManualDriver driver(runtime);
  bool built = false;
  runtime.RegisterScene("GameScene", [&](engine::Runtime&) { built = true; });
  runtime.CreateObject("Restart")->AddComponent<RestartGame>();
  driver.StepFrames(10, 1.0 / 32);
  EXPECT_TRUE(built);
}

TEST(RealTimeTest, ClocksIgnoreTheTimeScale) {
  engine::Runtime runtime;
  engine::ManualDriver driver(runtime);
  runtime.Clock().SetTimeScale(0.25);
  driver.Step(0.5);
  driver.Step(0.25);
  EXPECT_FLOAT_EQ(RealTime::time(), 0.75f);
  EXPECT_FLOAT_EQ(RealTime::deltaTime(), 0.25f);
  EXPECT_FLOAT_EQ(static_cast<float>(runtime.Clock().Time()), 0.1875f);
  runtime.Clock().SetTimeScale(0);
  driver.Step(0.125);
  EXPECT_FLOAT_EQ(RealTime::time(), 0.875f);
  EXPECT_FLOAT_EQ(RealTime::deltaTime(), 0.125f);
}

}  // namespace
