#include "engine/runtime/async_load.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/runtime/drivers.h"
#include "engine/runtime/layers.h"
#include "engine/runtime/object_template.h"
#include "engine/runtime/runtime.h"

namespace engine {
namespace {

class Holder : public Component {};

TEST(AsyncLoad, CompletesOnTheNextFrameNeverInTheFrameOfTheRequest) {
  Runtime runtime;
  ManualDriver driver(runtime);
  auto object = runtime.CreateObject("Loader");
  auto holder = object->AddComponent<Holder>();
  driver.Step(0.016);
  int loads = 0;
  auto pending = LoadOnLaterFrame<std::string>(*holder, "load", [&]() -> std::optional<std::string> {
    ++loads;
    return "LoginPanel";
  });
  EXPECT_FALSE(pending.IsDone());
  EXPECT_EQ(loads, 0);
  driver.Step(0.016);
  ASSERT_TRUE(pending.IsDone());
  EXPECT_EQ(pending.Result(), "LoginPanel");
  EXPECT_EQ(loads, 1);
}

TEST(AsyncLoad, ALoadThatFindsNothingCompletesEmpty) {
  Runtime runtime;
  ManualDriver driver(runtime);
  auto holder = runtime.CreateObject("Loader")->AddComponent<Holder>();
  auto pending = LoadOnLaterFrame<int>(*holder, "load", [] { return std::optional<int>{}; });
  driver.Step(0.016);
  EXPECT_TRUE(pending.IsDone());
  EXPECT_FALSE(pending.Result().has_value());
}

TEST(AsyncLoad, OwnerDestroyedFirstNeverRunsTheLoad) {
  Runtime runtime;
  ManualDriver driver(runtime);
  auto object = runtime.CreateObject("Loader");
  auto holder = object->AddComponent<Holder>();
  bool ran = false;
  auto pending = LoadOnLaterFrame<int>(*holder, "load", [&] {
    ran = true;
    return std::optional<int>{1};
  });
  runtime.DestroyNow(object);
  driver.StepFrames(3);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(pending.IsDone());
}

TEST(ObjectTemplate, EachInstanceIsAFreshTreeUnderTheGivenParent) {
  Runtime runtime;
  ObjectTemplate panel("TipsPanel", [](Runtime& target, SceneObject* parent) {
    auto root = target.CreateObject("TipsPanel", parent);
    target.CreateObject("Label", root.Get());
    return root;
  });
  auto parent = runtime.CreateObject("UI");
  auto first = panel.Instantiate(runtime, parent.Get());
  auto second = panel.Instantiate(runtime);
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(first == second);
  EXPECT_EQ(first->Parent(), parent.Get());
  EXPECT_EQ(second->Parent(), nullptr);
  EXPECT_TRUE(second->FindChild("Label"));
  EXPECT_FALSE(ObjectTemplate().Instantiate(runtime));
}

TEST(NamedLayers, NamesAndNumbersRoundTrip) {
  EXPECT_EQ(LayerByName("Default"), 0);
  EXPECT_EQ(LayerByName("UI"), 5);
  EXPECT_FALSE(LayerByName("default").has_value());
  EXPECT_EQ(LayerName(5), "UI");
  EXPECT_EQ(LayerName(3), "");
}

}  // namespace
}  // namespace engine
