#include "shell/platform/platform_bindings.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/lua/script_state.h"
#include "shell/core/configuration.h"

namespace Kestrel {
namespace {

TEST(PlatformBindingsTest, ThirdpartysKeysAreTheConfigurationsAndReadOnly) {
  engine::lua::ScriptState scripts;
  BindPlatformClasses(scripts.L());
  const Configuration& configuration = Configuration::Active();
  auto run = [&](const std::string& code) {
    auto ran = scripts.DoString(code, "=test");
    return ran ? std::string() : ran.error().message;
  };
  EXPECT_EQ(run("assert(#Thirdparty.EntryL == 32 and #Thirdparty.EntryP == 16 and #Thirdparty.EntryG == 8)"), "");
  EXPECT_EQ(run("assert(Thirdparty.EntryL == '" + configuration.entryL + "' and Thirdparty.EntryP == '" +
                configuration.entryP + "' and Thirdparty.EntryG == '" + configuration.entryG + "')"),
            "");
  EXPECT_EQ(run("Thirdparty.EntryL = 'x'"), "test:1: property 'EntryL' of Thirdparty is read-only");
  EXPECT_EQ(run("local t = Thirdparty.new() assert(t ~= Thirdparty.new() and t.EntryG == Thirdparty.EntryG)"), "");
}

}  // namespace
}  // namespace Kestrel
