#include "engine/lua/script_state.h"

#include <gtest/gtest.h>

#include <any>
#include <string>

#include "engine/lua/byte_array.h"
#include "engine/lua/script_function.h"
#include "engine/lua/stack_guard.h"

namespace engine::lua {
namespace {

TEST(ScriptStateTest, ErrorCarriesMessageAndTraceback) {
  ScriptState state;
  auto result = state.DoString("local function inner() error('boom') end\ninner()", "=fixture");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "fixture:1: boom");
  EXPECT_NE(result.error().traceback.find("stack traceback:"), std::string::npos);
  EXPECT_NE(result.error().traceback.find("inner"), std::string::npos);
  EXPECT_EQ(lua_gettop(state.L()), 0);
}

TEST(ScriptStateTest, SyntaxErrorIsAValueNotAnException) {
  ScriptState state;
  auto result = state.DoString("this is not lua", "=broken");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("broken:1:"), std::string::npos);
  EXPECT_EQ(lua_gettop(state.L()), 0);
}

TEST(ScriptStateTest, NonStringErrorObjectsAreDescribed) {
  ScriptState state;
  auto tableError = state.DoString("error({code = 1})");
  ASSERT_FALSE(tableError);
  EXPECT_EQ(tableError.error().message, "(error object is a table value)");
  auto printable = state.DoString("error(setmetatable({}, {__tostring = function() return 'custom' end}))");
  ASSERT_FALSE(printable);
  EXPECT_EQ(printable.error().message, "custom");
}

TEST(ScriptStateTest, FunctionCallReturnsEveryResult) {
  ScriptState state;
  ASSERT_TRUE(state.DoString("Game = {} function Game.Sum(a, b) return a + b, 'done', nil, true end"));
  auto function = state.GetFunction("Game.Sum");
  ASSERT_TRUE(function);
  auto results = function->Call(2, 3.5);
  ASSERT_TRUE(results) << results.error().Describe();
  ASSERT_EQ(results->size(), 4u);
  EXPECT_DOUBLE_EQ(std::any_cast<double>((*results)[0]), 5.5);
  EXPECT_EQ(std::any_cast<std::string>((*results)[1]), "done");
  EXPECT_FALSE((*results)[2].has_value());
  EXPECT_TRUE(std::any_cast<bool>((*results)[3]));
  EXPECT_EQ(lua_gettop(state.L()), 0);
}

TEST(ScriptStateTest, DottedLookupFindsGlobalsAndNestedFields) {
  ScriptState state;
  std::vector<std::string> misses;
  state.SetMissListener([&](std::string_view name) { misses.emplace_back(name); });
  ASSERT_TRUE(state.DoString("function Main() end  A = {B = {C = function() end}}  Plain = 3"));
  struct Case {
    const char* name;
    bool found;
  };
  for (const Case& c : {Case{"Main", true}, Case{"A.B.C", true}, Case{"A.B", false}, Case{"Plain", false},
                        Case{"Plain.x", false}, Case{"Missing.Update", false}, Case{"A.B.C.D", false}}) {
    EXPECT_EQ(state.GetFunction(c.name).has_value(), c.found) << c.name;
  }
  EXPECT_EQ(misses.size(), 5u);
  EXPECT_EQ(lua_gettop(state.L()), 0);
}

TEST(ScriptStateTest, CachedLookupSeesAReplacedFunction) {
  ScriptState state;
  ASSERT_TRUE(state.DoString("Game = {} function Game.Update() return 1 end"));
  auto first = state.GetFunction("Game.Update");
  ASSERT_TRUE(first);
  EXPECT_TRUE(*first == *state.GetFunction("Game.Update"));  // same cached slot
  ASSERT_TRUE(state.DoString("function Game.Update() return 2 end"));
  auto second = state.GetFunction("Game.Update");
  ASSERT_TRUE(second);
  auto results = second->Call();
  ASSERT_TRUE(results);
  EXPECT_DOUBLE_EQ(std::any_cast<double>(results->at(0)), 2);
}

