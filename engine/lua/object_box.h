#pragma once

#include <memory>
#include <new>
#include <string>
#include <utility>

#include <lua.hpp>

namespace engine::lua {

// The identity of a C++ type published to scripts: the address of one
// constant per type.
using TypeKey = const void*;
template <class T>
TypeKey TypeKeyOf() {
  static const char key = 0;
  return &key;
}

// What a script holds for a C++ object: a userdata with one box inside.
// The box either owns the object (shared ownership) or holds a weak handle
// that resolves to null once the object is destroyed; `Target()` tells which
// state it is in at every call, so a script using an old handle gets a
// script error instead of touching freed memory.
class ObjectBox {
 public:
  explicit ObjectBox(TypeKey type) : type_(type) {}
  virtual ~ObjectBox() = default;
  ObjectBox(const ObjectBox&) = delete;
  ObjectBox& operator=(const ObjectBox&) = delete;

  // The object, or null once it is gone.
  virtual void* Target() const = 0;
  TypeKey Type() const { return type_; }

 private:
  TypeKey type_;
};

// How a holder type reaches its object. Specialise for weak handles
// (`engine::ObjectRef`, `engine::ComponentRef<T>`): `Resolve` returns null
// once the object is gone.
template <class Holder>
struct HolderTraits;

template <class T>
struct HolderTraits<std::shared_ptr<T>> {
  using Object = T;
  static T* Resolve(const std::shared_ptr<T>& holder) { return holder.get(); }
};

template <class Holder>
class HeldBox final : public ObjectBox {
 public:
  using Object = typename HolderTraits<Holder>::Object;
  explicit HeldBox(Holder holder) : ObjectBox(TypeKeyOf<Object>()), holder_(std::move(holder)) {}
  void* Target() const override {
    return const_cast<std::remove_const_t<Object>*>(HolderTraits<Holder>::Resolve(holder_));
  }
  const Holder& holder() const { return holder_; }

 private:
  Holder holder_;
};

// Pushes the metatable published for `type` (nil when none was published).
void PushClassMetatable(lua_State* L, TypeKey type);
// Stores the table on top (popped) as the metatable of `type`.
void SetClassMetatable(lua_State* L, TypeKey type);

// The box inside the userdata at `index`, or null for any other value.
ObjectBox* ToBox(lua_State* L, int index);

// The script name of a published type ("Kestrel.LuaManager"), or "object".
std::string ClassNameOf(lua_State* L, TypeKey type);

// Pushes a new userdata boxing `holder`, with the metatable of its class.
// A class that was never published gets a bare box whose every use fails.
template <class Holder>
void PushBox(lua_State* L, Holder holder) {
  using Box = HeldBox<Holder>;
  static_assert(alignof(Box) <= 8, "Lua userdata is aligned to 8 bytes only");
  void* memory = lua_newuserdata(L, sizeof(Box));
  // Constructing may only fail by running out of memory; the userdata then
  // has no metatable yet, so the collector will not call a destructor.
  new (memory) Box(std::move(holder));
  PushClassMetatable(L, TypeKeyOf<typename Box::Object>());
  lua_setmetatable(L, -2);
}

// The object of type T at `index`, or null when the value is not a box of T
// or the object is gone.
template <class T>
T* ToObject(lua_State* L, int index) {
  ObjectBox* box = ToBox(L, index);
  if (box == nullptr || box->Type() != TypeKeyOf<std::remove_const_t<T>>()) return nullptr;
  return static_cast<T*>(box->Target());
}

// The box's holder when the value at `index` is a box of exactly `Holder`.
template <class Holder>
const Holder* ToHolder(lua_State* L, int index) {
  auto* box = dynamic_cast<HeldBox<Holder>*>(ToBox(L, index));
  return box == nullptr ? nullptr : &box->holder();
}

// Installs the metamethods every box metatable shares on the table on top:
// the collector hook, equality by object and the printed form.
void InstallBoxMetamethods(lua_State* L, const char* scriptName);

}  // namespace engine::lua
