#include "engine/runtime/scene_object.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime.h"
#include "engine/runtime/runtime_test_support.h"
#include "engine/runtime/task_scheduler.h"

namespace engine {
namespace {

using engine::testing::LogCapture;
using engine::testing::Recorder;
using ::testing::ElementsAre;

std::vector<std::string> ChildNames(const SceneObject& parent) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < parent.ChildCount(); ++i) names.push_back(parent.Child(i)->Name());
  return names;
}

TEST(SceneObjectTransform, WorldPositionComposesParentPositionAndScale) {
  Runtime runtime;
  auto root = runtime.CreateObject("ScreenRoot");
  root->SetLocalPosition({10, 0, 0});
  root->SetLocalScale({2, 2, 1});
  auto panel = runtime.CreateObject("Panel", root.Get());
  panel->SetLocalPosition({5, 5, 0});
  panel->SetLocalScale({0.5f, 1, 1});
  auto bar = runtime.CreateObject("Bar", panel.Get());
  bar->SetLocalPosition({4, 1, 3});

  EXPECT_EQ(panel->WorldPosition(), Vector3(20, 10, 0));
  EXPECT_EQ(bar->WorldPosition(), Vector3(24, 12, 3));
  EXPECT_EQ(bar->WorldScale(), Vector3(1, 2, 1));

  bar->SetWorldPosition({0, 0, 0});
  EXPECT_TRUE(NearlyEqual(bar->WorldPosition(), Vector3::Zero()));
  EXPECT_TRUE(NearlyEqual(bar->LocalPosition(), Vector3(-20, -5, 0)));
}

TEST(SceneObjectTransform, ReparentingKeepsLocalOrWorldPositionAsAsked) {
  Runtime runtime;
  auto from = runtime.CreateObject("From");
  auto to = runtime.CreateObject("To");
  to->SetLocalPosition({100, 0, 0});
  to->SetLocalScale({2, 2, 2});
  auto moved = runtime.CreateObject("Moved", from.Get());
  moved->SetLocalPosition({1, 2, 3});
  auto kept = runtime.CreateObject("Kept", from.Get());
  kept->SetLocalPosition({1, 2, 3});

  ASSERT_TRUE(moved->SetParent(to.Get()));
  EXPECT_EQ(moved->LocalPosition(), Vector3(1, 2, 3));
  ASSERT_TRUE(kept->SetParent(to.Get(), /*keepWorldPosition=*/true));
  EXPECT_TRUE(NearlyEqual(kept->WorldPosition(), Vector3(1, 2, 3)));
  EXPECT_THAT(ChildNames(*to), ElementsAre("Moved", "Kept"));
  EXPECT_EQ(from->ChildCount(), 0u);
}

TEST(SceneObjectHierarchy, SiblingOrderCanBeChanged) {
  Runtime runtime;
  auto grid = runtime.CreateObject("Grid");
  for (const char* name : {"A", "B", "C", "D"}) runtime.CreateObject(name, grid.Get());
  auto c = grid->FindChild("C");
  EXPECT_EQ(c->SiblingIndex(), 2u);
  c->SetSiblingIndex(0);
  EXPECT_THAT(ChildNames(*grid), ElementsAre("C", "A", "B", "D"));
  c->SetSiblingIndex(99);
  EXPECT_THAT(ChildNames(*grid), ElementsAre("A", "B", "D", "C"));
  EXPECT_EQ(grid->Child(4), nullptr);

  auto second = runtime.CreateObject("SecondRoot");
  second->SetSiblingIndex(0);
  ASSERT_EQ(runtime.RootObjects().size(), 2u);
  EXPECT_EQ(runtime.RootObjects().front(), second);
}

TEST(SceneObjectHierarchy, RefusesToBecomeItsOwnAncestor) {
  Runtime runtime;
  LogCapture capture;
  auto top = runtime.CreateObject("Top");
  auto middle = runtime.CreateObject("Middle", top.Get());
  auto bottom = runtime.CreateObject("Bottom", middle.Get());
  EXPECT_FALSE(top->SetParent(bottom.Get()));
  EXPECT_FALSE(top->SetParent(top.Get()));
  EXPECT_EQ(top->Parent(), nullptr);
  EXPECT_EQ(bottom->Parent(), middle.Get());
  EXPECT_TRUE(capture.Contains(LogType::Error, "cannot move scene object 'Top' under 'Bottom'"));
}

TEST(SceneObjectHierarchy, FindChildFollowsRelativePaths) {
  Runtime runtime;
  auto page = runtime.CreateObject("LaunchPage");
  auto panel = runtime.CreateObject("Panel", page.Get());
  auto background = runtime.CreateObject("ProgressBarBG", panel.Get());
  auto bar = runtime.CreateObject("Bar", background.Get());
  auto hiddenLabel = runtime.CreateObject("Label", panel.Get());
  hiddenLabel->SetActive(false);

  struct Case {
    const char* path;
    ObjectRef expected;
  };
  const std::vector<Case> cases = {
      {"Panel/ProgressBarBG/Bar", bar},
      {"Panel", panel},
      {"Panel/Label", hiddenLabel},  // inactive children are found too
      {"Panel//ProgressBarBG/", background},
      {"Panel/Missing/Bar", {}},
      {"ProgressBarBG", {}},  // only direct children at each step
      {"", {}},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(page->FindChild(testCase.path), testCase.expected) << "path \"" << testCase.path << '"';
  }
}

