#include "shell/script/managers/object_pool_manager.h"

#include <utility>

#include "engine/runtime/log.h"
#include "engine/runtime/runtime.h"
#include "engine/runtime/scene_object.h"

namespace Kestrel {

SceneObjectPool::SceneObjectPool(std::string name, engine::ObjectTemplate objectTemplate, int initCount, int max,
                                 engine::SceneObject& pool)
    : maxSize(max),
      poolSize(initCount),
      poolName(std::move(name)),
      poolRoot(pool.Ref()),
      poolObjectTemplate(std::move(objectTemplate)) {
  for (int i = 0; i < initCount; ++i) {
    if (auto made = poolObjectTemplate.Instantiate(pool.OwnerRuntime(), nullptr)) AddObjectToPool(made);
  }
}

void SceneObjectPool::AddObjectToPool(const engine::ObjectRef& go) {
  go->SetActive(false);
  availableObjStack.push(go);
  go->SetParent(poolRoot.Get(), false);
}

engine::ObjectRef SceneObjectPool::NextAvailableObject() {
  // Objects destroyed while idle are passed over.
  while (!availableObjStack.empty()) {
    engine::ObjectRef go = availableObjStack.top();
    availableObjStack.pop();
    if (!go) continue;
    go->SetActive(true);
    return go;
  }
  engine::Log::Warning("No object available & cannot grow pool: " + poolName);
  return {};
}

void SceneObjectPool::ReturnObjectToPool(const std::string& pool, const engine::ObjectRef& po) {
  if (pool == poolName) {
    if (po) AddObjectToPool(po);
  } else {
    engine::Log::Error("Trying to add object to incorrect pool " + poolName + " ");
  }
}

engine::SceneObject& ObjectPoolManager::PoolRoot() {
  if (!m_PoolRootObject) {
    m_PoolRootObject = OwnerRuntime().CreateObject("ObjectPool", &Owner());
    m_PoolRootObject->SetLocalScale(engine::Vector3::One());
    m_PoolRootObject->SetLocalPosition(engine::Vector3::Zero());
  }
  return *m_PoolRootObject;
}

SceneObjectPool& ObjectPoolManager::CreatePool(const std::string& poolName, int initSize, int maxSize,
                                               const engine::ObjectTemplate& templateObject) {
  auto pool = std::make_unique<SceneObjectPool>(poolName, templateObject, initSize, maxSize, PoolRoot());
  auto& slot = m_SceneObjectPools[poolName];
  slot = std::move(pool);
  return *slot;
}

SceneObjectPool* ObjectPoolManager::GetPool(const std::string& poolName) {
  const auto found = m_SceneObjectPools.find(poolName);
  return found == m_SceneObjectPools.end() ? nullptr : found->second.get();
}

engine::ObjectRef ObjectPoolManager::Get(const std::string& poolName) {
  SceneObjectPool* pool = GetPool(poolName);
  if (pool == nullptr) {
    engine::Log::Error("Invalid pool name specified: " + poolName);
    return {};
  }
  engine::ObjectRef go = pool->NextAvailableObject();
  if (!go) engine::Log::Warning("No object available in pool. Consider setting fixedSize to false.: " + poolName);
  return go;
}

void ObjectPoolManager::Release(const std::string& poolName, const engine::ObjectRef& go) {
  SceneObjectPool* pool = GetPool(poolName);
  if (pool == nullptr) {
    engine::Log::Warning("No pool available with name: " + poolName);
    return;
  }
  pool->ReturnObjectToPool(poolName, go);
}

}  // namespace Kestrel
