#include "shell/script/managers/object_pool_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/runtime/log.h"
#include "engine/runtime/runtime.h"
#include "engine/runtime/runtime_test_support.h"
#include "engine/runtime/scene_object.h"
#include "shell/core/core_test_support.h"
#include "shell/core/facade.h"
#include "shell/core/manager_name.h"

namespace Kestrel {
namespace {

struct Bullet {
  int id = 0;
};

class ObjectPoolTest : public testing::CoreTest {
 protected:
  void SetUp() override {
    gameManager = runtime.CreateObject("GameManager");
    manager = AppFacade::Instance()->AddManager<ObjectPoolManager>(ManagerName::ObjectPool);
  }
  void TearDown() override { runtime.DestroyNow(gameManager); }

  engine::ObjectTemplate CoinTemplate() {
    return engine::ObjectTemplate(
        "Coin", [](engine::Runtime& r, engine::SceneObject* parent) { return r.CreateObject("Coin", parent); });
  }

  engine::testing::LogCapture log;
  engine::Runtime runtime;
  engine::ObjectRef gameManager;
  ObjectPoolManager* manager = nullptr;
};

TEST_F(ObjectPoolTest, ASceneObjectPoolHandsOutItsObjectsAndNeverGrows) {
  SceneObjectPool& pool = manager->CreatePool("coins", 3, 10, CoinTemplate());
  const engine::ObjectRef root = gameManager->FindChild("ObjectPool");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->ChildCount(), 3u);
  for (std::size_t i = 0; i < root->ChildCount(); ++i) EXPECT_FALSE(root->Child(i)->IsActive());

  std::vector<engine::ObjectRef> taken;
  for (int i = 0; i < 3; ++i) {
    taken.push_back(manager->Get("coins"));
    ASSERT_TRUE(taken.back());
    EXPECT_TRUE(taken.back()->IsActive());
  }
  EXPECT_FALSE(manager->Get("coins"));
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, "No object available & cannot grow pool: coins"));
  EXPECT_TRUE(log.Contains(engine::LogType::Warning,
                           "No object available in pool. Consider setting fixedSize to false.: coins"));

  // Back into the pool: deactivated and under the pool's root again.
  taken[0]->SetParent(nullptr);
  manager->Release("coins", taken[0]);
  EXPECT_FALSE(taken[0]->IsActive());
  EXPECT_EQ(taken[0]->Parent(), root.Get());
  EXPECT_EQ(pool.IdleCount(), 1);
  EXPECT_EQ(manager->Get("coins"), taken[0]);
}

TEST_F(ObjectPoolTest, WrongNamesLogAndLeaveObjectsWhereTheyAre) {
  SceneObjectPool& pool = manager->CreatePool("coins", 1, 1, CoinTemplate());
  const engine::ObjectRef loose = runtime.CreateObject("Loose");
  pool.ReturnObjectToPool("gems", loose);
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "Trying to add object to incorrect pool coins "));
  EXPECT_EQ(loose->Parent(), nullptr);
  EXPECT_TRUE(loose->IsActive());

  EXPECT_FALSE(manager->Get("gems"));
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "Invalid pool name specified: gems"));
  manager->Release("gems", loose);
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, "No pool available with name: gems"));
  EXPECT_EQ(manager->GetPool("gems"), nullptr);
}

TEST_F(ObjectPoolTest, AnObjectPoolRunsItsHooksAndCatchesOnlyTheDoubleReturnOnTop) {
  std::vector<std::string> hooks;
  ObjectPool<Bullet>& pool = manager->CreatePool<Bullet>(
      [&](const std::shared_ptr<Bullet>& b) { hooks.push_back("get " + std::to_string(b->id)); },
      [&](const std::shared_ptr<Bullet>& b) { hooks.push_back("release " + std::to_string(b->id)); });
  EXPECT_THROW(pool.Get(), std::out_of_range);
  auto first = std::make_shared<Bullet>(Bullet{1});
  auto second = std::make_shared<Bullet>(Bullet{2});
  manager->Release(first);
  manager->Release(second);
  manager->Release(second);
  EXPECT_EQ(log.Count(engine::LogType::Error), 1u);
  EXPECT_TRUE(log.Contains(engine::LogType::Error,
                           "Internal error. Trying to destroy object that is already released to pool."));
  manager->Release(first);  // not on top: not caught
  EXPECT_EQ(log.Count(engine::LogType::Error), 1u);
  EXPECT_EQ(pool.countInactive(), 4);
  EXPECT_EQ(pool.countAll, 0);
  EXPECT_EQ(pool.countActive(), -4);
  EXPECT_EQ(manager->Get<Bullet>(), first);
  EXPECT_EQ(hooks, (std::vector<std::string>{"release 1", "release 2", "release 2", "release 1", "get 1"}));
  EXPECT_EQ(manager->Get<int>(), nullptr);
  EXPECT_EQ(manager->GetPool<int>(), nullptr);
}

}  // namespace
}  // namespace Kestrel
