#pragma once

#include <any>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <lua.hpp>

#include "engine/lua/byte_array.h"
#include "engine/lua/object_box.h"
#include "engine/lua/script_ref.h"

namespace engine::lua {

// How a C++ value crosses the stack. Each converter says whether the value
// at an index is acceptable (`Is`, never raises), reads it (`Get`, only
// after `Is` said yes), pushes one (`Push`) and names the expected kind for
// error messages (`Expected`). Specialise it for further types.
template <class T, class Enable = void>
struct Converter;

// Values that push nothing special: an explicit nil.
struct Nil {};

// All results of a call, pushed as that many values.
struct MultipleResults {
  std::vector<std::any> values;
};

// The script-side type name of the value at `index` ("nil", "number",
// "Kestrel.LuaManager", ...), for messages.
std::string TypeNameAt(lua_State* L, int index);
// The value at `index` for the "got" part of an argument error: a number
// shows itself (so an integer out of range says which), anything else its
// type name.
std::string GivenAt(lua_State* L, int index);

template <>
struct Converter<bool> {
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN; }
  static bool Get(lua_State* L, int i) { return lua_toboolean(L, i) != 0; }
  static void Push(lua_State* L, bool v) { lua_pushboolean(L, v ? 1 : 0); }
  static std::string Expected(lua_State*) { return "boolean"; }
};

// Whether the number `n`, its fraction dropped toward zero, is a value of
// the integer type T. The upper bound is compared as max + 1, a power of two
// a double holds exactly: max itself of a 64-bit type rounds up to that
// power, which would pass a `<=` test and overflow the conversion.
template <class T>
bool FitsInteger(lua_Number n) {
  if (!std::isfinite(n)) return false;
  const lua_Number whole = std::trunc(n);
  constexpr lua_Number kLowest = static_cast<lua_Number>(std::numeric_limits<T>::lowest());
  constexpr lua_Number kPastMax = (static_cast<lua_Number>(std::numeric_limits<T>::max() / 2) + 1) * 2;
  return whole >= kLowest && whole < kPastMax;
}

// Integers: every integer parameter of a bound function is checked here
// against its type's range, and the message names the range
// ("number from -32768 to 32767 expected, got 70000"), so no value wraps or
// overflows on its way in.
template <class T>
struct Converter<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER && FitsInteger<T>(lua_tonumber(L, i)); }
  // Lua numbers are doubles; a fraction is dropped toward zero.
  static T Get(lua_State* L, int i) { return static_cast<T>(lua_tonumber(L, i)); }
  static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
  static std::string Expected(lua_State*) {
    return "number from " + std::to_string(std::numeric_limits<T>::lowest()) + " to " +
           std::to_string(std::numeric_limits<T>::max());
  }
};

template <class T>
struct Converter<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
  static T Get(lua_State* L, int i) { return static_cast<T>(lua_tonumber(L, i)); }
  static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
  static std::string Expected(lua_State*) { return "number"; }
};

// Enumerations cross as their numbers, checked against the range of the
// underlying integer type.
template <class T>
struct Converter<T, std::enable_if_t<std::is_enum_v<T>>> {
  using Underlying = std::underlying_type_t<T>;
  static bool Is(lua_State* L, int i) { return Converter<Underlying>::Is(L, i); }
  static T Get(lua_State* L, int i) { return static_cast<T>(Converter<Underlying>::Get(L, i)); }
  static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(static_cast<Underlying>(v))); }
  static std::string Expected(lua_State* L) { return Converter<Underlying>::Expected(L); }
};

// Strings are byte strings both ways: embedded zeros and invalid UTF-8 pass
// unchanged. Numbers are accepted where a string is expected, as in Lua.
template <>
struct Converter<std::string> {
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING || lua_type(L, i) == LUA_TNUMBER; }
  static std::string Get(lua_State* L, int i) {
    std::size_t length = 0;
    const char* data = lua_tolstring(L, i, &length);
    return std::string(data, length);
  }
  static void Push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
  static std::string Expected(lua_State*) { return "string"; }
};

// A view into the Lua string on the stack; valid for the duration of a call.
template <>
struct Converter<std::string_view> {
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING || lua_type(L, i) == LUA_TNUMBER; }
  static std::string_view Get(lua_State* L, int i) {
    std::size_t length = 0;
    const char* data = lua_tolstring(L, i, &length);
    return std::string_view(data, length);
  }
  static void Push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
  static std::string Expected(lua_State*) { return "string"; }
};

template <>
struct Converter<const char*> {
  static void Push(lua_State* L, const char* v) {
    if (v == nullptr) {
      lua_pushnil(L);
    } else {
      lua_pushstring(L, v);
    }
  }
  static std::string Expected(lua_State*) { return "string or nil"; }
};

