#include "shell/script/script_host_state_scope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/script/script_binder.h"

namespace Kestrel {
namespace {

TEST(ScriptHostStateScopeTest, StartsFromTheDefaultUnitsAndPutsTheListBack) {
  const std::vector<std::string> defaults{"engine", "ui", "core", "crypto", "script", "net", "socket"};
  ASSERT_EQ(ScriptBinder::Units().Names(), defaults);
  ScriptBinder::Units().Add("before", [](lua_State*) {});
  {
    ScriptHostStateScope outer;
    EXPECT_EQ(ScriptBinder::Units().Names(), defaults);
    ScriptBinder::Units().Add("platform", [](lua_State*) {});
    {
      ScriptHostStateScope inner;
      EXPECT_FALSE(ScriptBinder::Units().Contains("platform"));
    }
    EXPECT_TRUE(ScriptBinder::Units().Contains("platform"));
  }
  EXPECT_TRUE(ScriptBinder::Units().Contains("before"));
  EXPECT_FALSE(ScriptBinder::Units().Contains("platform"));
  ScriptBinder::Units() = ScriptBinder::DefaultUnits();
}

}  // namespace
}  // namespace Kestrel