TEST(SceneObjectHandles, ReadAsGoneAfterDestroyAndNeverDereference) {
  Runtime runtime;
  struct Payload : Component {
    std::vector<int> data = std::vector<int>(64, 7);
  };
  auto object = runtime.CreateObject("Panel");
  auto payload = object->AddComponent<Payload>();
  ObjectRef copy = object;
  ComponentRef<Component> asBase = payload;
  ASSERT_TRUE(copy);
  ASSERT_EQ(asBase.Get(), payload.Get());

  SceneObject::DestroyNow(object);  // freed at once: nothing runs a hook here

  EXPECT_FALSE(copy);
  EXPECT_FALSE(copy.IsAlive());
  EXPECT_EQ(copy.Get(), nullptr);
  EXPECT_FALSE(payload);
  EXPECT_EQ(payload.Get(), nullptr);
  EXPECT_EQ(asBase.Get(), nullptr);
  EXPECT_EQ(copy, object);
  try {
    copy->Name();
    FAIL() << "a destroyed object was dereferenced";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "scene object 'Panel' was destroyed");
  }
  try {
    (void)payload->data.size();
    FAIL() << "a destroyed component was dereferenced";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "component of scene object 'Panel' was destroyed");
  }
  EXPECT_THROW(*ObjectRef{}, std::logic_error);
  SceneObject::Destroy(copy);  // destroying a gone object again does nothing
  SceneObject::DestroyNow(copy);
  EXPECT_EQ(runtime.ObjectCount(), 0u);
}

TEST(SceneObjectComponents, ComponentThatDestroysItsObjectWhileCreatedLeavesAGoneHandle) {
  Runtime runtime;
  struct Suicidal : Component {
    void OnCreate() override { SceneObject::DestroyNow(Owner().Ref()); }
  };
  auto object = runtime.CreateObject("Short-lived");
  auto component = object->AddComponent<Suicidal>();  // outside any frame: freed before this returns
  EXPECT_FALSE(component);
  EXPECT_FALSE(object);
  EXPECT_EQ(runtime.ObjectCount(), 0u);
}

TEST(SceneObjectComponents, GetComponentFindsTheFirstOfAKind) {
  Runtime runtime;
  struct Widget : Component {};
  struct Sprite : Widget {};
  struct Label : Widget {};
  auto object = runtime.CreateObject("Item");
  auto sprite = object->AddComponent<Sprite>();
  auto label = object->AddComponent<Label>();
  EXPECT_EQ(object->GetComponent<Widget>(), sprite);
  EXPECT_EQ(object->GetComponent<Label>(), label);
  EXPECT_EQ(object->GetComponents<Widget>().size(), 2u);
  EXPECT_FALSE(object->GetComponent<Recorder>());

  SceneObject::DestroyNow(object->FindChild("none"));  // an empty handle is ignored
  sprite->Destroy();
  ManualDriver(runtime).Step(0.1);
  EXPECT_EQ(object->GetComponent<Widget>(), label);
  EXPECT_EQ(object->ComponentCount(), 1u);
}

TEST(SceneObjectActivation, ReparentingUnderAnInactiveParentEndsTasks) {
  Runtime runtime;
  ManualDriver driver(runtime);
  int resumes = 0;
  struct Looper : Component {
    explicit Looper(int& resumes) : resumes_(resumes) {}
    void OnCreate() override { StartTask(Loop()); }
    Task Loop() {
      for (;;) {
        co_await NextFrame();
        ++resumes_;
      }
    }
    int& resumes_;
  };
  auto pool = runtime.CreateObject("PoolRoot");
  pool->SetActive(false);
  auto item = runtime.CreateObject("Item");
  item->AddComponent<Looper>(resumes);
  driver.Step(0.1);
  EXPECT_EQ(resumes, 1);
  item->SetParent(pool.Get());
  EXPECT_FALSE(item->IsActiveInHierarchy());
  EXPECT_TRUE(item->IsActive());
  driver.StepFrames(3);
  EXPECT_EQ(resumes, 1);
  EXPECT_EQ(runtime.Tasks().RunningCount(), 0u);
}

TEST(SceneObjectClone, CopiesTheSubtreeAndCopyableComponents) {
  std::vector<std::string> events;
  Runtime runtime;
  struct Counter : CopyableComponent<Counter> {
    int value = 0;
    int creations = 0;
    void OnCreate() override { ++creations; }
  };
  auto original = runtime.CreateObject("Template");
  original->SetLayer(5);
  original->SetLocalScale({2, 2, 2});
  auto counter = original->AddComponent<Counter>();
  counter->value = 41;
  original->AddComponent<Recorder>(events, "NotCopied");
  auto child = runtime.CreateObject("Icon", original.Get());
  child->SetActive(false);
  child->SetLocalPosition({3, 0, 0});

  auto parent = runtime.CreateObject("Pool");
  auto copy = runtime.Clone(*original, parent.Get());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->Name(), "Template");
  EXPECT_EQ(copy->Parent(), parent.Get());
  EXPECT_EQ(copy->Layer(), 5);
  EXPECT_EQ(copy->LocalScale(), Vector3(2, 2, 2));
  auto copiedCounter = copy->GetComponent<Counter>();
  ASSERT_TRUE(copiedCounter);
  EXPECT_NE(copiedCounter, counter);
  EXPECT_EQ(copiedCounter->value, 41);
  EXPECT_EQ(counter->creations, 1);
  EXPECT_EQ(copiedCounter->creations, 2) << "the copied count plus the copy's own creation step";
  EXPECT_FALSE(copy->GetComponent<Recorder>());
  auto copiedChild = copy->FindChild("Icon");
  ASSERT_TRUE(copiedChild);
  EXPECT_FALSE(copiedChild->IsActive());
  EXPECT_EQ(copiedChild->LocalPosition(), Vector3(3, 0, 0));
  EXPECT_EQ(original->ChildCount(), 1u);
}

}  // namespace
}  // namespace engine
