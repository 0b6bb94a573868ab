#include "shell/script/script_reentry.h"

#include <gtest/gtest.h>

#include <string>

#include "shell/script/testing/lua_manager_fixture.h"

namespace Kestrel {
namespace {

class ScriptReentryTest : public testing::LuaManagerFixture {};

// Each script re-enters the shell without end; the run must end in an error
// that the outermost pcall catches, with the state still usable afterwards.
TEST_F(ScriptReentryTest, EndlessReentryEndsInACatchableError) {
  WriteEncrypted("Self.lua", "Runs = (Runs or 0) + 1 return dofile('Self')");
  WriteEncrypted("Logic/Again.lua", "Mgr:DoFile('Logic/Again')");
  Manager().InitLuaPath();
  ASSERT_EQ(Run("function Use(mgr) Mgr = mgr end"), "");
  ASSERT_TRUE(Manager().State()->GetFunction("Use")->CallWith({std::any(Manager().Self())}));
  struct Case {
    const char* name;
    const char* script;
  };
  const Case cases[] = {
      {"an action invoking itself",
       "local a; a = Kestrel.LuaHelper.Action(function() a:Invoke() end) return pcall(function() a:Invoke() end)"},
      {"a scene-object action invoking itself",
       "local d; d = Kestrel.LuaHelper.VoidDelegate(function(o) d:Invoke(o) end) return pcall(d.Invoke, d)"},
      {"OnCallLuaFunc handed its caller",
       "local function f() Kestrel.LuaHelper.OnCallLuaFunc('x', f) end return pcall(f)"},
      {"OnJsonCallFunc handed its caller",
       "local function f() Kestrel.LuaHelper.OnJsonCallFunc('x', f) end return pcall(f)"},
      {"Util.CallMethod calling itself",
       "M = {} function M.f() return Kestrel.Util.CallMethod('M', 'f') end return pcall(M.f)"},
      {"LuaManager:CallFunction calling itself",
       "function Again() return Mgr:CallFunction('Again') end return pcall(Again)"},
      {"a script that runs itself with dofile", "return pcall(dofile, 'Self')"},
      {"a script that runs itself with LuaManager:DoFile", "return pcall(Mgr.DoFile, Mgr, 'Logic/Again')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(std::string("local ok, message = (function() ") + c.script + " end)()\n" +
                  "assert(not ok, 'no error')\n"
                  "assert(tostring(message):find('too many nested calls between scripts and the shell', 1, true),"
                  " message)"),
              "");
    EXPECT_EQ(ScriptReentry::Depth(Manager().State()->L()), 0);
    EXPECT_EQ(Run("local a = Kestrel.LuaHelper.Action(function() Fine = true end) a:Invoke() assert(Fine)"), "");
  }
}

// A level is bounded, not banned: nesting below the limit runs every level.
TEST_F(ScriptReentryTest, NestingBelowTheLimitRunsEveryLevel) {
  Manager();
  EXPECT_EQ(Run(R"(
    local levels = 0
    local function f(n)
      levels = levels + 1
      if n > 1 then Kestrel.LuaHelper.OnJsonCallFunc('x', function() f(n - 1) end) end
    end
    f(100)
    assert(levels == 100, levels)
  )"),
            "");
}

// Errors of the function reach the script that invoked the callback, and
// the shell's own calls of the same callback still only log them.
TEST_F(ScriptReentryTest, AnInvokedCallbacksErrorReachesTheInvokingScript) {
  Manager();
  EXPECT_EQ(Run(R"(
    local a = Kestrel.LuaHelper.Action(function() error('action broke') end)
    local ok, message = pcall(a.Invoke, a)
    assert(not ok and message:find('action broke'), message)
    ok, message = pcall(Kestrel.LuaHelper.OnJsonCallFunc, 'x', function() error('json broke') end)
    assert(not ok and message:find('json broke'), message)
    ok, message = pcall(Kestrel.LuaHelper.OnCallLuaFunc, 'x', function() error('bytes broke') end)
    assert(not ok and message:find('bytes broke'), message)
  )"),
            "");
}

}  // namespace
}  // namespace Kestrel
