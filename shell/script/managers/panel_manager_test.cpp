#include "shell/script/managers/panel_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/lua/object_handles.h"
#include "engine/runtime/layers.h"
#include "engine/runtime/scene_object.h"
#include "engine/ui/design_root.h"
#include "shell/core/util.h"
#include "shell/script/managers/lua_behaviour.h"
#include "shell/script/managers/testing/script_managers_fixture.h"

namespace Kestrel {
namespace {

// Makes a request from inside a frame's update, as a script does.
class Requester : public engine::Component {
 public:
  explicit Requester(std::function<void()> request) : request_(std::move(request)) {}
  void OnUpdate() override {
    if (request_) std::exchange(request_, nullptr)();
  }

 private:
  std::function<void()> request_;
};

class PanelManagerTest : public testing::ScriptManagersFixture {
 protected:
  void SetUp() override {
    ScriptManagersFixture::SetUp();
    sources.WritePanel("login", "LoginPanel");
    sources.WriteSheet("login", "common");
    PackBundle("login", "login");
    sources.WritePanel("common", "TipsPanel");
    sources.WriteSheet("common", "common");
    PackBundle("common", "common");
    // The panel tables note their events; the creator's callback too.
    ASSERT_EQ(Run(R"(
      Events = {}
      local function note(text) Events[#Events + 1] = text end
      for _, name in ipairs({'LoginPanel', 'TipsPanel'}) do
        _G[name] = {
          Awake = function(go) note(name .. '.Awake(' .. go.name .. ')') end,
          Start = function() note(name .. '.Start') end,
        }
      end
      function Created(go) note('func(' .. go.name .. ')') end
    )"),
              "");
  }

  // Runs `request` in the update of the next frame; returns that frame.
  std::int64_t RequestInNextFrame(std::function<void()> request) {
    requester = runtime.CreateObject("Requester");
    requester->AddComponent<Requester>(std::move(request));
    driver.Step(1.0 / 60);  // its first update makes the request
    return runtime.Clock().FrameCount();
  }
  // The events noted since the last call, each tagged with this frame.
  std::vector<std::string> Drain() {
    lua_State* L = Manager().State()->L();
    std::vector<std::string> events;
    lua_getglobal(L, "Events");
    for (int i = 1;; ++i) {
      lua_rawgeti(L, -1, i);
      if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        break;
      }
      events.push_back(lua_tostring(L, -1));
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    EXPECT_EQ(Run("Events = {}"), "");
    return events;
  }
  // A callback that calls the script's `Created` with the panel.
  PanelManager::PanelCallback ScriptCallback() {
    auto function = Manager().GetLuaFunction("Created");
    EXPECT_TRUE(function.has_value());
    return [function](const engine::ObjectRef& panel) {
      const auto called = function->Call(panel);
      EXPECT_TRUE(called) << (called ? "" : called.error().message);
    };
  }

  engine::ObjectRef requester;
};

TEST_F(PanelManagerTest, ASynchronousPanelArrivesAtTheEndOfTheNextFrameThenStarts) {
  RequestInNextFrame([&] { panels->CreatePanel("Login", ScriptCallback()); });
  // End of the request's frame: the object exists, nothing is bound yet.
  const engine::ObjectRef panel = runtime.Find("LoginPanel");
  ASSERT_TRUE(panel);
  EXPECT_FALSE(panel->GetComponent<LuaBehaviour>());
  EXPECT_EQ(panel->Parent(), nullptr);
  EXPECT_EQ(panel->Layer(), *engine::LayerByName("Default"));
  EXPECT_EQ(panel->LocalScale(), engine::Vector3::One());
  EXPECT_EQ(panel->LocalPosition(), engine::Vector3::Zero());
  EXPECT_TRUE(Drain().empty());

  driver.Step(1.0 / 60);
  EXPECT_EQ(Drain(), (std::vector<std::string>{"LoginPanel.Awake(LoginPanel)", "func(LoginPanel)"}));
  ASSERT_TRUE(panel->GetComponent<LuaBehaviour>());
  EXPECT_TRUE(panel->GetComponent<LuaBehaviour>()->DeletesBundle());

  driver.Step(1.0 / 60);
  EXPECT_EQ(Drain(), std::vector<std::string>{"LoginPanel.Start"});
  driver.StepFrames(3);
  EXPECT_TRUE(Drain().empty());
}

TEST_F(PanelManagerTest, AnAsynchronousPanelArrivesAtTheEndOfTheFrameAfterItsLoadCompleted) {
  // A template of one frame's bytes loads in one frame; a big one takes a
  // frame more for every ASYNC_BYTES_PER_FRAME.
  sources.WritePanel("common", "BigPanel", 3000);
  PackBundle("common", "common");
  const auto* big = resources->LoadBundle("common")->Find("BigPanel");
  ASSERT_NE(big, nullptr);
  const auto bigFrames = static_cast<std::int64_t>(1 + big->size / ResourceManager::ASYNC_BYTES_PER_FRAME);
  ASSERT_GE(bigFrames, 3);
  resources->UnloadBundle("common", true);
  ASSERT_EQ(Run("_G.BigPanel = {Start = function() Events[#Events + 1] = 'BigPanel.Start' end}"), "");

  struct Case {
    std::string panel;
    std::int64_t loadFrames;
  };
  for (const Case& item : std::vector<Case>{{"Tips", 1}, {"Big", bigFrames}}) {
    SCOPED_TRACE(item.panel);
    const std::string name = item.panel + "Panel";
    const auto requested =
        RequestInNextFrame([&] { panels->CreatePanelAsync("common", item.panel, ScriptCallback()); });
    std::vector<std::pair<std::string, std::int64_t>> seen;
    for (int i = 0; i < 20 && seen.size() < 2; ++i) {
      driver.Step(1.0 / 60);
      // The object is made at the end of the frame in which the load completed.
      if (!runtime.Find(name)) EXPECT_LT(runtime.Clock().FrameCount(), requested + item.loadFrames);
      for (auto& event : Drain()) {
        if (event.ends_with(".Awake(" + name + ")")) continue;
        seen.emplace_back(std::move(event), runtime.Clock().FrameCount());
      }
    }
    // Loaded in the frames after the request; made at the end of the last
    // of them, bound and handed over at the end of the next; started then.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::int64_t>>{
                        {"func(" + name + ")", requested + item.loadFrames + 1},
                        {name + ".Start", requested + item.loadFrames + 2}}));
    EXPECT_FALSE(runtime.Find(name)->GetComponent<LuaBehaviour>()->DeletesBundle());
  }
}

