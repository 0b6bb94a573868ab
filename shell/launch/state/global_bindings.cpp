/*
 * Connects the launch state to Lua. Plain fields are handed to the binder by address, while
 * lambdas stand between scripts and functions whose C++ types do not suit Lua: integers become
 * enumerators and an optional proxy becomes its address text. The hint table takes a path of its
 * own: reading it pushes a small userdata whose metatable handlers go to
 * `Global::HintMessageCN_Hans` on each access, and assigning to it goes through a converter that
 * checks the list before copying it. The two converter specialisations must stand before
 * `BindLaunchStateClasses`, which uses them.
 */
#include "shell/launch/state/global_bindings.h"

#include <string>
#include <vector>

#include "engine/http/http_request.h"
#include "engine/lua/class_binder.h"
#include "engine/lua/stack_guard.h"
#include "shell/launch/state/global.h"

// Publishes `Global` with its enumerations. Every field reads and writes the
// one process-wide value, so a script and the shell always agree. The hint
// table is a live view: `Global.HintMessageCN_Hans[2]` reads entry 2 (entries
// count from 0, as the table's codes do), assigning to it changes the entry,
// `#` does not apply to it (use `Count`), and assigning a Lua list to
// `Global.HintMessageCN_Hans` replaces the whole table.
namespace Kestrel {
namespace {

using engine::lua::ClassBinder;

// The registry name of the view's metatable. `PushHintTable` registers under it and the view's
// `Is` looks it up, so both must use this one constant.
constexpr const char* HINT_TABLE_METATABLE = "Kestrel.HintTable";

// Turns a Lua argument into a checked position in the hint table, for reads and writes alike. The
// table can be replaced by a shorter or longer one, so the bound is taken from its current size on
// each call.
std::size_t HintIndex(lua_State* L, int index) {
  const lua_Number number = luaL_checknumber(L, index);
  // The cast drops a fraction, and comparing the result with the original number below exposes it:
  // 2.5 becomes 2, which differs from 2.5, so it is refused rather than read as entry 2.
  const auto entry = static_cast<std::ptrdiff_t>(number);
  if (static_cast<lua_Number>(entry) != number || entry < 0 ||
      static_cast<std::size_t>(entry) >= Global::HintMessageCN_Hans.size()) {
    // `luaL_error` does not return, so the last line is reached only with a valid entry. The size
    // is cast because Lua's `%d` takes an int.
    luaL_error(L, "Global.HintMessageCN_Hans: index %f is outside the table of %d texts", number,
               static_cast<int>(Global::HintMessageCN_Hans.size()));
  }
  return static_cast<std::size_t>(entry);
}

// The `__index` handler: argument 1 is the userdata and argument 2 the key. A string key other
// than "Count" falls through to `HintIndex`, which raises an error unless the string reads as a
// number.
int HintTableIndex(lua_State* L) {
  // The type is tested first because `lua_tostring` gives null for a key such as nil or a table,
  // and a std::string must not be built from null.
  if (lua_type(L, 2) == LUA_TSTRING && std::string(lua_tostring(L, 2)) == "Count") {
    lua_pushinteger(L, static_cast<lua_Integer>(Global::HintMessageCN_Hans.size()));
    return 1;
  }
  const std::size_t entry = HintIndex(L, 2);
  const std::string& text = Global::HintMessageCN_Hans[entry];
  // Lua makes its own copy here, so the script's string stays as it was when the entry is changed
  // later.
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

// The `__newindex` handler: argument 2 is the key and argument 3 the new text. It can only
// overwrite: with 18 entries, index 18 is refused, so a script cannot append this way. A number
// given as the text is stored in its string form.
int HintTableNewIndex(lua_State* L) {
  const std::size_t entry = HintIndex(L, 2);
  std::size_t length = 0;
  const char* text = luaL_checklstring(L, 3, &length);
  // Both arguments have been checked by now, so a bad index or value raises its error before the
  // table is touched.
  Global::HintMessageCN_Hans[entry].assign(text, length);
  return 0;
}

// Leaves exactly one new value on the stack, the view. The userdata's single byte is never read;
// it exists only to carry the metatable, since the texts stay in `Global`.
void PushHintTable(lua_State* L) {
  lua_newuserdata(L, 1);
  // `luaL_newmetatable` returns nonzero only the first time in a Lua state, so the handlers are
  // installed once. It leaves the metatable on the stack in both cases, and `lua_setmetatable`
  // below pops it.
  if (luaL_newmetatable(L, HINT_TABLE_METATABLE) != 0) {
    lua_pushcfunction(L, HintTableIndex);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, HintTableNewIndex);
    lua_setfield(L, -2, "__newindex");
  }
  lua_setmetatable(L, -2);
}

// Scripts see a proxy as its address text, and the lack of one as nil.
std::optional<std::string> ProxyAddress(const std::optional<engine::HttpProxy>& proxy) {
  if (!proxy) return std::nullopt;
  return proxy->address;
}

// Makes no range check: the enumeration has a fixed 32-bit underlying type, so a number without an
// enumerator keeps its value and it is left to the `Global` function called to deal with it.
ServerType ServerTypeOf(int code) {
  return static_cast<ServerType>(code);
}
NetworkAddressSource SourceOf(int code) {
  return static_cast<NetworkAddressSource>(code);
}

}  // namespace

// What scripts read as `Global.HintMessageCN_Hans`, and what they may assign
// to it: a list of texts.
struct HintTableView {};
// A type of its own, so that the strict converter below applies to this assignment and not to
// vectors of strings in general.
struct HintTextList {
  std::vector<std::string> texts;
};

}  // namespace Kestrel

