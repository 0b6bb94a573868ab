#include "apps/kestrel-lua/api_reference.h"

#include <algorithm>

namespace Kestrel::app {
namespace {

using engine::lua::ClassDescription;
using engine::lua::MemberDescription;
using engine::lua::MemberKind;
using engine::lua::Signature;

// The functions of the scripts the shell calls, in the order a run reaches them.
struct ScriptEvent {
  const char* name;
  const char* parameters;  // as Lua annotations: "name type" pairs, comma-separated
  const char* when;
};
constexpr ScriptEvent kScriptEvents[] = {
    {"Main", "", "the entry of `Main.lua`, run once the scripts started (after `BindingStart.lua`)"},
    {"Game.OnInitOK", "gameManager SceneObject", "the resource update ended and the game's scripts run"},
    {"Game.Update", "", "every frame after `Game.OnInitOK`"},
    {"Game.OnApplicationPause", "paused boolean", "the app went to the background (true) or came back (false)"},
    {"Game.OnApplicationQuit", "", "the app quits: a window close, `Application.Quit`, SIGINT or SIGTERM"},
    {"Network.OnSocket", "code integer, buffer Kestrel.ByteBuffer",
     "an event of the game-server socket: 101 connected, 102 the connection failed or was lost (the buffer "
     "says why), 103 the server closed it; any other code is a message from the server"},
};

std::vector<const ClassDescription*> Sorted(const std::vector<ClassDescription>& classes) {
  std::vector<const ClassDescription*> sorted;
  for (const auto& description : classes) sorted.push_back(&description);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto* a, const auto* b) { return a->scriptName < b->scriptName; });
  return sorted;
}

std::string Escaped(std::string text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '|')
      escaped += "\\|";
    else
      escaped += c;
  }
  return escaped;
}

std::string KindText(const MemberDescription& member) {
  switch (member.kind) {
    case MemberKind::Property:
      return std::string(member.isStatic ? "static property" : "property") + (member.writable ? "" : ", read only");
    case MemberKind::Method:
      return "method";
    case MemberKind::Function:
      return "function";
    case MemberKind::Constructor:
      return "constructor";
    case MemberKind::Value:
      return "value";
  }
  return "member";
}

std::string TypesText(const MemberDescription& member) {
  if (member.kind == MemberKind::Property || member.kind == MemberKind::Value) return "`" + member.type + "`";
  std::string text;
  for (const auto& overload : member.overloads) {
    if (!text.empty()) text += "<br>";
    text += "`" + engine::lua::SignatureText(overload) + "`";
  }
  return text;
}

// A binder's kind as a language server's type: "number from 0 to 65535" is
// an integer, "SceneObject or nil" an optional SceneObject.
std::string LuaType(std::string kind) {
  bool optional = false;
  if (const auto orNil = kind.find(" or nil"); orNil != std::string::npos) {
    kind.erase(orNil, 7);
    optional = true;
  }
  std::string type = kind;
  if (kind.rfind("number from", 0) == 0 || kind == "integer" || kind.rfind("integer", 0) == 0) {
    type = "integer";
  } else if (kind.rfind("number", 0) == 0) {
    type = "number";
  } else if (kind.empty() || kind == "nothing") {
    type = "nil";
  } else if (kind == "..." || kind == "value" || kind == "any value") {
    type = "any";
  } else if (kind.find(' ') != std::string::npos) {
    type = "any";
  }
  return optional ? type + "?" : type;
}

std::string ParameterName(const std::string& kind, std::size_t index) {
  if (kind == "...") return "...";
  return "arg" + std::to_string(index + 1) + (kind.find(" or nil") != std::string::npos ? "?" : "");
}

}  // namespace

std::string ApiReferencePage(const std::vector<ClassDescription>& classes) {
  std::string page =
      "# Script API reference\n\n"
      "Written by `kestrel-lua --api docs` from what the shell publishes to scripts; a test fails when this page "
      "differs from what the build writes, so it is the code's own account. Types are those the binder checks: "
      "an argument of another kind is a \"bad argument\" error naming the expected kind. `docs/scripting.md` "
      "explains how scripts use them; `docs/lua/kestrel.lua` holds the same as annotations for a Lua language "
      "server.\n\n## Script events the shell calls\n\n| function | arguments | when |\n|---|---|---|\n";
  for (const auto& event : kScriptEvents) {
    page += std::string("| `") + event.name + "` | " + (*event.parameters ? event.parameters : "none") + " | " +
            Escaped(event.when) + " |\n";
  }
  for (const auto* description : Sorted(classes)) {
    page += "\n## " + std::string(description->isEnumeration ? "Enumeration " : "") + "`" + description->scriptName +
            "`\n\n";
    if (description->members.empty()) {
      page += "No members.\n";
      continue;
    }
    page +=
        description->isEnumeration ? "| value | number |\n|---|---|\n" : "| member | kind | types |\n|---|---|---|\n";
    for (const auto& member : description->members) {
      if (description->isEnumeration) {
        page += "| `" + member.name + "` | " + member.type + " |\n";
      } else {
        page += "| `" + member.name + "` | " + KindText(member) + " | " + Escaped(TypesText(member)) + " |\n";
      }
    }
  }
  return page;
}