TEST(ScriptStateTest, ReferenceReadsAsGoneOnceItsStateClosed) {
  ScriptFunction kept;
  {
    ScriptState state;
    ASSERT_TRUE(state.DoString("function F() return 1 end"));
    kept = *state.GetFunction("F");
    EXPECT_TRUE(kept.IsAlive());
  }
  EXPECT_FALSE(kept.IsAlive());
  auto results = kept.Call();
  ASSERT_FALSE(results);
  EXPECT_NE(results.error().message.find("closed"), std::string::npos);
}

TEST(ScriptStateTest, StringsCrossByteForByte) {
  ScriptState state;
  ASSERT_TRUE(state.DoString("function Echo(s) return s, #s end"));
  const std::string bytes("a\0b\xff\xfe", 5);
  auto results = state.GetFunction("Echo")->Call(bytes);
  ASSERT_TRUE(results);
  EXPECT_EQ(std::any_cast<std::string>(results->at(0)), bytes);
  EXPECT_DOUBLE_EQ(std::any_cast<double>(results->at(1)), 5);
}

TEST(ScriptStateTest, ByteBlocksReachScriptsAsByteArrays) {
  ScriptState state;
  ASSERT_TRUE(state.DoString(R"(
    function Inspect(a)
      return #a, a[1], a[3], a[4], a:ToString(), tostring(a)
    end)"));
  const ByteBlock block{0x00, 0x41, 0xff};
  auto results = state.GetFunction("Inspect")->Call(block);
  ASSERT_TRUE(results) << results.error().Describe();
  EXPECT_DOUBLE_EQ(std::any_cast<double>(results->at(0)), 3);
  EXPECT_DOUBLE_EQ(std::any_cast<double>(results->at(1)), 0);
  EXPECT_DOUBLE_EQ(std::any_cast<double>(results->at(2)), 255);
  EXPECT_FALSE(results->at(3).has_value());
  EXPECT_EQ(std::any_cast<std::string>(results->at(4)), std::string("\0A\xff", 3));
  EXPECT_EQ(std::any_cast<std::string>(results->at(5)), "ByteArray(3)");
}

TEST(ScriptStateTest, ByteArraysComeBackAsByteBlocks) {
  ScriptState state;
  ASSERT_TRUE(state.DoString("function Same(a) return a end"));
  const ByteBlock block{1, 2, 3};
  auto results = state.GetFunction("Same")->CallWith({std::any(block)});
  ASSERT_TRUE(results);
  EXPECT_EQ(std::any_cast<ByteBlock>(results->at(0)), block);
}

TEST(ScriptStateTest, NestedCallsFromInsideACoroutine) {
  ScriptState state;
  ASSERT_TRUE(state.DoString("function Twice(x) return x * 2 end"));
  lua_State* L = state.L();
  // A C function called from a coroutine calls back into the script.
  lua_pushcfunction(L, [](lua_State* co) -> int {
    double doubled = 0;
    {
      auto twice = ScriptState::From(co)->GetFunction("Twice");
      auto results = twice->Call(lua_tonumber(co, 1));
      if (results) doubled = std::any_cast<double>(results->at(0));
    }
    lua_pushnumber(co, doubled);
    return 1;
  });
  lua_setglobal(L, "Native");
  ASSERT_TRUE(state.DoString(R"(
    local co = coroutine.create(function(v) local r = Native(v); coroutine.yield(r); return Native(r) end)
    local _, a = coroutine.resume(co, 3)
    local _, b = coroutine.resume(co)
    assert(a == 6 and b == 12, tostring(a) .. ' ' .. tostring(b)))"));
}

TEST(StackGuardTest, BalancedScopePasses) {
  ScriptState state;
  StackGuard guard(state.L(), 1);
  lua_pushnil(state.L());
}

TEST(StackGuardDeathTest, UnbalancedScopeAborts) {
#ifdef NDEBUG
  GTEST_SKIP() << "the guard checks only in builds with assertions";
#else
  EXPECT_DEATH(
      {
        ScriptState state;
        StackGuard guard(state.L());
        lua_pushnil(state.L());
      },
      "unbalanced Lua stack");
#endif
}

}  // namespace
}  // namespace engine::lua