TEST_F(PanelManagerTest, DestroyingAPanelUnloadsOnlyABundleOfItsOwnName) {
  struct Case {
    std::string bundle;
    std::string panel;
    bool unloaded;
  };
  for (const Case& item : std::vector<Case>{{"Login", "Login", true}, {"common", "Tips", false}}) {
    SCOPED_TRACE(item.bundle + "/" + item.panel);
    panels->CreatePanel(item.bundle, item.panel, {});
    driver.StepFrames(3);
    const engine::ObjectRef panel = runtime.Find(item.panel + "Panel");
    ASSERT_TRUE(panel);
    const auto bundle = resources->LoadedBundles().at(LowerAscii(item.bundle));
    ASSERT_NE(bundle, nullptr);
    runtime.DestroyNow(panel);
    EXPECT_EQ(bundle->IsLoaded(), !item.unloaded);
    EXPECT_EQ(resources->LoadedBundles().contains(LowerAscii(item.bundle)), !item.unloaded);
  }
  EXPECT_TRUE(log.Contains(engine::LogType::Info, "LoginPanel delete bundle..."));
}

TEST_F(PanelManagerTest, RequestsThatFindNoTemplateNeverCallBack) {
  AppConst::EnableLog = true;
  int calls = 0;
  const auto count = [&](const engine::ObjectRef&) { ++calls; };
  panels->CreatePanel("login", "No", count);
  panels->CreatePanelAsync("login", "Also", count);
  panels->CreatePanel("nowhere", count);
  driver.StepFrames(6);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(log.Contains(engine::LogType::Info, "Failed to load panel - NoPanel"));
  EXPECT_TRUE(log.Contains(engine::LogType::Info, "Failed to load panel - AlsoPanel"));
  // Named with the file it tried, so a misnamed bundle shows where it was looked for.
  const std::string tried = Util::DataPath() + "nowhere.ravelin";
  EXPECT_TRUE(log.Contains(engine::LogType::Exception,
                           "asset bundle 'nowhere' could not be opened (cannot open asset bundle " + tried));
  EXPECT_FALSE(runtime.Find("NoPanel"));
}

TEST_F(PanelManagerTest, TheDesignRootTakesTheLaunchFitOnlyWhenAsked) {
  struct Case {
    bool modifyFit;
    bool fitWidth;
    bool fitHeight;
    bool expectWidth;
    bool expectHeight;
  };
  // The template's root fits height only.
  const std::vector<Case> cases = {{false, true, false, false, true}, {true, true, false, true, false}};
  for (const auto& item : cases) {
    SCOPED_TRACE(item.modifyFit ? "modifyFit" : "template's fit");
    Global::modifyFit = item.modifyFit;
    Global::fitWidth = item.fitWidth;
    Global::fitHeight = item.fitHeight;
    panels->CreatePanel("common", "Tips", {});
    driver.StepFrames(3);
    const engine::ObjectRef panel = runtime.Find("TipsPanel");
    ASSERT_TRUE(panel);
    const auto root = panel->GetComponent<engine::DesignRoot>();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->FitWidth(), item.expectWidth);
    EXPECT_EQ(root->FitHeight(), item.expectHeight);
    runtime.DestroyNow(panel);
  }
}

TEST_F(PanelManagerTest, ScriptsCreatePanelsThroughTheLiveManager) {
  EXPECT_EQ(Run(R"(
    local panels = Kestrel.LuaHelper.GetPanelManager()
    panels:CreatePanel('common', 'Tips', Created)
    panels:CreatePanelAsync('Login', Created)
  )"),
            "");
  driver.StepFrames(8);
  const auto events = Drain();
  EXPECT_NE(std::find(events.begin(), events.end(), "func(TipsPanel)"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "func(LoginPanel)"), events.end());
}

}  // namespace
}  // namespace Kestrel
