#include "engine/lua/class_binder.h"

#include <new>

#include "engine/lua/stack_guard.h"

namespace engine::lua {
namespace {

const char kOverloadSetMetatableKey = 0;

// Stack slots of a binder, relative to its class table.
constexpr int kStaticGetters = 1;
constexpr int kStaticSetters = 2;
[[maybe_unused]] constexpr int kInstanceMetatable = 3;  // the slot between the static setters and the getters
constexpr int kGetters = 4;
constexpr int kSetters = 5;
constexpr int kSlots = 6;

int CollectOverloadSet(lua_State* L) {
  static_cast<OverloadSet*>(lua_touserdata(L, 1))->~OverloadSet();
  return 0;
}

void PushOverloadSetMetatable(lua_State* L) {
  lua_pushlightuserdata(L, const_cast<char*>(&kOverloadSetMetatableKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_isnil(L, -1)) return;
  lua_pop(L, 1);
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, CollectOverloadSet);
  lua_setfield(L, -2, "__gc");
  lua_pushlightuserdata(L, const_cast<char*>(&kOverloadSetMetatableKey));
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

// Whether `message` begins by naming the member `fullName`
// ("Kestrel.Util.Peer"): its first word, up to a colon, a space or an
// opening parenthesis, is the member's own name or ends with "." and it
// ("Util.Peer: ...", "md5file() fail, ...").
bool NamesMember(const char* message, const std::string& fullName) {
  if (message == nullptr) return false;
  const std::string_view text(message);
  const std::string_view first = text.substr(0, text.find_first_of(": ("));
  const std::string_view full(fullName);
  const std::string_view own = full.substr(full.find_last_of(".:") + 1);
  if (first == own || first == full) return true;
  return first.size() > own.size() && first.ends_with(own) && first[first.size() - own.size() - 1] == '.';
}

// Leaves the results (returns their count) or one message (returns kRaise).
int Dispatch(lua_State* L, const OverloadSet& set) noexcept {
  int first = 1;
  std::string message;
  try {
    if (set.isMethod) {
      ObjectBox* self = ToBox(L, 1);
      if (self == nullptr || self->Type() != set.selfType) {
        message = "calling '" + set.name + "' on bad self (" + ClassNameOf(L, set.selfType) + " expected, got " +
                  TypeNameAt(L, 1) + ")";
      } else if (self->Target() == nullptr) {
        message = "calling '" + set.name + "' on a destroyed " + ClassNameOf(L, set.selfType);
      }
      first = 2;
    }
    if (message.empty()) {
      for (const auto& overload : set.overloads) {
        if (!overload->Matches(L, first)) continue;
        const int results = overload->Invoke(L, first);
        if (results != Overload::kRaise) return results;
        // A C++ exception: say where it was called and, unless the message
        // does, which member raised it.
        const bool named = NamesMember(lua_tostring(L, -1), set.name);
        luaL_where(L, set.viaMetamethod ? 2 : 1);
        if (named) {
          lua_pushvalue(L, -2);
          lua_concat(L, 2);
        } else {
          lua_pushfstring(L, "%s: ", set.name.c_str());
          lua_pushvalue(L, -3);
          lua_concat(L, 3);
        }
        lua_remove(L, -2);
        return Overload::kRaise;
      }
      if (set.overloads.size() == 1) {
        message = set.overloads.front()->Mismatch(L, first, set.name);
      } else {
        std::string given;
        for (int i = first; i <= lua_gettop(L); ++i) given += (i == first ? "" : ", ") + TypeNameAt(L, i);
        std::string expected;
        for (const auto& overload : set.overloads) {
          expected += (expected.empty() ? "" : " or ") + overload->Signature(L);
        }
        message = "bad arguments to '" + set.name + "' (got (" + given + "), expected " + expected + ")";
      }
    }
  } catch (const std::exception& failure) {
    message = failure.what();
  }
  luaL_where(L, set.viaMetamethod ? 2 : 1);
  lua_pushlstring(L, message.data(), message.size());
  lua_concat(L, 2);
  return Overload::kRaise;
}

int CallOverloads(lua_State* L) {
  int outcome;
  {
    const auto* set = static_cast<const OverloadSet*>(lua_touserdata(L, lua_upvalueindex(1)));
    outcome = Dispatch(L, *set);
  }
  if (outcome == Overload::kRaise) return lua_error(L);
  return outcome;
}

// __index of instances: (object, key). Methods first, then getters.
int IndexInstance(lua_State* L) {
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  if (!lua_isnil(L, -1)) return 1;
  lua_pop(L, 1);
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(2));
  if (lua_isnil(L, -1)) return 1;
  lua_pushvalue(L, 1);
  lua_call(L, 1, 1);
  return 1;
}

// __newindex of instances: (object, key, value).
int AssignInstance(lua_State* L) {
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  if (lua_isfunction(L, -1)) {
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 3);
    lua_call(L, 2, 0);
    return 0;
  }
  const bool readOnly = lua_type(L, -1) == LUA_TBOOLEAN;
  return luaL_error(L, readOnly ? "property '%s' of %s is read-only" : "%s has no property '%s'",
                    readOnly ? lua_tostring(L, 2) : lua_tostring(L, lua_upvalueindex(2)),
                    readOnly ? lua_tostring(L, lua_upvalueindex(2)) : lua_tostring(L, 2));
}

// __index of class tables: (class, key); only reached for absent keys.
int IndexClass(lua_State* L) {
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  if (lua_isnil(L, -1)) return 1;
  lua_call(L, 0, 1);
  return 1;
}

// __newindex of class tables: (class, key, value). Keys that are no static
// property are stored, so scripts may extend a class table.
int AssignClass(lua_State* L) {
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  if (lua_isfunction(L, -1)) {
    lua_pushvalue(L, 3);
    lua_call(L, 1, 0);
    return 0;
  }
  if (lua_type(L, -1) == LUA_TBOOLEAN) {
    return luaL_error(L, "property '%s' of %s is read-only", lua_tostring(L, 2), lua_tostring(L, lua_upvalueindex(2)));
  }
  lua_pop(L, 1);
  lua_rawset(L, 1);
  return 0;
}

int AssignEnumeration(lua_State* L) {
  return luaL_error(L, "enumeration %s is read-only (assigning '%s')", lua_tostring(L, lua_upvalueindex(1)),
                    lua_tostring(L, 2));
}

// Pushes the field `name` of the table at `index`, creating a table there
// when it is missing.
void PushOrCreateField(lua_State* L, int index, const char* name) {
  lua_getfield(L, index, name);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_setfield(L, index < 0 ? index - 2 : index, name);
}

}  // namespace

