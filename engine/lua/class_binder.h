#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <lua.hpp>

#include "engine/lua/callable.h"
#include "engine/lua/class_catalogue.h"
#include "engine/lua/object_box.h"
#include "engine/lua/object_handles.h"
#include "engine/lua/script_function.h"
#include "engine/lua/script_state.h"

namespace engine::lua {

// Publishes one C++ class to scripts; reads like a table of its members:
//
//   ClassBinder<LuaManager>(L, "Kestrel.LuaManager")
//       .Method("DoFile", &LuaManager::DoFile)
//       .Function("Instance", &LuaManager::Instance)
//       .StaticProperty("Timeout", &GetTimeout, &SetTimeout)
//       .Constructor<>();
//
// The dotted name places the class table: "Kestrel.LuaManager" under the
// module table `Kestrel`, "AppConfig" as a global, "Global.ServerType" inside
// the `Global` class table. Binding the same name again reopens the class
// and adds to it.
//
// Scripts see: static functions and methods as fields of the class table
// (methods called `obj:Method(...)`); instance properties as `obj.Name`;
// static properties as `Class.Name`; a constructor as `Class.new(...)`.
// Several callables under one name are overloads, chosen by argument count
// and types in the order given. Argument errors, wrong or destroyed `self`,
// writes to read-only properties and C++ exceptions become script errors
// naming the member and the offending value; an exception's message is
// prefixed with the member's name unless it begins with that name itself
// ("md5file() fail, error: ...", "Util.Peer: ...").
//
// Every member published here is also recorded, with its kind and the
// kinds of its arguments and result, in the state's class catalogue
// (`DescribeClasses`, class_catalogue.h).
//
// Lifetime: the binder keeps a few tables on the stack while it lives and
// pops them when destroyed. Use it from C++ code (a binding unit), never
// from inside a Lua C function.
class ClassBinderBase {
 public:
  ClassBinderBase(lua_State* L, std::string_view scriptName, TypeKey type);
  ~ClassBinderBase();
  ClassBinderBase(const ClassBinderBase&) = delete;
  ClassBinderBase& operator=(const ClassBinderBase&) = delete;

  const std::string& ScriptName() const { return scriptName_; }
  lua_State* L() const { return L_; }

 protected:
  // `kind` is a method, a function or a constructor.
  void AddCallable(const std::string& name, std::unique_ptr<Overload> overload, MemberKind kind);
  void AddRaw(const std::string& name, lua_CFunction function, MemberKind kind, Signature signature);
  // Getter/setter sets go in the tables read by the index metamethods.
  void AddProperty(const std::string& name, std::unique_ptr<Overload> getter, std::unique_ptr<Overload> setter,
                   bool isStatic);

 private:
  lua_State* L_;
  std::string scriptName_;
  TypeKey type_;
  int base_;  // stack index of the class table; the binder's tables follow it
};

template <class T>
class ClassBinder : public ClassBinderBase {
 public:
  ClassBinder(lua_State* L, std::string_view scriptName) : ClassBinderBase(L, scriptName, TypeKeyOf<T>()) {
    if (ScriptState* state = ScriptState::From(L)) {
      state->RegisterAnyPusher(typeid(std::shared_ptr<T>), [](lua_State* S, const std::any& value) {
        Converter<std::shared_ptr<T>>::Push(S, std::any_cast<const std::shared_ptr<T>&>(value));
      });
    }
    if constexpr (std::is_base_of_v<engine::Component, T>) RegisterComponentClass<T>(L, std::string(scriptName));
  }

  // A method: member function pointers or lambdas taking `T&` first; more
  // than one callable makes overloads.
  template <class... F>
  ClassBinder& Method(const std::string& name, F... overloads) {
    (AddCallable(name, MakeMethodOverload<T>(std::move(overloads)), MemberKind::Method), ...);
    return *this;
  }

  // A static function: plain functions or lambdas; more than one makes overloads.
  template <class... F>
  ClassBinder& Function(const std::string& name, F... overloads) {
    (AddCallable(name, MakeFunctionOverload(std::move(overloads)), MemberKind::Function), ...);
    return *this;
  }

  // A C function that handles its own stack (variable argument lists), as
  // a static function or as a method (it checks `self` at index 1 itself).
  // It must follow the rule of every C function here: no C++ object with a
  // destructor alive when it raises. `signature` describes what it accepts
  // and returns, for the class catalogue.
  ClassBinder& RawFunction(const std::string& name, lua_CFunction function, Signature signature) {
    AddRaw(name, function, MemberKind::Function, std::move(signature));
    return *this;
  }
  ClassBinder& RawMethod(const std::string& name, lua_CFunction function, Signature signature) {
    AddRaw(name, function, MemberKind::Method, std::move(signature));
    return *this;
  }

  // `Class.new(args...)`: the script gets a new object it shares with C++.
  template <class... Args>
  ClassBinder& Constructor() {
    AddCallable("new", MakeFunctionOverload(+[](Args... args) { return std::make_shared<T>(std::move(args)...); }),
                MemberKind::Constructor);
    return *this;
  }

  // `Class.Name(func)`: makes a value of the callback type `Name` from a
  // script function. A callback property takes the function itself, so the
  // value made is the function.
  ClassBinder& CallbackType(const std::string& name) {
    AddCallable(name, MakeFunctionOverload(+[](ScriptFunction function) { return function; }), MemberKind::Constructor);
    return *this;
  }

  // An instance property: getter `(const T&) -> V` (or a member function
  // pointer), setter `(T&, V)`. A data member pointer gives both.
  template <class Getter, class Setter>
  ClassBinder& Property(const std::string& name, Getter getter, Setter setter) {
    AddProperty(name, MakeMethodOverload<T>(std::move(getter)), MakeMethodOverload<T>(std::move(setter)), false);
    return *this;
  }
  template <class V>
  ClassBinder& Property(const std::string& name, V T::*member) {
    return Property(
        name, [member](T& self) -> V { return self.*member; }, [member](T& self, V value) { self.*member = value; });
  }
  template <class Getter>
  ClassBinder& ReadOnly(const std::string& name, Getter getter) {
    AddProperty(name, MakeMethodOverload<T>(std::move(getter)), nullptr, false);
    return *this;
  }

  // A property of the class table itself: getter `() -> V`, setter `(V)`.
  template <class Getter, class Setter>
  ClassBinder& StaticProperty(const std::string& name, Getter getter, Setter setter) {
    AddProperty(name, MakeFunctionOverload(std::move(getter)), MakeFunctionOverload(std::move(setter)), true);
    return *this;
  }
  // A static setting variable, readable and writable from scripts.
  template <class V>
  ClassBinder& StaticVariable(const std::string& name, V* variable) {
    return StaticProperty(
        name, [variable]() -> V { return *variable; }, [variable](V value) { *variable = std::move(value); });
  }
  template <class Getter>
  ClassBinder& StaticReadOnly(const std::string& name, Getter getter) {
    AddProperty(name, MakeFunctionOverload(std::move(getter)), nullptr, true);
    return *this;
  }
};

// Publishes a read-only table of named numbers at `scriptName`
// ("Global.ServerType"); writing to it is a script error.
void BindEnumeration(lua_State* L, std::string_view scriptName,
                     std::initializer_list<std::pair<const char*, lua_Number>> values);

// Pushes the table at dotted path `scriptName`, creating missing tables on
// the way ("Kestrel" as a global, then "LuaManager" inside it).
void PushOrCreateTable(lua_State* L, std::string_view scriptName);

}  // namespace engine::lua
