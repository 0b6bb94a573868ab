#include "engine/lua/stack_values.h"

#include "engine/lua/script_function.h"
#include "engine/lua/stack_guard.h"

namespace engine::lua {

std::string TypeNameAt(lua_State* L, int index) {
  if (ObjectBox* box = ToBox(L, index)) return ClassNameOf(L, box->Type());
  if (IsByteArray(L, index)) return "byte array";
  return lua_typename(L, lua_type(L, index));
}

std::string GivenAt(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TNUMBER) return TypeNameAt(L, index);
  lua_pushvalue(L, index);
  std::string text = lua_tostring(L, -1);  // converts the copy, not the argument
  lua_pop(L, 1);
  return text;
}

void PushAny(lua_State* L, const std::any& value) {
  StackGuard guard(L, 1);
  const std::type_info& type = value.type();
  if (!value.has_value()) {
    lua_pushnil(L);
  } else if (type == typeid(bool)) {
    lua_pushboolean(L, std::any_cast<bool>(value) ? 1 : 0);
  } else if (type == typeid(int)) {
    lua_pushnumber(L, std::any_cast<int>(value));
  } else if (type == typeid(unsigned)) {
    lua_pushnumber(L, std::any_cast<unsigned>(value));
  } else if (type == typeid(long)) {
    lua_pushnumber(L, static_cast<lua_Number>(std::any_cast<long>(value)));
  } else if (type == typeid(long long)) {
    lua_pushnumber(L, static_cast<lua_Number>(std::any_cast<long long>(value)));
  } else if (type == typeid(unsigned long)) {
    lua_pushnumber(L, static_cast<lua_Number>(std::any_cast<unsigned long>(value)));
  } else if (type == typeid(short)) {
    lua_pushnumber(L, std::any_cast<short>(value));
  } else if (type == typeid(std::uint8_t)) {
    lua_pushnumber(L, std::any_cast<std::uint8_t>(value));
  } else if (type == typeid(float)) {
    lua_pushnumber(L, static_cast<lua_Number>(std::any_cast<float>(value)));
  } else if (type == typeid(double)) {
    lua_pushnumber(L, std::any_cast<double>(value));
  } else if (type == typeid(std::string)) {
    const auto& text = std::any_cast<const std::string&>(value);
    lua_pushlstring(L, text.data(), text.size());
  } else if (type == typeid(std::string_view)) {
    const auto text = std::any_cast<std::string_view>(value);
    lua_pushlstring(L, text.data(), text.size());
  } else if (type == typeid(const char*)) {
    Converter<const char*>::Push(L, std::any_cast<const char*>(value));
  } else if (type == typeid(ByteBlock)) {
    PushByteArray(L, std::any_cast<const ByteBlock&>(value));
  } else if (type == typeid(ScriptRef)) {
    std::any_cast<const ScriptRef&>(value).Push(L);
  } else if (type == typeid(ScriptFunction)) {
    std::any_cast<const ScriptFunction&>(value).Ref().Push(L);
  } else if (type == typeid(Nil)) {
    lua_pushnil(L);
  } else {
    ScriptState* state = ScriptState::From(L);
    ScriptState::AnyPusher pusher = state == nullptr ? nullptr : state->FindAnyPusher(std::type_index(type));
    if (pusher != nullptr) {
      pusher(L, value);
    } else {
      lua_pushnil(L);
    }
  }
}

std::any ToAny(lua_State* L, int index) {
  switch (lua_type(L, index)) {
    case LUA_TNONE:
    case LUA_TNIL:
      return {};
    case LUA_TBOOLEAN:
      return lua_toboolean(L, index) != 0;
    case LUA_TNUMBER:
      return static_cast<double>(lua_tonumber(L, index));
    case LUA_TSTRING:
      return Converter<std::string>::Get(L, index);
    case LUA_TFUNCTION:
      return ScriptFunction(ScriptRef(L, index));
    default:
      if (IsByteArray(L, index)) return Converter<ByteBlock>::Get(L, index);
      return ScriptRef(L, index);
  }
}

}  // namespace engine::lua
