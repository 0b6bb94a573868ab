#pragma once

#include <any>
#include <map>
#include <memory>
#include <stack>
#include <string>
#include <typeindex>

#include "engine/runtime/handle.h"
#include "engine/runtime/object_template.h"
#include "shell/core/base.h"
#include "shell/script/managers/object_pool.h"

namespace Kestrel {

// A named pool of inactive scene objects cloned from one template at
// creation. It never grows: `maxSize` is kept but limits nothing. Idle
// objects wait deactivated under `poolRoot`. Main thread only.
class SceneObjectPool {
 public:
  SceneObjectPool(std::string poolName, engine::ObjectTemplate poolObjectTemplate, int initCount, int maxSize,
                  engine::SceneObject& pool);

  // An idle object, activated; none with a warning when all are out.
  engine::ObjectRef NextAvailableObject();
  // Takes `po` back when `pool` is this pool's name; otherwise logs an error
  // and leaves the object where it is.
  void ReturnObjectToPool(const std::string& pool, const engine::ObjectRef& po);

  int maxSize = 0;
  int poolSize = 0;
  std::string poolName;
  engine::ObjectRef poolRoot;
  engine::ObjectTemplate poolObjectTemplate;

  int IdleCount() const { return static_cast<int>(availableObjStack.size()); }

 private:
  void AddObjectToPool(const engine::ObjectRef& go);

  std::stack<engine::ObjectRef> availableObjStack;
};

// A record describing a pool in data; nothing reads it.
struct PoolInfo {
  std::string poolName;
  engine::ObjectTemplate templateObject;
  int poolSize = 0;
  bool fixedSize = false;
};

// The pool manager, registered as "ObjectPoolManager": keeps the scene-object
// pools by name and the plain-object pools by element type, for shell code
// (scripts do not reach it). Its pools' idle objects wait under the object
// "ObjectPool", made under the manager's own object on first use.
// Main thread only.
class ObjectPoolManager : public Manager {
 public:
  SceneObjectPool& CreatePool(const std::string& poolName, int initSize, int maxSize,
                              const engine::ObjectTemplate& templateObject);
  SceneObjectPool* GetPool(const std::string& poolName);
  engine::ObjectRef Get(const std::string& poolName);
  void Release(const std::string& poolName, const engine::ObjectRef& go);

  template <class T>
  ObjectPool<T>& CreatePool(typename ObjectPool<T>::Action actionOnGet = {},
                            typename ObjectPool<T>::Action actionOnRelease = {}) {
    auto pool = std::make_shared<ObjectPool<T>>(std::move(actionOnGet), std::move(actionOnRelease));
    m_ObjectPools[std::type_index(typeid(T))] = pool;
    return *pool;
  }
  template <class T>
  ObjectPool<T>* GetPool() {
    const auto found = m_ObjectPools.find(std::type_index(typeid(T)));
    return found == m_ObjectPools.end() ? nullptr : std::any_cast<std::shared_ptr<ObjectPool<T>>>(found->second).get();
  }
  template <class T>
  std::shared_ptr<T> Get() {
    auto* pool = GetPool<T>();
    return pool != nullptr ? pool->Get() : nullptr;
  }
  template <class T>
  void Release(std::shared_ptr<T> element) {
    if (auto* pool = GetPool<T>()) pool->Release(std::move(element));
  }

 private:
  engine::SceneObject& PoolRoot();

  engine::ObjectRef m_PoolRootObject;
  // Keyed by the element type (its full name in messages).
  std::map<std::type_index, std::any> m_ObjectPools;
  std::map<std::string, std::unique_ptr<SceneObjectPool>> m_SceneObjectPools;
};

}  // namespace Kestrel