std::string Overload::Signature(lua_State* L) const {
  std::string text = "(";
  for (const std::string& parameter : Parameters(L)) text += (text.size() > 1 ? ", " : "") + parameter;
  return text + ")";
}

void PushOverloadSet(lua_State* L, std::unique_ptr<OverloadSet> set) {
  StackGuard guard(L, 1);
  void* memory = lua_newuserdata(L, sizeof(OverloadSet));
  new (memory) OverloadSet(std::move(*set));
  PushOverloadSetMetatable(L);
  lua_setmetatable(L, -2);
  lua_pushcclosure(L, CallOverloads, 1);
}

void PushOrCreateTable(lua_State* L, std::string_view scriptName) {
  StackGuard guard(L, 1);
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  while (!scriptName.empty()) {
    const std::size_t dot = scriptName.find('.');
    const std::string part(scriptName.substr(0, dot));
    lua_pushlstring(L, part.data(), part.size());
    lua_rawget(L, -2);
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushlstring(L, part.data(), part.size());
      lua_pushvalue(L, -2);
      lua_rawset(L, -4);
    }
    lua_remove(L, -2);
    if (dot == std::string_view::npos) break;
    scriptName.remove_prefix(dot + 1);
  }
}

ClassBinderBase::ClassBinderBase(lua_State* L, std::string_view scriptName, TypeKey type)
    : L_(L), scriptName_(scriptName), type_(type) {
  lua_checkstack(L, kSlots + 8);
  RecordClass(L, scriptName);
  PushOrCreateTable(L, scriptName);
  base_ = lua_gettop(L);

  // The class table's own metatable: static properties.
  if (!lua_getmetatable(L, base_)) {
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setmetatable(L, base_);
  }
  PushOrCreateField(L, -1, "__getters");
  PushOrCreateField(L, -2, "__setters");
  lua_pushvalue(L, -2);
  lua_pushstring(L, scriptName_.c_str());
  lua_pushcclosure(L, IndexClass, 2);
  lua_setfield(L, -4, "__index");
  lua_pushvalue(L, -1);
  lua_pushstring(L, scriptName_.c_str());
  lua_pushcclosure(L, AssignClass, 2);
  lua_setfield(L, -4, "__newindex");
  lua_remove(L, -3);  // [class, staticGetters, staticSetters]

  // The instances' metatable, kept in the registry under the type's key.
  PushClassMetatable(L, type);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    SetClassMetatable(L, type);
  }
  InstallBoxMetamethods(L, scriptName_.c_str());
  PushOrCreateField(L, -1, "__getters");
  PushOrCreateField(L, -2, "__setters");
  lua_pushvalue(L, base_);
  lua_pushvalue(L, -3);
  lua_pushcclosure(L, IndexInstance, 2);
  lua_setfield(L, -4, "__index");
  lua_pushvalue(L, -1);
  lua_pushstring(L, scriptName_.c_str());
  lua_pushcclosure(L, AssignInstance, 2);
  lua_setfield(L, -4, "__newindex");
}

