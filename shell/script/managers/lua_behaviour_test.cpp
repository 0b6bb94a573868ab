/*
 * Exercises the Lua component through real pointer input, engine messages and script calls. The
 * fixture sets up a panel with one button and a few script functions that record their calls in
 * globals, and the tests read those globals back to see which handlers ran and with what
 * arguments. The component is attached by each test and not by the set-up, because attaching
 * already sends "Awake" and a test may need its script table in place first. Throttling is driven
 * by stepping game time by hand.
 */
#include "shell/script/managers/lua_behaviour.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/lua/object_handles.h"
#include "engine/runtime/scene_object.h"
#include "engine/ui/click_message.h"
#include "engine/ui/pointer_listener.h"
#include "shell/script/managers/testing/script_managers_fixture.h"

namespace Kestrel {
namespace {

// A panel "ShopPanel" with a child "Buy", bound to the script table
// ShopPanel, and the script side of its handlers.
class LuaBehaviourTest : public testing::ScriptManagersFixture {
 protected:
  // Creates the script helpers first, then the objects. `Run` returns the error text, so an empty
  // string means the script succeeded.
  void SetUp() override {
    ScriptManagersFixture::SetUp();
    ASSERT_EQ(Run(R"(
      Events = {}
      function Note(text) Events[#Events + 1] = text end
      Clicks = 0
      function Count(go) Clicks = Clicks + 1 end
      function Pressed(go, pressed, long) Note(go.name .. ',' .. tostring(pressed) .. ',' .. tostring(long)) end
      -- Handler functions only this table holds weakly once handed over.
      Held = setmetatable({}, {__mode = 'k'})
      function Fresh() local f = function() end Held[f] = true return f end
    )"),
              "");
    panel = runtime.CreateObject("ShopPanel");
    buy = runtime.CreateObject("Buy", panel.Get());
    lua_State* L = Manager().State()->L();
    engine::lua::Push(L, panel);
    // The object goes under "Shop", not its own name, because the global ShopPanel is where the
    // component looks for the event table.
    lua_setglobal(L, "Shop");
    engine::lua::Push(L, buy);
    lua_setglobal(L, "Buy");
  }

  // The component's "Awake" has already run when this returns. Calling it again adds a second
  // component and moves `behaviour` to the new one.
  LuaBehaviour& Attach() {
    behaviour = panel->AddComponent<LuaBehaviour>().Get();
    return *behaviour;
  }
  // A missing name is reported as a test failure, and an empty function is returned so that the
  // caller can go on.
  engine::lua::ScriptFunction Function(const std::string& name) {
    auto function = Manager().GetLuaFunction(name);
    EXPECT_TRUE(function.has_value()) << name;
    return function.value_or(engine::lua::ScriptFunction{});
  }
  int Clicks() {
    lua_State* L = Manager().State()->L();
    lua_getglobal(L, "Clicks");
    const int clicks = static_cast<int>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return clicks;
  }
  // Joins the recorded notes with ";" through Lua's own table.concat.
  std::string Events() {
    lua_State* L = Manager().State()->L();
    lua_getglobal(L, "table");
    lua_getfield(L, -1, "concat");
    lua_getglobal(L, "Events");
    lua_pushstring(L, ";");
    // Takes the function and its two arguments off the stack and leaves one result, above the
    // `table` pushed first; hence the two values popped at the end.
    lua_call(L, 2, 1);
    // Copied into a std::string before the pop, since Lua may free the text once it is off the
    // stack.
    std::string events = lua_tostring(L, -1);
    lua_pop(L, 2);
    return events;
  }
  bool Click() { return input->Click("ShopPanel/Buy"); }

  engine::ObjectRef panel;
  engine::ObjectRef buy;
  LuaBehaviour* behaviour = nullptr;
};

TEST_F(LuaBehaviourTest, EventsGoToTheTableNamedAfterTheObjectAtEachEvent) {
  ASSERT_EQ(Run(R"(
    ShopPanel = {
      Awake = function(go) Note('Awake ' .. go.name) end,
      OnClick = function(go) Note('OnClick ' .. (go and go.name or 'self')) end,
    }
    OtherPanel = {Start = function() Note('Other.Start') end}
  )"),
            "");
  auto& component = Attach();
  EXPECT_EQ(Events(), "Awake ShopPanel");
  // ShopPanel has no Start; renaming before the first frame rebinds.
  panel->SetName("OtherPanel");
  // The first frame is what triggers "Start", and by then the object is called OtherPanel, so that
  // table's function runs.
  driver.Step(1.0 / 60);
  EXPECT_EQ(Events(), "Awake ShopPanel;Other.Start");
  panel->SetName("ShopPanel");
  component.OnClick();
  component.OnClickEvent(buy);
  // The table's OnClick writes "self" when it gets no argument, which tells the component's own
  // click from one carrying an object.
  EXPECT_EQ(Events(), "Awake ShopPanel;Other.Start;OnClick self;OnClick Buy");
  EXPECT_EQ(log.Count(engine::LogType::Error), 0u);
}

TEST_F(LuaBehaviourTest, ClicksReachTheTableByName) {
  ASSERT_EQ(Run(R"(
    ShopPanel = {
      Awake = function() end,
      OnClick = function(go) Note('OnClick ' .. (go and go.name or 'self')) end,
    }
  )"),
            "");
  Attach();
  // The toolkit's click on the component's own object.
  ASSERT_TRUE(input->Click("ShopPanel"));
  EXPECT_EQ(Events(), "OnClick self");
  // A button set up to send its clicks to the panel's OnClickEvent.
  auto message = buy->AddComponent<engine::ClickMessage>();
  // The message names its target by path and the handler by text, so this covers the registered
  // "OnClickEvent" name and not just the C++ method.
  message->targetPath = "ShopPanel";
  message->method = "OnClickEvent";
  ASSERT_TRUE(Click());
  EXPECT_EQ(Events(), "OnClick self;OnClick Buy");
  // And by name from a script.
  EXPECT_EQ(Run("assert(Shop:SendMessage('OnClickEvent', Buy)) assert(not Shop:SendMessage('OnNothing', Buy))"), "");
  EXPECT_EQ(Events(), "OnClick self;OnClick Buy;OnClick Buy");
  // Prints each unexpected log entry, which says more on failure than a bare count would.
  for (const auto& entry : log.Entries()) ADD_FAILURE() << "nothing is logged, but: " << entry.message;
}

TEST_F(LuaBehaviourTest, ClicksAreThrottledByGameTime) {
  auto& component = Attach();
  component.AddClick(buy, Function("Count"));
  // One row is one click: step the time, click, then compare the total number of accepted clicks
  // so far.
  struct Step {
    double seconds;  // game time stepped before the click, one frame
    double timeScale;
    int clicksAfter;
  };
  // Rows build on each other. After the first click the lock runs 0, 0.1, 0.14, 0.16 and only the
  // last reaches 0.15; an ignored click does not reset it. The exact 0.15 row uses a single frame,
  // so no rounding from adding several deltas gets in the way.
  const std::vector<Step> steps = {
      {0, 1, 1},     // the first click is accepted at once
      {0.1, 1, 1},   // 0.1 s after it: ignored
      {0.04, 1, 1},  // 0.14 s: still ignored
      {0.02, 1, 2},  // 0.16 s: accepted, the lock starts again
      {0.15, 1, 3},  // exactly 0.15 s later: accepted
      {0.1, 0, 3},   // time stands still: nothing advances
      {5, 0, 3},     //   however long the frames are
      {0.2, 1, 4},   // time runs again
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    runtime.Clock().SetTimeScale(steps[i].timeScale);
    // The first row steps no frame, which shows that the first click needs no update to fill its
    // lock.
    if (steps[i].seconds > 0) driver.Step(steps[i].seconds);
    ASSERT_TRUE(Click());
    EXPECT_EQ(Clicks(), steps[i].clicksAfter);
  }
}

TEST_F(LuaBehaviourTest, ARemovedClickHandlerCallsNothingUntilAddedAgain) {
  auto& component = Attach();
  component.AddClick(buy, Function("Count"));
  ASSERT_TRUE(Click());
  component.RemoveClick(buy);
  // A full second is well past the 0.15 s lock, so throttling cannot be why the next click is
  // ignored.
  driver.Step(1);
  ASSERT_TRUE(Click());
  EXPECT_EQ(Clicks(), 1);
  component.AddClick(buy, Function("Count"));
  // Accepted with no time stepped in between, because adding the handler again starts it with a
  // full lock.
  ASSERT_TRUE(Click());
  EXPECT_EQ(Clicks(), 2);
}

TEST_F(LuaBehaviourTest, ASecondHandlerForOneObjectFailsAndKeepsTheFirst) {
  auto& component = Attach();
  component.AddClick(buy, Function("Count"));
  component.AddPress(buy, Function("Pressed"));
  // The refused handler is a different function, so the checks below would notice if it had
  // replaced the first.
  EXPECT_THROW(component.AddClick(buy, Function("Note")), std::invalid_argument);
  EXPECT_THROW(component.AddPress(buy, Function("Note")), std::invalid_argument);
  ASSERT_TRUE(Click());
  EXPECT_EQ(Clicks(), 1);
  // One simulated click also produces a press and a release, which the surviving press handler
  // records in that order.
  EXPECT_EQ(Events(), "Buy,true,false;Buy,false,false");
  // From a script the failure is the call's error.
  EXPECT_EQ(Run(R"(
    local behaviour = Kestrel.LuaBehaviour.Get(Shop)
    local ok, message = pcall(behaviour.AddClick, behaviour, Buy, Count)
    assert(not ok and message:find("'Buy' already has a click handler"), message)
  )"),
            "");
}

TEST_F(LuaBehaviourTest, PressReleaseAndLongPressTellTheirKindApart) {
  auto& component = Attach();
  component.AddPress(buy, Function("Pressed"));
  auto listener = engine::PointerListener::Get(*buy);
  // Calls the listener's callbacks directly, so the long press needs no simulated holding time.
  listener->onPress(*buy, true);
  listener->onPress(*buy, false);
  listener->onLongPress(*buy);
  EXPECT_EQ(Events(), "Buy,true,false;Buy,false,false;Buy,true,true");
  component.RemovePress(buy);
  // The callbacks are still set on the listener after the removal; calling them must find no
  // handler and add no event.
  listener->onPress(*buy, true);
  listener->onLongPress(*buy);
  EXPECT_EQ(Events(), "Buy,true,false;Buy,false,false;Buy,true,true");
}

// Checks through Lua's garbage collector: a fresh function is known only to the component and to
// the weak table Held, so it disappears from Held once the component lets go of it.
TEST_F(LuaBehaviourTest, DroppingAHandlerReleasesItsScriptFunction) {
  struct Case {
    std::string title;
    // Chooses whether the function is added as a press or a click handler, matching what `drop`
    // removes.
    bool press;
    std::function<void(LuaBehaviour&)> drop;
  };
  const std::vector<Case> cases = {
      {"RemoveClick", false, [&](LuaBehaviour& b) { b.RemoveClick(buy); }},
      {"ClearClick", false, [](LuaBehaviour& b) { b.ClearClick(); }},
      {"RemovePress", true, [&](LuaBehaviour& b) { b.RemovePress(buy); }},
      {"ClearPress", true, [](LuaBehaviour& b) { b.ClearPress(); }},
      {"destroying the component", false, [&](LuaBehaviour&) { runtime.DestroyNow(panel); }},
  };
  // A full collection first clears the unreferenced keys from Held, so the count that follows
  // covers only functions still referenced somewhere.
  const std::string held =
      "collectgarbage() collectgarbage() local n = 0 for _ in pairs(Held) do n = n + 1 end "
      "HeldCount = n";
  const auto heldCount = [&] {
    EXPECT_EQ(Run(held), "");
    lua_State* L = Manager().State()->L();
    lua_getglobal(L, "HeldCount");
    const int count = static_cast<int>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return count;
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.title);
    // The handle is empty after a case that destroyed the panel, so the objects are made anew for
    // any case that follows it.
    if (!panel) {
      panel = runtime.CreateObject("ShopPanel");
      buy = runtime.CreateObject("Buy", panel.Get());
    }
    // Handlers are kept per component, so attaching a new one for each case lets the same button
    // take a handler again without the duplicate error.
    auto& component = Attach();
    {
      lua_State* L = Manager().State()->L();
      lua_getglobal(L, "Fresh");
      lua_call(L, 0, 1);
      // Takes its own reference and leaves the stack as it was, so the stack slot must be popped
      // too; either one would keep the function alive. The enclosing block ends this local
      // reference before the count.
      engine::lua::ScriptFunction function(engine::lua::ScriptRef(L, -1));
      lua_pop(L, 1);
      if (item.press) {
        component.AddPress(buy, function);
      } else {
        component.AddClick(buy, function);
      }
    }
    // Only the component holds the handler now.
    EXPECT_EQ(heldCount(), 1);
    item.drop(component);
    EXPECT_EQ(heldCount(), 0);
  }
}

TEST_F(LuaBehaviourTest, LoadAssetNeedsTheBundleGivenByOnInit) {
  sources.WritePanel("shop", "ShopItem");
  sources.WriteSheet("shop", "common");
  PackBundle("shop", "shop");
  auto& component = Attach();
  // Without a bundle there is nothing to load from, so the same name that works after OnInit gives
  // an empty result here.
  EXPECT_FALSE(component.LoadAsset("ShopItem"));
  component.OnInit(resources->LoadBundle("shop"), false, std::string("note"));
  EXPECT_TRUE(component.LoadAsset("ShopItem"));
  // This name is in the bundle but is a sprite sheet, so loading it as a template gives nothing.
  EXPECT_FALSE(component.LoadAsset("common"));
  EXPECT_EQ(component.data, "note");
  // A bundle the component does not own stays loaded when it goes.
  runtime.DestroyNow(panel);
  EXPECT_TRUE(resources->LoadBundle("shop")->IsLoaded());
}

TEST_F(LuaBehaviourTest, ANilObjectFunctionOrBundleDoesNothing) {
  sources.WritePanel("login", "LoginPanel");
  sources.WriteSheet("login", "common");  // the panel's atlas: a bundle without it does not pack
  PackBundle("login", "login");
  auto& component = Attach();
  ASSERT_EQ(Run(R"(
    Behaviour = Kestrel.LuaBehaviour.Get(Shop)
    Resources = Kestrel.LuaHelper.GetResManager()
    Resources:LoadBundle('login')
  )"),
            "");
  // Taken with one bundle open, so a nil call that wrongly unloaded it would change the list.
  const auto opened = resources->LoadedBundles();
  const char* calls[] = {
      "Behaviour:AddClick(nil, Count)",   "Behaviour:AddClick(Buy, nil)",    "Behaviour:AddPress(nil, Pressed)",
      "Behaviour:AddPress(Buy, nil)",     "Behaviour:RemoveClick(nil)",      "Behaviour:RemovePress(nil)",
      "Behaviour:OnInit(nil, true, 'x')", "Behaviour:OnInit(nil, nil, nil)", "Resources:UnloadBundle(nil)",
  };
  for (const char* call : calls) {
    // An empty result means that the script call raised no error, so nil is accepted quietly and
    // not reported to the script.
    EXPECT_EQ(Run(call), "") << call;
    EXPECT_FALSE(component.HasClick(*buy) || component.HasPress(*buy)) << call;
    EXPECT_EQ(component.bundle, nullptr) << call;
    EXPECT_EQ(resources->LoadedBundles(), opened) << call;
  }
  ASSERT_TRUE(Click());
  // Still zero because no call above registered Count; the click itself went through.
  EXPECT_EQ(Clicks(), 0);
  EXPECT_EQ(log.Count(engine::LogType::Error), 0u);
}

TEST_F(LuaBehaviourTest, DestroyingLogsTheObjectWhenTheLogIsOn) {
  // Must be on before the destruction, since the message is written while the component is being
  // destroyed.
  AppConst::EnableLog = true;
  Attach();
  runtime.DestroyNow(panel);
  EXPECT_TRUE(log.Contains(engine::LogType::Info, "~ShopPanel was destroy!"));
}

}  // namespace
}  // namespace Kestrel
