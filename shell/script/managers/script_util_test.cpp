#include "shell/script/managers/script_util.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/device/application.h"
#include "engine/lua/object_handles.h"
#include "engine/runtime/scene_object.h"
#include "engine/ui/pointer_input.h"
#include "shell/script/managers/lua_behaviour.h"
#include "shell/script/managers/testing/script_managers_fixture.h"

namespace Kestrel {
namespace {

class ScriptUtilTest : public testing::ScriptManagersFixture {};

TEST_F(ScriptUtilTest, EveryMemberOfTheScriptManagersIsPublished) {
  EXPECT_EQ(Run(R"(
    local published = {
      ['Kestrel.Util'] = {'Int', 'Float', 'Long', 'Random', 'Uid', 'GetTime', 'Child', 'Peer', 'md5', 'md5file',
                          'sizefile', 'ClearChild', 'ClearMemory', 'AppContentPath', 'AddClick', 'Log', 'LogWarning',
                          'LogError', 'AddComponent', 'LoadTemplate', 'CallMethod', 'GetMethod', 'CheckEnvironment'},
      ['Kestrel.LuaBehaviour'] = {'OnInit', 'LoadAsset', 'AddClick', 'AddPress', 'RemoveClick', 'RemovePress',
                                  'ClearClick', 'ClearPress'},
      ['Kestrel.PanelManager'] = {'CreatePanel', 'CreatePanelAsync'},
      ['Kestrel.ResourceManager'] = {'initialize', 'LoadBundle', 'LoadAsset', 'LoadAssetAsync', 'LoadSprite',
                                     'LoadSound', 'UnloadBundle', 'LoadSpriteFromResource', 'PreloadBundle'},
      ['Kestrel.SoundManager'] = {'LoadAudioClip', 'CanPlayBackSound', 'PlayBacksound', 'CanPlaySoundEffect', 'Play'},
    }
    for class, members in pairs(published) do
      local table = Kestrel.LuaHelper.GetType(class)
      assert(table, class)
      for _, member in ipairs(members) do
        assert(type(rawget(table, member)) == 'function', class .. '.' .. member)
      end
    end
    assert(type(Kestrel.Util.DataPath) == 'string')
    assert(type(Kestrel.Util.NetAvailable) == 'boolean' and type(Kestrel.Util.IsWifi) == 'boolean')
    assert(Kestrel.LuaHelper.GetResManager() ~= nil and Kestrel.LuaHelper.GetPanelManager() ~= nil)
  )"),
            "");
}

TEST_F(ScriptUtilTest, ConversionsRoundHalvesToEvenAndParseText) {
  // Each line: the script expression and what it must give.
  EXPECT_EQ(Run(R"(
    local U = Kestrel.Util
    local cases = {
      {U.Int(2.5), 2}, {U.Int(3.5), 4}, {U.Int(-2.5), -2}, {U.Int(2.6), 3}, {U.Int('42'), 42},
      {U.Int(' -7 '), -7}, {U.Int(true), 1}, {U.Int(false), 0}, {U.Int(nil), 0},
      {U.Long(2^40 + 0.5), 2^40}, {U.Long('-9000000000'), -9000000000},
      {U.Float(1.125), 1.12}, {U.Float(1.135), 1.13}, {U.Float(0.125), 0.12}, {U.Float('2.5'), 2.5}, {U.Float(true), 1},
    }
    for i, case in ipairs(cases) do
      assert(case[1] == case[2], 'case ' .. i .. ': ' .. tostring(case[1]) .. ' ~= ' .. tostring(case[2]))
    end
    local failures = {
      {U.Int, 'abc', "Util.Int: 'abc' is not a whole number"},
      {U.Int, '2.5', "Util.Int: '2.5' is not a whole number"},
      {U.Int, 3e10, 'Util.Int: 3e+10 is outside the range of a 32-bit integer'},
      {U.Long, '99999999999999999999', 'outside the range of a 64-bit integer'},
      {U.Float, 'x1', "Util.Float: 'x1' is not a number"},
    }
    for i, case in ipairs(failures) do
      local ok, message = pcall(case[1], case[2])
      assert(not ok and message:find(case[3], 1, true), 'failure ' .. i .. ': ' .. tostring(message))
    end
  )"),
            "");
}

TEST_F(ScriptUtilTest, RandomIntegersExcludeTheTopAndFloatsMayReachIt) {
  EXPECT_EQ(Run(R"(
    local seen = {}
    for _ = 1, 200 do
      assert(Kestrel.Util.Random(1, 2) == 1)
      local r = Kestrel.Util.Random(3, 6)
      assert(r >= 3 and r < 6 and r == math.floor(r))
      seen[r] = true
      local f = Kestrel.Util.Random(0.5, 0.75)
      assert(f >= 0.5 and f <= 0.75)
    end
    assert(seen[3] and seen[4] and seen[5])
  )"),
            "");
  // The closed range: with no room between the bounds the top is the answer.
  EXPECT_EQ(ScriptUtil::Random(2.0f, 2.0f), 2.0f);
  EXPECT_EQ(ScriptUtil::Random(5, 5), 5);
}

TEST_F(ScriptUtilTest, TextAndHashHelpers) {
  const std::string file = (root / "data.bin").string();
  std::ofstream(file, std::ios::binary) << "abc";
  EXPECT_EQ(ScriptUtil::Uid("user_12_345"), "345");
  EXPECT_EQ(ScriptUtil::Uid("345"), "345");
  EXPECT_EQ(ScriptUtil::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(ScriptUtil::md5file(file), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(ScriptUtil::sizefile(file), 3);
  EXPECT_EQ(Run(R"(
    -- The messages begin as the helpers give them, without the member's
    -- name in front.
    local ok, message = pcall(Kestrel.Util.md5file, 'no/such/file')
    assert(not ok and message:find('^md5file%(%) fail, error:'), message)
    ok, message = pcall(Kestrel.Util.sizefile, 'no/such/file')
    assert(not ok and message:find('^sizefile%(%) fail, error:'), message)
    local now = Kestrel.Util.GetTime()
    assert(now > 1.6e12 and now == math.floor(now))
  )"),
            "");
}

TEST_F(ScriptUtilTest, ChildPeerAndClearChildWalkTheTree) {
  const auto parent = runtime.CreateObject("Parent");
  const auto a = runtime.CreateObject("A", parent.Get());
  const auto b = runtime.CreateObject("B", parent.Get());
  runtime.CreateObject("Leaf", b.Get());
  EXPECT_EQ(ScriptUtil::Child(parent, "B/Leaf"), b->FindChild("Leaf"));
  EXPECT_FALSE(ScriptUtil::Child(parent, "B/None"));
  EXPECT_EQ(ScriptUtil::Peer(a, "B/Leaf"), b->FindChild("Leaf"));
  EXPECT_THROW(ScriptUtil::Peer(parent, "A"), std::runtime_error);
  lua_State* L = Manager().State()->L();
  engine::lua::Push(L, parent);
  lua_setglobal(L, "Parent");
  EXPECT_EQ(Run("Kestrel.Util.Peer(Parent, 'A')"), "test:1: Util.Peer: 'Parent' has no parent");
  runtime.CreateObject("C", parent.Get());
  ScriptUtil::ClearChild(parent);
  EXPECT_EQ(parent->ChildCount(), 3u);
  driver.Step(1.0 / 60);
  EXPECT_EQ(parent->ChildCount(), 0u);
  ScriptUtil::ClearChild({});
}

TEST_F(ScriptUtilTest, TwoAddClickCallsOnOneObjectBothRun) {
  const auto button = runtime.CreateObject("Button");
  lua_State* L = Manager().State()->L();
  engine::lua::Push(L, button);
  lua_setglobal(L, "Button");
  ASSERT_EQ(Run(R"(
    Calls = {}
    Kestrel.Util.AddClick(Button, function(...) Calls[#Calls + 1] = 'first' .. select('#', ...) end)
    Kestrel.Util.AddClick(Button, function() Calls[#Calls + 1] = 'second' end)
  )"),
            "");
  ASSERT_TRUE(input->Click("Button"));
  EXPECT_EQ(Run("assert(table.concat(Calls, ',') == 'first0,second', table.concat(Calls, ','))"), "");
}

TEST_F(ScriptUtilTest, AddComponentLooksTheClassUpInItsCodeUnit) {
  const auto object = runtime.CreateObject("ShopPanel");
  EXPECT_NE(dynamic_cast<LuaBehaviour*>(ScriptUtil::AddComponent(object, "Kestrel", "LuaBehaviour")), nullptr);
  struct Case {
    std::string assembly;
    std::string classname;
    std::string error;
  };
  for (const Case& item : std::vector<Case>{
           {"Nowhere", "LuaBehaviour", "Util.AddComponent: no code unit named 'Nowhere'"},
           {"Kestrel", "Nothing", "Util.AddComponent: no class 'Kestrel.Nothing' in code unit 'Kestrel'"}}) {
    try {
      ScriptUtil::AddComponent(object, item.assembly, item.classname);
      ADD_FAILURE() << item.classname;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), item.error);
    }
  }
}

TEST_F(ScriptUtilTest, NetworkRoutesAsTheDeviceReportsThem) {
  struct Case {
    engine::NetworkReachability reachability;
    bool available;
    bool wifi;
  };
  for (const Case& item : std::vector<Case>{{engine::NetworkReachability::None, false, false},
                                            {engine::NetworkReachability::Carrier, true, false},
                                            {engine::NetworkReachability::LocalArea, true, true}}) {
    engine::Application::SetReachability(item.reachability);
    EXPECT_EQ(ScriptUtil::NetAvailable(), item.available);
    EXPECT_EQ(ScriptUtil::IsWifi(), item.wifi);
    EXPECT_EQ(Run(std::string("assert(Kestrel.Util.IsWifi == ") + (item.wifi ? "true" : "false") + ")"), "");
  }
}

TEST_F(ScriptUtilTest, LoadTemplateReadsThePackedResources) {
  WriteZip(root / "base.apk",
           {{"assets/Resources/ui/Tip.scene.json", R"({"name": "Tip", "children": [{"name": "Text"}]})"}});
  const auto made = ScriptUtil::LoadTemplate("ui/Tip");
  ASSERT_TRUE(made);
  const auto tip = made->Instantiate(runtime);
  ASSERT_TRUE(tip);
  EXPECT_TRUE(tip->FindChild("Text"));
  EXPECT_FALSE(ScriptUtil::LoadTemplate("ui/None"));
}

}  // namespace
}  // namespace Kestrel