ClassBinderBase::~ClassBinderBase() {
  lua_settop(L_, base_ - 1);
}

void ClassBinderBase::AddCallable(const std::string& name, std::unique_ptr<Overload> overload, MemberKind kind) {
  StackGuard guard(L_);
  const bool isMethod = kind == MemberKind::Method;
  std::shared_ptr<const Overload> shared = std::move(overload);
  // Append to an overload set already published under this name.
  lua_pushstring(L_, name.c_str());
  lua_rawget(L_, base_);
  if (lua_tocfunction(L_, -1) == CallOverloads) {
    lua_getupvalue(L_, -1, 1);
    auto* existing = static_cast<OverloadSet*>(lua_touserdata(L_, -1));
    lua_pop(L_, 2);
    if (existing->isMethod == isMethod) {
      existing->overloads.push_back(shared);
      RecordCallable(L_, scriptName_, name, kind, std::move(shared), true);
      return;
    }
  } else {
    lua_pop(L_, 1);
  }
  auto set = std::make_unique<OverloadSet>();
  set->name = scriptName_ + (isMethod ? ":" : ".") + name;
  set->isMethod = isMethod;
  set->selfType = type_;
  set->overloads.push_back(shared);
  lua_pushstring(L_, name.c_str());
  PushOverloadSet(L_, std::move(set));
  lua_rawset(L_, base_);
  RecordCallable(L_, scriptName_, name, kind, std::move(shared), false);
}

void ClassBinderBase::AddRaw(const std::string& name, lua_CFunction function, MemberKind kind, Signature signature) {
  StackGuard guard(L_);
  lua_pushstring(L_, name.c_str());
  lua_pushcfunction(L_, function);
  lua_rawset(L_, base_);
  RecordDescribedCallable(L_, scriptName_, name, kind, std::move(signature));
}

void ClassBinderBase::AddProperty(const std::string& name, std::unique_ptr<Overload> getter,
                                  std::unique_ptr<Overload> setter, bool isStatic) {
  StackGuard guard(L_);
  const bool writable = setter != nullptr;
  std::shared_ptr<const Overload> sharedGetter = std::move(getter);
  auto publish = [&](std::shared_ptr<const Overload> overload, int slot, const char* separator) {
    if (!overload) {
      lua_pushboolean(L_, 0);  // the read-only marker
    } else {
      auto set = std::make_unique<OverloadSet>();
      set->name = scriptName_ + separator + name;
      set->isMethod = !isStatic;
      set->viaMetamethod = true;
      set->selfType = type_;
      set->overloads.push_back(std::move(overload));
      PushOverloadSet(L_, std::move(set));
    }
    lua_setfield(L_, base_ + slot, name.c_str());
  };
  publish(sharedGetter, isStatic ? kStaticGetters : kGetters, ".");
  publish(std::move(setter), isStatic ? kStaticSetters : kSetters, ".");
  RecordProperty(L_, scriptName_, name, isStatic, std::move(sharedGetter), writable);
}

void BindEnumeration(lua_State* L, std::string_view scriptName,
                     std::initializer_list<std::pair<const char*, lua_Number>> values) {
  StackGuard guard(L);
  RecordClass(L, scriptName, true);
  PushOrCreateTable(L, scriptName);
  lua_newtable(L);
  for (const auto& [name, value] : values) {
    lua_pushnumber(L, value);
    lua_setfield(L, -2, name);
    RecordValue(L, scriptName, name, value);
  }
  lua_newtable(L);
  lua_insert(L, -2);
  lua_setfield(L, -2, "__index");
  lua_pushlstring(L, scriptName.data(), scriptName.size());
  lua_pushcclosure(L, AssignEnumeration, 1);
  lua_setfield(L, -2, "__newindex");
  lua_setmetatable(L, -2);
  lua_pop(L, 1);
}

}  // namespace engine::lua