// Byte blocks: a byte array or a Lua string in, a byte array out.
template <>
struct Converter<ByteBlock> {
  static bool Is(lua_State* L, int i) {
    std::span<const std::uint8_t> bytes;
    return ToBytes(L, i, bytes);
  }
  static ByteBlock Get(lua_State* L, int i) {
    std::span<const std::uint8_t> bytes;
    ToBytes(L, i, bytes);
    return ByteBlock(bytes.begin(), bytes.end());
  }
  static void Push(lua_State* L, const ByteBlock& v) { PushByteArray(L, v); }
  static std::string Expected(lua_State*) { return "byte array"; }
};

// A view of the bytes of a byte array or Lua string; valid during a call.
template <>
struct Converter<std::span<const std::uint8_t>> {
  static bool Is(lua_State* L, int i) { return Converter<ByteBlock>::Is(L, i); }
  static std::span<const std::uint8_t> Get(lua_State* L, int i) {
    std::span<const std::uint8_t> bytes;
    ToBytes(L, i, bytes);
    return bytes;
  }
  static void Push(lua_State* L, std::span<const std::uint8_t> v) { PushByteArray(L, v); }
  static std::string Expected(lua_State*) { return "byte array"; }
};

template <>
struct Converter<Nil> {
  static bool Is(lua_State* L, int i) { return lua_isnoneornil(L, i); }
  static Nil Get(lua_State*, int) { return {}; }
  static void Push(lua_State* L, Nil) { lua_pushnil(L); }
  static std::string Expected(lua_State*) { return "nil"; }
};

// Any script value, kept in the registry.
template <>
struct Converter<ScriptRef> {
  static bool Is(lua_State*, int) { return true; }
  static ScriptRef Get(lua_State* L, int i) { return ScriptRef(L, i); }
  static void Push(lua_State* L, const ScriptRef& v) { v.Push(L); }
  static std::string Expected(lua_State*) { return "value"; }
};

// None is nil both ways.
template <class T>
struct Converter<std::optional<T>> {
  static bool Is(lua_State* L, int i) { return lua_isnoneornil(L, i) || Converter<T>::Is(L, i); }
  static std::optional<T> Get(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return std::nullopt;
    return Converter<T>::Get(L, i);
  }
  static void Push(lua_State* L, const std::optional<T>& v) {
    if (v) {
      Converter<T>::Push(L, *v);
    } else {
      lua_pushnil(L);
    }
  }
  static std::string Expected(lua_State* L) { return Converter<T>::Expected(L) + " or nil"; }
};

// Published objects owned jointly by C++ and scripts.
template <class T>
struct Converter<std::shared_ptr<T>> {
  static bool Is(lua_State* L, int i) { return ToHolder<std::shared_ptr<T>>(L, i) != nullptr; }
  static std::shared_ptr<T> Get(lua_State* L, int i) {
    const auto* holder = ToHolder<std::shared_ptr<T>>(L, i);
    return holder == nullptr ? nullptr : *holder;
  }
  static void Push(lua_State* L, const std::shared_ptr<T>& v) {
    if (v) {
      PushBox(L, v);
    } else {
      lua_pushnil(L);
    }
  }
  static std::string Expected(lua_State* L) { return ClassNameOf(L, TypeKeyOf<T>()); }
};

// A published object by reference (an argument of a bound function): any
// live box of T, whatever holds it.
template <class T>
struct Converter<T*, std::enable_if_t<std::is_class_v<T>>> {
  static bool Is(lua_State* L, int i) { return ToObject<T>(L, i) != nullptr; }
  static T* Get(lua_State* L, int i) { return ToObject<T>(L, i); }
  static std::string Expected(lua_State* L) { return ClassNameOf(L, TypeKeyOf<std::remove_const_t<T>>()); }
};

// Dynamic values (`std::any`): built-in kinds, plus every type a published
// class registered with its state. Reading gives bool, double,
// std::string, ByteBlock, a published object's holder, or a `ScriptRef` for
// tables, functions and other values; nil gives an empty any.
void PushAny(lua_State* L, const std::any& value);
std::any ToAny(lua_State* L, int index);

template <>
struct Converter<std::any> {
  static bool Is(lua_State*, int) { return true; }
  static std::any Get(lua_State* L, int i) { return ToAny(L, i); }
  static void Push(lua_State* L, const std::any& v) { PushAny(L, v); }
  static std::string Expected(lua_State*) { return "value"; }
};

template <class T>
void Push(lua_State* L, const T& value) {
  Converter<std::decay_t<T>>::Push(L, value);
}
inline void Push(lua_State* L, const char* value) {
  Converter<const char*>::Push(L, value);
}

// A type whose values can be read from the stack.
template <class T>
concept Readable = requires(lua_State* L) {
  { Converter<T>::Is(L, 1) } -> std::same_as<bool>;
  Converter<T>::Get(L, 1);
};

}  // namespace engine::lua
