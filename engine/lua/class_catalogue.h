#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <lua.hpp>

namespace engine::lua {

class Overload;

// What the binder publishes on a script state, as data: every class (and
// enumeration) with its members, each member's kind and, for callables,
// the kinds of value its arguments must be and what it returns, exactly as
// the binder checks them when a script calls. The class binder records each
// member as it publishes it; `DescribeClasses` reads the record back. This
// is the one listing of the script API: tests check it against the classes
// scripts are promised, and the API reference is generated from it.
//
// Threads: main thread only, like the state. The listing is a copy; it does
// not change when the state does.

enum class MemberKind {
  Function,     // Class.Name(...): a static function
  Method,       // object:Name(...): called on an instance
  Constructor,  // Class.new(...), or a callback type's Class.Type(function)
  Property,     // Class.Name (static) or object.Name
  Value,        // a named number of an enumeration
};

// "function", "method", "constructor", "property", "value".
std::string_view MemberKindName(MemberKind kind);

// One way of calling a callable. Parameters are the kinds the binder
// accepts ("string", "number from -32768 to 32767", "SceneObject or nil",
// "value"), in order; a function that reads its own arguments lists them as
// its author describes them. `result` is "" when nothing is returned and
// "..." for several values.
struct Signature {
  std::vector<std::string> parameters;
  std::string result;

  friend bool operator==(const Signature&, const Signature&) = default;
};

// "(SceneObject, string) -> SceneObject", "(string)".
std::string SignatureText(const Signature& signature);

struct MemberDescription {
  std::string name;
  MemberKind kind = MemberKind::Function;
  // Properties: of the class table (`Class.Name`) rather than of instances.
  bool isStatic = false;
  // Properties: scripts may assign to it.
  bool writable = false;
  // Properties: the kind of value read; enumeration values: the number.
  std::string type;
  // Callables: the overloads in the order they are tried.
  std::vector<Signature> overloads;
};

struct ClassDescription {
  std::string scriptName;  // "Kestrel.LuaManager", "Global.ServerType"
  bool isEnumeration = false;
  std::vector<MemberDescription> members;  // in the order first published

  // The member named `name`, or null.
  const MemberDescription* Find(std::string_view name) const;
};

// Every class published on the state of `L`, in the order first published.
std::vector<ClassDescription> DescribeClasses(lua_State* L);

// Recording, for the binder itself and for a unit that publishes a member
// by hand (a constructor made of plain Lua API). Recording a member under a
// name already recorded replaces it, as publishing it again does, except
// that `appendOverload` adds an overload to a callable of the same kind.
void RecordClass(lua_State* L, std::string_view scriptName, bool isEnumeration = false);
void RecordCallable(lua_State* L, std::string_view scriptName, const std::string& member, MemberKind kind,
                    std::shared_ptr<const Overload> overload, bool appendOverload);
void RecordDescribedCallable(lua_State* L, std::string_view scriptName, const std::string& member, MemberKind kind,
                             Signature signature);
void RecordProperty(lua_State* L, std::string_view scriptName, const std::string& member, bool isStatic,
                    std::shared_ptr<const Overload> getter, bool writable);
void RecordValue(lua_State* L, std::string_view scriptName, const std::string& member, lua_Number value);

}  // namespace engine::lua