std::string ApiAnnotations(const std::vector<ClassDescription>& classes) {
  std::string text =
      "---@meta\n"
      "-- Written by `kestrel-lua --api docs` from what the shell publishes to scripts: annotations for a Lua\n"
      "-- language server. Do not edit; a test fails when this file differs from what the build writes.\n";
  // The tables the class names lie in ("Kestrel" for "Kestrel.Util"), and
  // those of the script events, declared before their members.
  std::vector<std::string> tables = {"Game", "Network"};
  for (const auto& description : classes) {
    for (auto dot = description.scriptName.find('.'); dot != std::string::npos;
         dot = description.scriptName.find('.', dot + 1)) {
      tables.push_back(description.scriptName.substr(0, dot));
    }
  }
  std::sort(tables.begin(), tables.end());
  tables.erase(std::unique(tables.begin(), tables.end()), tables.end());
  for (const auto& table : tables) {
    if (std::none_of(classes.begin(), classes.end(), [&](const auto& c) { return c.scriptName == table; })) {
      text += table + " = " + table + " or {}\n";
    }
  }
  for (const auto* description : Sorted(classes)) {
    const std::string& name = description->scriptName;
    text += "\n---@class " + name + "\n";
    for (const auto& member : description->members) {
      if (member.kind == MemberKind::Property) {
        text += "---@field " + member.name + " " + LuaType(member.type) + (member.writable ? "" : " read only") + "\n";
      } else if (member.kind == MemberKind::Value) {
        text += "---@field " + member.name + " integer " + member.type + "\n";
      }
    }
    text += name + " = {}\n";
    for (const auto& member : description->members) {
      if (member.kind == MemberKind::Property || member.kind == MemberKind::Value) continue;
      for (std::size_t o = 0; o < member.overloads.size(); ++o) {
        const Signature& signature = member.overloads[o];
        if (o > 0) continue;  // a language server takes one declaration; later overloads as @overload
        for (std::size_t p = 0; p < signature.parameters.size(); ++p) {
          text +=
              "---@param " + ParameterName(signature.parameters[p], p) + " " + LuaType(signature.parameters[p]) + "\n";
        }
        for (std::size_t later = 1; later < member.overloads.size(); ++later) {
          std::string overload = "fun(";
          const auto& parameters = member.overloads[later].parameters;
          for (std::size_t p = 0; p < parameters.size(); ++p) {
            overload += (p ? ", " : "") + ParameterName(parameters[p], p) + ": " + LuaType(parameters[p]);
          }
          text += "---@overload " + overload + "): " + LuaType(member.overloads[later].result) + "\n";
        }
        if (LuaType(signature.result) != "nil") text += "---@return " + LuaType(signature.result) + "\n";
        std::string arguments;
        for (std::size_t p = 0; p < signature.parameters.size(); ++p) {
          arguments += (p ? ", " : "") + ParameterName(signature.parameters[p], p);
          if (arguments.back() == '?') arguments.pop_back();
        }
        const char* separator = member.kind == MemberKind::Method ? ":" : ".";
        text += "function " + name + separator + member.name + "(" + arguments + ") end\n";
      }
    }
  }
  text += "\n-- The script events the shell calls.\n";
  for (const auto& event : kScriptEvents) {
    std::string parameters = event.parameters;
    std::string arguments;
    std::size_t start = 0;
    while (start < parameters.size()) {
      std::size_t end = parameters.find(", ", start);
      if (end == std::string::npos) end = parameters.size();
      const std::string pair = parameters.substr(start, end - start);
      const auto space = pair.find(' ');
      text += "---@param " + pair.substr(0, space) + " " + pair.substr(space + 1) + "\n";
      arguments += (arguments.empty() ? "" : ", ") + pair.substr(0, space);
      start = end + 2;
    }
    text += "function " + std::string(event.name) + "(" + arguments + ") end\n";
  }
  return text;
}

}  // namespace Kestrel::app
