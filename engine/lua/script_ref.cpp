#include "engine/lua/script_ref.h"

#include "engine/lua/stack_guard.h"

namespace engine::lua {

struct ScriptRef::Slot {
  std::weak_ptr<const StateLife> life;
  int ref = LUA_NOREF;

  Slot(std::weak_ptr<const StateLife> stateLife, int reference) : life(std::move(stateLife)), ref(reference) {}
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  ~Slot() {
    if (auto alive = life.lock()) luaL_unref(alive->mainThread, LUA_REGISTRYINDEX, ref);
  }
};

ScriptRef::ScriptRef(lua_State* L, int index) {
  if (lua_isnoneornil(L, index)) return;
  ScriptState* state = ScriptState::From(L);
  if (state == nullptr) return;
  StackGuard guard(L);
  lua_pushvalue(L, index);
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  slot_ = std::make_shared<Slot>(state->Life(), ref);
}

bool ScriptRef::IsAlive() const {
  return slot_ && !slot_->life.expired();
}

lua_State* ScriptRef::MainThread() const {
  if (!slot_) return nullptr;
  auto alive = slot_->life.lock();
  return alive ? alive->mainThread : nullptr;
}

void ScriptRef::Push(lua_State* L) const {
  if (IsAlive()) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, slot_->ref);
  } else {
    lua_pushnil(L);
  }
}

}  // namespace engine::lua