namespace engine::lua {

template <>
struct Converter<Kestrel::HintTableView> {
  // Recognises a view by its metatable. `luaL_testudata` gives null for other values instead of
  // raising an error.
  static bool Is(lua_State* L, int i) { return luaL_testudata(L, i, Kestrel::HINT_TABLE_METATABLE) != nullptr; }
  // The view holds no data, as there is only one table to look at, so the stack slot need not be
  // read.
  static Kestrel::HintTableView Get(lua_State*, int) { return {}; }
  static void Push(lua_State* L, const Kestrel::HintTableView&) { Kestrel::PushHintTable(L); }
  static std::string Expected(lua_State*) { return "the hint table"; }
};

// A list whose entries 1..n are all texts; anything else is refused by `Is`,
// so `Get` never raises.
template <>
struct Converter<Kestrel::HintTextList> {
  static bool Is(lua_State* L, int i) {
    if (!lua_istable(L, i)) return false;
    // A negative index counts from the top and would point elsewhere once an entry is pushed, so
    // it is made absolute: with 5 values on the stack, -1 becomes 5 - 1 + 1 = 5.
    const int table = i < 0 ? lua_gettop(L) + i + 1 : i;
    // An empty Lua table has length 0 and passes, so assigning `{}` leaves the hint table without
    // entries.
    const int count = static_cast<int>(lua_objlen(L, table));
    for (int entry = 1; entry <= count; ++entry) {
      lua_rawgeti(L, table, entry);
      // Tests the exact type because `lua_isstring` would also accept numbers. This way `{1, {}}`
      // is refused at its first entry.
      const bool text = lua_type(L, -1) == LUA_TSTRING;
      // Popped before the early return, so a refused list leaves the stack as it was.
      lua_pop(L, 1);
      if (!text) return false;
    }
    return true;
  }
  // Relies on `Is` having accepted the value: for an entry that is neither text nor number,
  // `lua_tolstring` would give null.
  static Kestrel::HintTextList Get(lua_State* L, int i) {
    const int table = i < 0 ? lua_gettop(L) + i + 1 : i;
    Kestrel::HintTextList list;
    const int count = static_cast<int>(lua_objlen(L, table));
    for (int entry = 1; entry <= count; ++entry) {
      lua_rawgeti(L, table, entry);
      std::size_t length = 0;
      const char* text = lua_tolstring(L, -1, &length);
      // Copied with its length while the string is still on the stack, because the pointer belongs
      // to Lua. Zero bytes inside a text are kept.
      list.texts.emplace_back(text, length);
      lua_pop(L, 1);
    }
    return list;
  }
  static std::string Expected(lua_State*) { return "a list of texts"; }
};

}  // namespace engine::lua

