#include "engine/lua/class_catalogue.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <utility>

#include "engine/lua/callable.h"
#include "engine/lua/stack_guard.h"

namespace engine::lua {
namespace {

// A member as recorded: a bound callable keeps its overloads and a bound
// property its getter, so that the kinds are named when the listing is
// made, once every class they mention is published.
struct MemberRecord {
  MemberDescription description;
  std::vector<std::shared_ptr<const Overload>> overloads;
  std::shared_ptr<const Overload> getter;
};

struct ClassRecord {
  std::string scriptName;
  bool isEnumeration = false;
  std::vector<MemberRecord> members;
};

struct Catalogue {
  std::vector<ClassRecord> classes;

  ClassRecord& Class(std::string_view scriptName) {
    auto found = std::find_if(classes.begin(), classes.end(),
                              [&](const ClassRecord& record) { return record.scriptName == scriptName; });
    if (found != classes.end()) return *found;
    classes.push_back({std::string(scriptName), false, {}});
    return classes.back();
  }

  // The member's record, emptied when it was recorded before.
  MemberRecord& Fresh(std::string_view scriptName, const std::string& member) {
    ClassRecord& owner = Class(scriptName);
    auto found = std::find_if(owner.members.begin(), owner.members.end(),
                              [&](const MemberRecord& record) { return record.description.name == member; });
    if (found == owner.members.end()) {
      owner.members.emplace_back();
      found = owner.members.end() - 1;
    }
    *found = MemberRecord{};
    found->description.name = member;
    return *found;
  }
};

// The registry key of the catalogue's userdata.
const char kCatalogueKey = 0;

int CollectCatalogue(lua_State* L) {
  static_cast<Catalogue*>(lua_touserdata(L, 1))->~Catalogue();
  return 0;
}

Catalogue& CatalogueOf(lua_State* L) {
  StackGuard guard(L);
  lua_pushlightuserdata(L, const_cast<char*>(&kCatalogueKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (auto* existing = static_cast<Catalogue*>(lua_touserdata(L, -1))) {
    lua_pop(L, 1);
    return *existing;
  }
  lua_pop(L, 1);
  void* memory = lua_newuserdata(L, sizeof(Catalogue));
  auto* made = new (memory) Catalogue();
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, CollectCatalogue);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  lua_pushlightuserdata(L, const_cast<char*>(&kCatalogueKey));
  lua_insert(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
  return *made;
}

std::string NumberText(lua_Number value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.14g", value);
  return text;
}

}  // namespace

std::string_view MemberKindName(MemberKind kind) {
  switch (kind) {
    case MemberKind::Function:
      return "function";
    case MemberKind::Method:
      return "method";
    case MemberKind::Constructor:
      return "constructor";
    case MemberKind::Property:
      return "property";
    case MemberKind::Value:
      return "value";
  }
  return "member";
}

std::string SignatureText(const Signature& signature) {
  std::string text = "(";
  for (const std::string& parameter : signature.parameters) text += (text.size() > 1 ? ", " : "") + parameter;
  text += ")";
  if (!signature.result.empty()) text += " -> " + signature.result;
  return text;
}

const MemberDescription* ClassDescription::Find(std::string_view name) const {
  for (const MemberDescription& member : members) {
    if (member.name == name) return &member;
  }
  return nullptr;
}

void RecordClass(lua_State* L, std::string_view scriptName, bool isEnumeration) {
  ClassRecord& record = CatalogueOf(L).Class(scriptName);
  record.isEnumeration = record.isEnumeration || isEnumeration;
}

void RecordCallable(lua_State* L, std::string_view scriptName, const std::string& member, MemberKind kind,
                    std::shared_ptr<const Overload> overload, bool appendOverload) {
  Catalogue& catalogue = CatalogueOf(L);
  if (appendOverload) {
    for (MemberRecord& record : catalogue.Class(scriptName).members) {
      if (record.description.name == member && record.description.kind == kind) {
        record.overloads.push_back(std::move(overload));
        return;
      }
    }
  }
  MemberRecord& record = catalogue.Fresh(scriptName, member);
  record.description.kind = kind;
  record.overloads.push_back(std::move(overload));
}

void RecordDescribedCallable(lua_State* L, std::string_view scriptName, const std::string& member, MemberKind kind,
                             Signature signature) {
  MemberRecord& record = CatalogueOf(L).Fresh(scriptName, member);
  record.description.kind = kind;
  record.description.overloads.push_back(std::move(signature));
}

void RecordProperty(lua_State* L, std::string_view scriptName, const std::string& member, bool isStatic,
                    std::shared_ptr<const Overload> getter, bool writable) {
  MemberRecord& record = CatalogueOf(L).Fresh(scriptName, member);
  record.description.kind = MemberKind::Property;
  record.description.isStatic = isStatic;
  record.description.writable = writable;
  record.getter = std::move(getter);
}

void RecordValue(lua_State* L, std::string_view scriptName, const std::string& member, lua_Number value) {
  MemberRecord& record = CatalogueOf(L).Fresh(scriptName, member);
  record.description.kind = MemberKind::Value;
  record.description.isStatic = true;
  record.description.type = NumberText(value);
}

std::vector<ClassDescription> DescribeClasses(lua_State* L) {
  std::vector<ClassDescription> classes;
  for (const ClassRecord& record : CatalogueOf(L).classes) {
    ClassDescription& described = classes.emplace_back();
    described.scriptName = record.scriptName;
    described.isEnumeration = record.isEnumeration;
    for (const MemberRecord& member : record.members) {
      MemberDescription description = member.description;
      for (const auto& overload : member.overloads) {
        description.overloads.push_back({overload->Parameters(L), overload->Result(L)});
      }
      if (member.getter) description.type = member.getter->Result(L);
      described.members.push_back(std::move(description));
    }
  }
  return classes;
}

}  // namespace engine::lua
