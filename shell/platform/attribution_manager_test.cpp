#include "shell/platform/attribution_manager.h"

#include <gtest/gtest.h>

#include "engine/lua/script_state.h"
#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime.h"
#include "engine/runtime/scene_object.h"
#include "shell/platform/platform_bindings.h"

TEST(AttributionManagerTest, IsTheInstanceFromItsFirstRunUntilItGoesAndOutlivesSceneLoads) {
  engine::Runtime runtime;
  engine::ManualDriver driver(runtime);
  engine::ObjectRef object = runtime.CreateObject("Attribution");
  const auto attribution = object->AddComponent<AttributionManager>();
  EXPECT_EQ(AttributionManager::Instance.Get(), nullptr) << "set when it first runs";
  driver.Step(1.0 / 60);
  EXPECT_EQ(AttributionManager::Instance.Get(), attribution.Get());
  EXPECT_TRUE(object->IsKeptAliveAcrossLoads());
  AttributionManager::TrackRichEvent("level_up", {{"level", "5"}});

  engine::lua::ScriptState scripts;
  Kestrel::BindPlatformClasses(scripts.L());
  const auto ran = scripts.DoString("AttributionManager.TrackRichEvent('buy', {item = 'sword'})", "=test");
  EXPECT_TRUE(ran) << ran.error().message;

  EXPECT_TRUE(scripts.DoString("assert(AttributionManager.Instance ~= nil)", "=test"));
  engine::SceneObject::DestroyNow(object);
  EXPECT_EQ(AttributionManager::Instance.Get(), nullptr);
  EXPECT_TRUE(scripts.DoString("assert(AttributionManager.Instance == nil)", "=test"));
}
