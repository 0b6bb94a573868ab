/*
 * Exercises the resource manager against real bundle files and a stepped frame loop, both from C++
 * and through its Lua binding. The fixture writes asset sources, each test packs them into a
 * bundle under the name it needs, and then loads through the manager. Asynchronous tests advance
 * frames by hand, so they can check what has happened before, during and after a load. Failures
 * are checked through null results, exceptions and log lines.
 */
#include "shell/script/managers/resource_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/runtime/scene_object.h"
#include "shell/core/util.h"
#include "shell/script/managers/testing/script_managers_fixture.h"

namespace Kestrel {
namespace {

// Writes one asset of each kind into the "login" sources: a panel template, a sprite sheet and a
// sound. No bundle exists until a test calls PackBundle, which lets a test check the state before
// the file is there.
class ResourceManagerTest : public testing::ScriptManagersFixture {
 protected:
  void SetUp() override {
    ScriptManagersFixture::SetUp();
    sources.WritePanel("login", "LoginPanel");
    sources.WriteSheet("login", "common");
    // One channel at 8000 samples per second and 800 samples long, which gives the 0.1 second
    // length checked later.
    sources.WriteWav("login", "click", 1, 8000, 800);
  }
};

TEST_F(ResourceManagerTest, MixedCaseNamesOpenTheLowerCasedFileOnce) {
  PackBundle("login", "ui/login");
  const auto first = resources->LoadBundle("UI/Login");
  ASSERT_NE(first, nullptr);
  // Were the file opened again, the second load would now find nothing.
  std::filesystem::remove(BundleFile("ui/login"));
  // Comparing pointers shows that the very same bundle came back, and the single cache entry below
  // shows that the three spellings share one key.
  EXPECT_EQ(resources->LoadBundle("ui/login"), first);
  EXPECT_EQ(resources->LoadBundle("Ui/LOGIN"), first);
  EXPECT_EQ(resources->LoadedBundles().size(), 1u);
}

// Loading lower-cases the name but unloading does not, so only the exact key "login" removes the
// entry.
TEST_F(ResourceManagerTest, UnloadingByNameTakesTheNameAsGiven) {
  PackBundle("login", "login");
  struct Case {
    std::string unloadAs;
    bool forgotten;
  };
  // The order matters: the first two names miss and leave the bundle cached, so the last case
  // still starts from the same open bundle.
  for (const Case& item : std::vector<Case>{{"Login", false}, {"LOGIN", false}, {"login", true}}) {
    SCOPED_TRACE(item.unloadAs);
    const auto bundle = resources->LoadBundle("Login");
    ASSERT_NE(bundle, nullptr);
    resources->UnloadBundle(item.unloadAs, true);
    EXPECT_EQ(resources->LoadedBundles().contains("login"), !item.forgotten);
    EXPECT_EQ(bundle->IsLoaded(), !item.forgotten);
    if (item.forgotten) {
      const auto again = resources->LoadBundle("login");
      ASSERT_NE(again, nullptr);
      // The old pointer is still held, so its address cannot be reused and a different pointer
      // proves a fresh open.
      EXPECT_NE(again, bundle);
      EXPECT_TRUE(again->IsLoaded());
    }
  }
}

// The null entry has to be present in the cache, not merely absent from it, and must not block the
// second attempt once the file is packed.
TEST_F(ResourceManagerTest, AFailedOpenIsStoredAsNoneAndRetriedOnceTheFileExists) {
  EXPECT_EQ(resources->LoadBundle("Later"), nullptr);
  ASSERT_TRUE(resources->LoadedBundles().contains("later"));
  EXPECT_EQ(resources->LoadedBundles().at("later"), nullptr);
  PackBundle("login", "later");
  EXPECT_NE(resources->LoadBundle("later"), nullptr);
}

// Covers each kind of asset found, asked for as the wrong kind, missing, and named in another
// letter case. Asset names are matched exactly, although the bundle name is not.
TEST_F(ResourceManagerTest, SynchronousLoadsByKindAndName) {
  PackBundle("login", "login");
  struct Case {
    std::string title;
    bool found;
    bool actual;
  };
  // The loads run while this vector is being built, before the first expectation is checked.
  const std::vector<Case> cases = {
      {"a template", true, resources->LoadAsset("login", "LoginPanel").has_value()},
      {"a sound asked as a template", false, resources->LoadAsset("login", "click").has_value()},
      {"a missing template", false, resources->LoadAsset("login", "NoPanel").has_value()},
      {"a sound", true, resources->LoadSound("login", "click") != nullptr},
      {"a template asked as a sound", false, resources->LoadSound("login", "LoginPanel") != nullptr},
      {"a sprite of the sheet", true, resources->LoadSprite("login", "common", "Icon").has_value()},
      {"a sprite name in another case", false, resources->LoadSprite("login", "common", "icon").has_value()},
      {"a sheet name in another case", false, resources->LoadSprite("login", "Common", "Icon").has_value()},
      {"a sprite of a missing sheet", false, resources->LoadSprite("login", "nosheet", "Icon").has_value()},
  };
  for (const auto& item : cases) EXPECT_EQ(item.actual, item.found) << item.title;
  const auto clip = resources->LoadSound("login", "click");
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->sampleRate, 8000);
  // 800 samples / 8000 per second = 0.1 seconds.
  EXPECT_DOUBLE_EQ(clip->LengthSeconds(), 0.1);
}

// An absent bundle raises in all three synchronous loads, whereas an absent asset in an open
// bundle gives none.
TEST_F(ResourceManagerTest, LoadsFromABundleThatDoesNotOpenRaiseNamingTheBundle) {
  const std::vector<std::function<void()>> loads = {
      [&] { (void)resources->LoadAsset("missing", "APanel"); },
      [&] { (void)resources->LoadSound("missing", "click"); },
      [&] { (void)resources->LoadSprite("missing", "common", "Icon"); },
  };
  for (const auto& load : loads) {
    try {
      load();
      // Reached only when the load returned normally, so a missing exception cannot pass
      // unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find("cannot open asset bundle 'missing'"), std::string::npos)
          << error.what();
    }
  }
}

TEST_F(ResourceManagerTest, AsyncLoadCallsBackOnALaterFrameWithTheSameParameter) {
  PackBundle("login", "login");
  std::vector<std::string> calls;
  resources->LoadAssetAsync(
      "Login", "LoginPanel",
      [&](const engine::ObjectTemplate& made, const std::string& text) { calls.push_back(made.Name() + "|" + text); },
      "request-7");
  // Nothing may be delivered during the call itself, even though the bundle is already open by
  // then.
  EXPECT_TRUE(calls.empty());
  ASSERT_TRUE(driver.StepUntil([&] { return !calls.empty(); }, 5));
  EXPECT_EQ(calls, std::vector<std::string>{"LoginPanel|request-7"});
  // The extra frames would expose a second delivery of the same request.
  driver.StepFrames(5);
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(ResourceManagerTest, TwoAsyncLoadsFromOneBundleCallBackInCompletionOrder) {
  // The big template spans several frames of loading, so the small one
  // asked after it completes first.
  sources.WritePanel("login", "BigPanel", 3000);
  PackBundle("login", "login");
  // The pointer leads into the bundle, which the manager's cache keeps alive after the temporary
  // shared pointer is gone.
  const auto* big = resources->LoadBundle("login")->Find("BigPanel");
  ASSERT_NE(big, nullptr);
  // Guards the setup: more than 131072 bytes means at least 2 + 1 = 3 frames of loading. A smaller
  // panel could finish together with the other and make the order meaningless.
  ASSERT_GT(big->size, 2 * ResourceManager::ASYNC_BYTES_PER_FRAME);
  std::vector<std::pair<std::string, std::int64_t>> calls;
  const auto record = [&](const engine::ObjectTemplate& made, const std::string& text) {
    calls.emplace_back(text + ":" + made.Name(), runtime.Clock().FrameCount());
  };
  resources->LoadAssetAsync("login", "BigPanel", record, "big");
  resources->LoadAssetAsync("login", "LoginPanel", record, "small");
  ASSERT_TRUE(driver.StepUntil([&] { return calls.size() == 2; }, 10));
  EXPECT_EQ(calls[0].first, "small:LoginPanel");
  EXPECT_EQ(calls[1].first, "big:BigPanel");
  // Strictly greater, so the two callbacks must fall in different frames and not merely in this
  // order within one.
  EXPECT_GT(calls[1].second, calls[0].second);
}

// Three separate ways to find nothing: no such asset, an asset of another kind, and a bundle that
// does not open. The last is also reported in the log.
TEST_F(ResourceManagerTest, AsyncLoadsThatFindNothingNeverCallBack) {
  PackBundle("login", "login");
  int calls = 0;
  const auto count = [&](const engine::ObjectTemplate&, const std::string&) { ++calls; };
  resources->LoadAssetAsync("login", "NoPanel", count, "");
  resources->LoadAssetAsync("login", "click", count, "");
  resources->LoadAssetAsync("absent", "LoginPanel", count, "");
  const std::string tried = Util::DataPath() + "absent.ravelin";
  // Checked before any frame is stepped, so the task must report an unopened bundle while
  // LoadAssetAsync is still running.
  EXPECT_TRUE(log.Contains(engine::LogType::Error,
                           "asset bundle 'absent' could not be opened (cannot open asset bundle " + tried));
  driver.StepFrames(5);
  EXPECT_EQ(calls, 0);
}

TEST_F(ResourceManagerTest, InitializeCallsOnlyAGivenCallback) {
  int calls = 0;
  // The braces make an empty std::function, which would throw if it were called.
  resources->initialize({});
  resources->initialize([&] { ++calls; });
  EXPECT_EQ(calls, 1);
}

TEST_F(ResourceManagerTest, DestroyingTheManagerUnloadsEveryBundle) {
  AppConst::EnableLog = true;
  PackBundle("login", "login");
  // Holding the pointer keeps the bundle object alive after the cache is cleared, so its state can
  // still be asked below.
  const auto bundle = resources->LoadBundle("login");
  resources->DumpLoadedBundle();
  EXPECT_TRUE(log.Contains(engine::LogType::Info, "Loaded bundle name ------------login"));
  runtime.DestroyNow(gameManager);
  EXPECT_FALSE(bundle->IsLoaded());
  EXPECT_TRUE(log.Contains(engine::LogType::Info, "~ResourceManager was destroy!"));
}

TEST_F(ResourceManagerTest, ASpriteFromAPackedTextureCoversItWithACentredPivot) {
  engine::Image image(12, 6, {9, 9, 9, 255});
  const auto png = image.EncodePng();
  ASSERT_TRUE(png);
  // The path is the packed folder "Resources/" plus the name "ui/logo" with the ".png" that the
  // manager appends.
  WriteZip(root / "base.apk", {{"assets/Resources/ui/logo.png", std::string(png->begin(), png->end())}});
  const Sprite sprite = resources->LoadSpriteFromResource("ui/logo");
  EXPECT_EQ(sprite.x, 0);
  EXPECT_EQ(sprite.y, 0);
  EXPECT_EQ(sprite.width, 12);
  EXPECT_EQ(sprite.height, 6);
  EXPECT_EQ(sprite.pivotX, 0.5f);
  EXPECT_EQ(sprite.pivotY, 0.5f);
  // The lookup of "Resources/ui/none.png" fails, and the manager turns that into an exception
  // instead of an empty sprite.
  EXPECT_THROW(resources->LoadSpriteFromResource("ui/none"), std::runtime_error);
}

TEST_F(ResourceManagerTest, ScriptsReachTheLiveManagerAndItsLoads) {
  PackBundle("login", "login");
  // Run gives back an error text, so an empty string means every assert in the script held.
  // `Delivered` is a global because the second script has to read what the callback stored.
  EXPECT_EQ(Run(R"(
    local resources = Kestrel.LuaHelper.GetResManager()
    assert(resources ~= nil)
    local bundle = resources:LoadBundle('Login')
    assert(bundle.name:find('login.ravelin'), bundle.name)
    local made = resources:LoadAsset('login', 'LoginPanel')
    assert(made.name == 'LoginPanel')
    assert(resources:LoadSprite('login', 'common', 'icon') == nil)
    assert(resources:LoadSprite('login', 'common', 'Icon').width == 16)
    local clip = resources:LoadSound('login', 'click')
    assert(clip.channels == 1 and clip.frequency == 8000 and math.abs(clip.length - 0.1) < 1e-9)
    local ok, message = pcall(resources.LoadAsset, resources, 'nowhere', 'X')
    assert(not ok and message:find("cannot open asset bundle 'nowhere'"), message)
    resources:LoadAssetAsync('login', 'LoginPanel', function(template, text)
      Delivered = template.name .. '|' .. text
    end, 'tag')
    assert(Delivered == nil)
  )"),
            "");
  // The callback runs in the task step of a frame, so the script sees nothing until frames are
  // stepped.
  driver.StepFrames(3);
  EXPECT_EQ(Run("assert(Delivered == 'LoginPanel|tag', tostring(Delivered))"), "");
}

}  // namespace
}  // namespace Kestrel