namespace Kestrel {

void BindLaunchStateClasses(lua_State* L) {
  const engine::lua::StackGuard guard(L);
  // Functions taking a `string_view` or an enumeration are wrapped in lambdas with `std::string`
  // or `int` parameters. Overloaded ones need a lambda too, because a bare
  // `&Global::GetHintMessage` would be ambiguous; `GetBigVersion` gets two, so scripts may pass
  // two numbers or one text.
  ClassBinder<Global>(L, "Global")
      .StaticVariable("modifyFit", &Global::modifyFit)
      .StaticVariable("fitWidth", &Global::fitWidth)
      .StaticVariable("fitHeight", &Global::fitHeight)
      .StaticVariable("PackageUpdateLink", &Global::PackageUpdateLink)
      .StaticVariable("PackageUpdateHint", &Global::PackageUpdateHint)
      .StaticVariable("PackageButtonDesc", &Global::PackageButtonDesc)
      .StaticVariable("EnablePackageUpdateHint", &Global::EnablePackageUpdateHint)
      .StaticVariable("SvnVersion", &Global::SvnVersion)
      .StaticVariable("ServerStatus", &Global::ServerStatus)
      .StaticVariable("MinServerVersion", &Global::MinServerVersion)
      .StaticVariable("MaxServerVersion", &Global::MaxServerVersion)
      .StaticVariable("CheckServerVersion", &Global::CheckServerVersion)
      .StaticVariable("BD", &Global::BD)
      .StaticVariable("SpecialSwitch", &Global::SpecialSwitch)
      .StaticVariable("MaintainDesc", &Global::MaintainDesc)
      .StaticVariable("ExtraData", &Global::ExtraData)
      .StaticVariable("UseProxy", &Global::UseProxy)
      .StaticVariable("GateHost", &Global::GateHost)
      .StaticVariable("GatePort", &Global::GatePort)
      .StaticVariable("ProductMode", &Global::ProductMode)
      .StaticVariable("GameHost", &Global::GameHost)
      .StaticVariable("GamePort", &Global::GamePort)
      .StaticVariable("ResourceHost", &Global::ResourceHost)
      .StaticVariable("ResourcePostfix", &Global::ResourcePostfix)
      .StaticVariable("GateAddressSource", &Global::GateAddressSource)
      .StaticVariable("GateAddress", &Global::GateAddress)
      .StaticVariable("GameAddressSource", &Global::GameAddressSource)
      .StaticVariable("GameAddress", &Global::GameAddress)
      .StaticVariable("ResourceAddressSource", &Global::ResourceAddressSource)
      .StaticVariable("ResourceAddress", &Global::ResourceAddress)
      .StaticReadOnly("GATE_SERVER_KEY", [] { return Global::GATE_SERVER_KEY; })
      .StaticReadOnly("GAME_SERVER_KEY", [] { return Global::GAME_SERVER_KEY; })
      .StaticReadOnly("RESOURCE_SERVER_KEY", [] { return Global::RESOURCE_SERVER_KEY; })
      .StaticReadOnly("deviceIdentifier", [] { return Global::deviceIdentifier(); })
      .StaticReadOnly("SupportHttps", [] { return Global::SupportHttps; })
      .StaticReadOnly("httpPrefix", [] { return std::string(Global::httpPrefix); })
      .StaticReadOnly("currentPlatform", [] { return std::string(Global::currentPlatform); })
      .StaticReadOnly("GameUrl", [] { return Global::GameUrl(); })
      .StaticReadOnly("gameProxy", [] { return ProxyAddress(Global::gameProxy()); })
      .Function("OpenURL", [](std::string url, bool showUrlTitle,
                              std::string pageTitle) { Global::OpenURL(url, showUrlTitle, pageTitle); })
      .Function("IsGreaterEqualThanVersion", &Global::IsGreaterEqualThanVersion)
      .Function("IsGreaterThanVersion", &Global::IsGreaterThanVersion)
      .Function("IsLessEqualThanVersion", &Global::IsLessEqualThanVersion)
      .Function("IsLessThanVersion", &Global::IsLessThanVersion)
      .Function("CurrentBigVersion", &Global::CurrentBigVersion)
      .Function(
          "GetBigVersion", [](std::int32_t major, std::int32_t minor) { return Global::GetBigVersion(major, minor); },
          [](std::string version) { return Global::GetBigVersion(version); })
      .Function("GetProxyOfHost", [](int type) { return ProxyAddress(Global::GetProxyOfHost(ServerTypeOf(type))); })
      .Function("GetProxy", [] { return ProxyAddress(Global::GetProxy()); })
      .Function("GetHintMessage", [](std::int32_t code) { return Global::GetHintMessage(code); })
      .Function("GetHttpHintMessage",
                [](std::shared_ptr<engine::HttpRequest> request) { return Global::GetHttpHintMessage(request.get()); })
      .Function("GetServerCache", [](int type) { return Global::GetServerCache(ServerTypeOf(type)); })
      .Function("SetServerCache",
                [](int type, std::string value) { Global::SetServerCache(ServerTypeOf(type), value); })
      .Function("CleanServerCache", [](int type) { Global::CleanServerCache(ServerTypeOf(type)); })
      .Function("ResetAddress", &Global::ResetAddress)
      .Function("CanUseProxy", [](int type) { return Global::CanUseProxy(ServerTypeOf(type)); })
      .Function("SetServerAddress",
                [](int type, std::string address, int source) {
                  Global::SetServerAddress(ServerTypeOf(type), std::move(address), SourceOf(source));
                })
      .Function("GateUrlOf", [](std::string host) { return Global::GateUrlOf(host); })
      .Function("ResourceUrlOf", [](std::string host) { return Global::ResourceUrlOf(host); })
      .Function("GameUrlOf", [](std::string host) { return Global::GameUrlOf(host); })
      .Function("SetGameProxy", [](std::string uri) { Global::SetGameProxy(uri); })
      .Function("IsIPAddress", [](std::string text) { return Global::IsIPAddress(text); })
      .Function("HasNextAddressSource", [](int source) { return Global::HasNextAddressSource(SourceOf(source)); })
      .Function("PeekNextAddressSource",
                [](int source, std::string domain) {
                  // Goes back as a plain integer, which scripts compare with the entries of
                  // `Global.NetworkAddressSource`.
                  return static_cast<int>(Global::PeekNextAddressSource(SourceOf(source), domain));
                })
      .Function("NeedCheckAddress", [](int type) { return Global::NeedCheckAddress(ServerTypeOf(type)); })
      .Function("GetCheckUrl", [](int type, std::string ip) { return Global::GetCheckUrl(ServerTypeOf(type), ip); });

  // Bound as a property because reading and assigning use different types: a view goes out and a
  // list comes in. The setter moves the list into the same vector, so a view that a script took
  // earlier shows the new texts.
  ClassBinder<Global>(L, "Global")
      .StaticProperty(
          "HintMessageCN_Hans", [] { return HintTableView{}; },
          [](HintTextList list) { Global::HintMessageCN_Hans = std::move(list.texts); });
  // These numbers repeat the enumerators of global.h by hand and nothing ties the two together, so
  // a change there has to be made here as well.
  engine::lua::BindEnumeration(L, "Global.ServerType", {{"Unknown", -1}, {"Gate", 0}, {"Game", 1}, {"Resource", 2}});
  engine::lua::BindEnumeration(
      L, "Global.NetworkAddressSource",
      {{"Unknown", -2}, {"None", -1}, {"DomainIP", 0}, {"Cache", 1}, {"DPlus", 2}, {"Dns", 3}, {"DomainProxy", 4}});
  // The values double as positions in the hint table, so a new code needs its text at the same
  // index there.
  engine::lua::BindEnumeration(L, "Global.HintCode",
                               {{"None", 0},
                                {"NoNetwork", 1},
                                {"Gate", 2},
                                {"ResourceServer", 3},
                                {"GameServer", 4},
                                {"RequestError", 5},
                                {"RequestAborted", 6},
                                {"RequestConnectionTimeOut", 7},
                                {"RequestTimedOut", 8},
                                {"RequestStatusCode", 9},
                                {"DownloadLaunchFile", 10},
                                {"DownloadGameFile", 11},
                                {"UpdateLaunchFile", 12},
                                {"UpdateGameFile", 13},
                                {"Retry", 14},
                                {"Upload", 15},
                                {"OutOfDiskSpace", 16},
                                {"GameInitializing", 17}});
}

}  // namespace Kestrel
