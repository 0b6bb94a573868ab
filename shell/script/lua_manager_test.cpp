#include "shell/script/lua_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>

#include "engine/device/application.h"
#include "engine/lua/object_handles.h"
#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime.h"
#include "engine/runtime/runtime_test_support.h"
#include "engine/testing/test_folder.h"
#include "shell/core/app_const.h"
#include "shell/core/configuration.h"
#include "shell/core/core_test_support.h"
#include "shell/core/manager_name.h"
#include "shell/core/sound_manager.h"
#include "shell/core/thread_manager.h"
#include "shell/core/timer_manager.h"
#include "shell/core/util.h"
#include "shell/crypto/cipher_formats.h"
#include "shell/script/lua_helper.h"
#include "shell/script/script_calls.h"
#include "shell/script/testing/lua_manager_fixture.h"

namespace Kestrel {
namespace {

class LuaManagerTest : public testing::LuaManagerFixture {};

TEST_F(LuaManagerTest, WithDebugModeOffTheOnlySearchPathIsTheDataFolder) {
  Manager().InitLuaPath();
  Manager().InitLuaPath();
  EXPECT_EQ(Manager().Loader()->Resolver().Patterns(), std::vector<std::string>{Util::DataPath() + "lua/?.lua"});
}

TEST_F(LuaManagerTest, WithDebugModeOnTheDeveloperFoldersAreSearched) {
  AppConst::DebugMode = true;
  Manager().InitLuaPath();
  const std::string framework = AppConst::FrameworkRoot();
  EXPECT_EQ(Manager().Loader()->Resolver().Patterns(),
            (std::vector<std::string>{framework + "/Lua/?.lua", framework + "/BindingLua/?.lua"}));
}

TEST_F(LuaManagerTest, MainIsFoundAsMainLuaAndAsMain) {
  WriteEncrypted("Main.lua", "Runs = (Runs or 0) + 1");
  Manager().InitLuaPath();
  Manager().DoFile("Main.lua");
  Manager().DoFile("Main");
  EXPECT_EQ(Run("assert(Runs == 2)"), "");
}

TEST_F(LuaManagerTest, RequireOfADottedNameReadsTheFolderAndDecrypts) {
  WriteEncrypted("Logic/Game.lua", "Game = {loadedAs = ...} return Game");
  Manager().InitLuaPath();
  EXPECT_EQ(Run("local game = require 'Logic.Game' assert(game.loadedAs == 'Logic.Game')"), "");
}

TEST_F(LuaManagerTest, PreloadedModulesReadNoFile) {
  // Were any of these read from the search path, the plain text would fail
  // to decrypt.
  for (const char* name : {"cjson.lua", "lpeg.lua", "bit.lua", "pb.lua", "protoc.lua"}) {
    WritePlain(name, "error('read from file')");
  }
  Manager().InitLuaPath();
  EXPECT_EQ(Run(R"(
    assert(require('cjson').encode({1, 2}) == '[1,2]')
    assert(require('cjson.safe').decode('{') == nil)
    assert(type(require('socket.core').gettime()) == 'number')
    assert(require('mime.core').b64('abc') == 'YWJj')
    assert(lpeg.match(lpeg.P('ab'), 'abc') == 3)
    assert(bit.band(6, 3) == 2)
    assert(type(pb.encode) == 'function')
    assert(require('protoc'):load('syntax = "proto3"; message Probe { int32 id = 1; }'))
    assert(pb.decode('Probe', pb.encode('Probe', {id = 7})).id == 7)
  )"),
            "");
}

TEST_F(LuaManagerTest, APlantedNativeModuleIsNeverLoaded) {
  const std::filesystem::path marker = root / "planted-ran";
  ::setenv("KESTREL_PLANTED_MARKER", marker.c_str(), 1);
  std::filesystem::copy_file(KESTREL_PLANTED_MODULE, root / "planted.so");
  std::filesystem::copy_file(KESTREL_PLANTED_MODULE, root / "loadall.so");
  Manager().InitLuaPath();
  const std::string folder = root.string();
  EXPECT_EQ(Run("assert(package.cpath == '', package.cpath)"), "");
  struct Case {
    const char* name;
    std::string script;
  };
  const Case cases[] = {
      {"require through a C search path", "package.cpath = '" + folder + "/?.so' return pcall(require, 'planted')"},
      {"require of a submodule of an all-in-one library",
       "package.cpath = '" + folder + "/?.so' return pcall(require, 'loadall.planted')"},
      {"package.loadlib", "return pcall(package.loadlib, '" + folder + "/planted.so', 'luaopen_planted')"},
      {"ffi.load", "return pcall(require('ffi').load, '" + folder + "/planted.so')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run("local ok, result = (function() " + c.script + " end)() assert(not ok or result == nil)"), "");
    EXPECT_FALSE(std::filesystem::exists(marker));
    std::filesystem::remove(marker);
  }
  // A missing module names only the searchers that remain.
  const std::string message = Run("require 'planted'");
  EXPECT_NE(message.find("module 'planted' not found"), std::string::npos) << message;
  EXPECT_EQ(message.find(".so'"), std::string::npos) << message;
  ::unsetenv("KESTREL_PLANTED_MARKER");
}

TEST_F(LuaManagerTest, APlainTextScriptFailsToDecryptWhileTheEncryptedOneLoads) {
  WritePlain("Plain.lua", "Loaded = 'plain'");
  Manager().InitLuaPath();
  auto plain = Manager().TryDoFile("Plain");
  ASSERT_FALSE(plain);
  EXPECT_TRUE(plain.error().message.starts_with("cannot load Plain: ")) << plain.error().message;
  EXPECT_EQ(Run("assert(Loaded == nil)"), "");
  WriteEncrypted("Plain.lua", "Loaded = 'encrypted'");
  ASSERT_TRUE(Manager().TryDoFile("Plain"));
  EXPECT_EQ(Run("assert(Loaded == 'encrypted')"), "");
}

TEST_F(LuaManagerTest, AMissingModuleIsLuasNotFoundErrorWithTheTriedPaths) {
  Manager().InitLuaPath();
  const std::string message = Run("require 'Logic.Missing'");
  EXPECT_NE(message.find("module 'Logic.Missing' not found:"), std::string::npos) << message;
  EXPECT_NE(message.find("\n\tno file '" + ScriptPath("Logic/Missing.lua") + "'"), std::string::npos) << message;
}

TEST_F(LuaManagerTest, AMissingFileAtDoFileNamesTheTriedPaths) {
  Manager().InitLuaPath();
  try {
    Manager().DoFile("Logic/Game");
    FAIL() << "DoFile of a missing file returned";
  } catch (const ScriptFailure& failure) {
    EXPECT_EQ(std::string(failure.what()),
              "cannot open Logic/Game: No such file or directory\n\tno file '" + ScriptPath("Logic/Game.lua") + "'");
  }
}

TEST_F(LuaManagerTest, InitStartRunsTheStartupScriptThenMainAndAttachesTheLooper) {
  WriteEncrypted("BindingStart.lua", "Order = {'binding'}");
  WriteEncrypted("Main.lua", R"(
    Order[#Order + 1] = 'main file'
    function Main()
      Order[#Order + 1] = 'Main'
      FrameEvents.Update:Add(function(dt) Order[#Order + 1] = 'update' end)
    end)");
  Manager().InitStart();
  ASSERT_NE(Manager().Looper(), nullptr);
  driver.Step(0.016);
  EXPECT_EQ(Run("assert(table.concat(Order, ',') == 'binding,main file,Main,update', table.concat(Order, ','))"), "");
}

TEST_F(LuaManagerTest, TheShippedStartupScriptRunsThroughTheLoader) {
  std::ifstream shipped(std::string(KESTREL_SOURCE_DIR) + "/engine/lua/scripts/BindingStart.lua", std::ios::binary);
  ASSERT_TRUE(shipped);
  std::ostringstream source;
  source << shipped.rdbuf();
  WriteEncrypted("BindingStart.lua", source.str());
  WriteEncrypted("Main.lua", "function Main() StartTask(function() WaitFrame() Waited = true end) end");
  Manager().InitStart();
  driver.Step(0.016);
  EXPECT_EQ(Run("assert(BindingStarts == 1 and Waited and IsAlive(42) == false)"), "");
}

TEST_F(LuaManagerTest, InitStartWithoutTheStartupScriptFails) {
  WriteEncrypted("Main.lua", "");
  EXPECT_THROW(Manager().InitStart(), ScriptFailure);
}

TEST_F(LuaManagerTest, CallMethodBeforeTheScriptManagerExistsReturnsNone) {
  engine::testing::LogCapture log;
  EXPECT_FALSE(ScriptCalls::CallMethod("Game", "Update", {0.016, 0.016}));
  EXPECT_FALSE(ScriptCalls::GetMethod("Game", "Update"));
  EXPECT_FALSE(Util::CallMethod("Game", "Update", 0.016f, 0.016f));
  EXPECT_TRUE(log.Entries().empty());
}

TEST_F(LuaManagerTest, CallMethodReachesOnlyTheRegisteredScriptManager) {
  auto unregistered = gameManager->AddComponent<LuaManager>();
  ASSERT_TRUE(unregistered);
  ASSERT_TRUE(unregistered.Get()->State()->DoString("Game = {Update = function() Called = true end}"));
  engine::testing::LogCapture log;
  EXPECT_FALSE(Util::CallMethod("Game", "Update"));
  EXPECT_FALSE(ScriptCalls::CallMethod("Game", "Update"));
  EXPECT_TRUE(log.Entries().empty());
  AppFacade::Instance()->AddManager(ManagerName::Lua, unregistered.Get()->Self());
  EXPECT_TRUE(Util::CallMethod("Game", "Update"));
}

TEST_F(LuaManagerTest, AStandInUnderTheScriptManagersNameIsNoScriptManager) {
  AppFacade::Instance()->AddManager<::Manager>(ManagerName::Lua);
  EXPECT_FALSE(ScriptCalls::CallMethod("Game", "Update"));
  EXPECT_FALSE(ScriptCalls::GetMethod("Game", "Update"));
}

TEST_F(LuaManagerTest, CallMethodOnAFunctionTheModuleLacksCallsNothing) {
  Manager();
  // The module's __index is asked, as Lua code would ask it, and finds nothing.
  ASSERT_EQ(Run("Asked = 0 Game = {} setmetatable(Game, {__index = function() Asked = Asked + 1 end})"), "");
  EXPECT_FALSE(ScriptCalls::CallMethod("Game", "Missing"));
  EXPECT_FALSE(Util::CallMethod("Game", "Missing"));
  EXPECT_FALSE(ScriptCalls::CallMethod("Nobody", "Update"));
  EXPECT_FALSE(ScriptCalls::CallMethod("Asked", "Update"));
  EXPECT_EQ(Run("assert(Asked == 2, Asked) assert(select('#', Kestrel.Util.CallMethod('Asked', 'Update')) == 0)"), "");
}

TEST_F(LuaManagerTest, CallMethodFindsAFunctionTheWayLuaCodeWould) {
  Manager();
  ASSERT_EQ(Run(R"(
    local Base = {Update = function(dt) Updated = dt return 'base' end}
    Game = setmetatable({}, {__index = Base})
    Lazy = setmetatable({}, {__index = function(_, key) return function() return 'lazy ' .. key end end})
  )"),
            "");
  const auto results = Util::CallMethod("Game", "Update", 0.5);
  ASSERT_TRUE(results);
  EXPECT_EQ(std::any_cast<std::string>(results->at(0)), "base");
  ASSERT_TRUE(ScriptCalls::GetMethod("Lazy", "Start"));
  EXPECT_EQ(std::any_cast<std::string>(ScriptCalls::CallMethod("Lazy", "Start")->at(0)), "lazy Start");
  ASSERT_TRUE(Manager().CallFunction("Game.Update", {0.25}));
  EXPECT_EQ(Run(R"(
    assert(Updated == 0.25)
    assert(Kestrel.Util.CallMethod('Game', 'Update', 2) == 'base' and Updated == 2)
    assert(Kestrel.Util.GetMethod('Game', 'Update') == getmetatable(Game).__index.Update)
    assert(Kestrel.Util.CallMethod('Lazy', 'Stop') == 'lazy Stop')
  )"),
            "");
  // An __index that raises is an error of the lookup: logged, and none.
  ASSERT_EQ(Run("Broken = setmetatable({}, {__index = function() error('index broke') end})"), "");
  engine::testing::LogCapture log;
  EXPECT_FALSE(Util::CallMethod("Broken", "Update"));
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "index broke"));
}

TEST_F(LuaManagerTest, CallMethodPassesArgumentsAndReturnsEveryResult) {
  Manager();
  ASSERT_EQ(Run("Game = {} function Game.Update(dt, real, go) return dt + real, go.name end"), "");
  auto results = Util::CallMethod("Game", "Update", 0.25f, 0.5, gameManager);
  ASSERT_TRUE(results);
  EXPECT_DOUBLE_EQ(std::any_cast<double>(results->at(0)), 0.75);
  EXPECT_EQ(std::any_cast<std::string>(results->at(1)), "GameManager");
  auto viaShell = ScriptCalls::GetMethod("Game", "Update");
  ASSERT_TRUE(viaShell);
  EXPECT_TRUE(viaShell->Call(1, 2, gameManager));
}

TEST_F(LuaManagerTest, AScriptErrorInCallMethodIsLoggedAndGivesNone) {
  Manager();
  ASSERT_EQ(Run("Game = {} function Game.Update() error('update broke') end"), "");
  engine::testing::LogCapture log;
  EXPECT_FALSE(Util::CallMethod("Game", "Update"));
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "update broke"));
  EXPECT_THROW(Manager().CallFunction("Game.Update"), ScriptFailure);
}

TEST_F(LuaManagerTest, OnJsonCallFuncLogsTheWarningThenCallsTheFunction) {
  Manager();
  engine::testing::LogCapture log;
  ASSERT_EQ(Run(R"(
    Kestrel.LuaHelper.OnJsonCallFunc('abc', function(data) Got = data end)
    assert(Got == 'abc')
    Kestrel.LuaHelper.OnJsonCallFunc('abc')
  )"),
            "");
  ASSERT_EQ(log.Count(engine::LogType::Warning), 2u);
  EXPECT_EQ(log.Entries().front().message, "OnJsonCallback data:>>abc lenght:>>3");
}

TEST_F(LuaManagerTest, OnCallLuaFuncCallsThenLogsTheByteCount) {
  Manager();
  engine::testing::LogCapture log;
  ASSERT_EQ(Run("Kestrel.LuaHelper.OnCallLuaFunc('\\0\\1\\2', function(data) Length = #data end) assert(Length == 3)"),
            "");
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, "OnCallLuaFunc length:>>3"));
}

TEST_F(LuaManagerTest, JsonLengthCountsUtf16CodeUnits) {
  struct Case {
    const char* text;
    std::size_t units;
  };
  for (const Case& c : {Case{"", 0}, Case{"abc", 3}, Case{"\xe2\x82\xac", 1}, Case{"\xf0\x9f\x98\x80", 2},
                        Case{"a\xff"
                             "b",
                             3},
                        Case{"\xe2\x82", 2}, Case{"\xe6\xad\xa3\xe5\xbc\x8f", 2}}) {
    EXPECT_EQ(LuaHelper::Utf16Length(c.text), c.units) << c.text;
  }
}

TEST_F(LuaManagerTest, PublishedSettingsReadAndWriteTheStaticFields) {
  Manager();
  EXPECT_EQ(Run(R"(
    assert(Kestrel.AppConst.DebugMode == false)
    Kestrel.AppConst.EnableLog = true
    assert(Kestrel.AppConst.ExtName == '.ravelin' and Kestrel.AppConst.AppName == 'Kestrel')
    assert(Kestrel.AppConst.LuaByteMode == false and Kestrel.AppConst.LuaBundleMode == false)
    assert(Kestrel.AppConst.GameFrameRate == 60 and Kestrel.AppConst.TimerInterval == 1)
    assert(not pcall(function() Kestrel.AppConst.GameFrameRate = 30 end))
    assert(Kestrel.AppConst.FrameworkRoot:find('/Kestrel$'))
    assert(AppConfig.MajorVersion == 1)
    AppConfig.ServerName = 'test'
    assert(Kestrel.Util.DataPath:sub(-1) == '/')
    assert(Kestrel.LuaHelper.GetType('Kestrel.LuaManager') == Kestrel.LuaManager)
    assert(Kestrel.LuaHelper.GetType('Kestrel.Nothing') == nil)
    assert(Kestrel.LuaHelper.GetPanelManager() == nil)
  )"),
            "");
  EXPECT_TRUE(AppConst::EnableLog);
  EXPECT_EQ(AppConfig::ServerName, "test");
  AppConfig::ServerName = "正式服";
  EXPECT_EQ(Run("Kestrel.AppConst.ExtName = '.zip'"), "test:1: property 'ExtName' of Kestrel.AppConst is read-only");
  // The classes scripts may construct: an instance reads and writes the class's members.
  EXPECT_EQ(Run(R"(
    local util, const, config = Kestrel.Util.new(), Kestrel.AppConst.new(), AppConfig.new()
    assert(util ~= Kestrel.Util.new())
    assert(util.DataPath == Kestrel.Util.DataPath and type(util.Log) == 'function')
    assert(const.ExtName == '.ravelin')
    config.ServerName = 'from an instance'
    assert(AppConfig.ServerName == 'from an instance')
    assert(not pcall(function() const.ExtName = '.zip' end))
    assert(Kestrel.LuaHelper.GetType('Kestrel.Util') == Kestrel.Util)
  )"),
            "");
  EXPECT_EQ(AppConfig::ServerName, "from an instance");
  AppConfig::ServerName = "正式服";
}

TEST_F(LuaManagerTest, DataDecodeRoundTripsThroughScripts) {
  Manager();
  const Configuration& keys = Configuration::Active();
  ASSERT_EQ(Run("Keys = {EntryP = '" + keys.entryP + "', EntryL = '" + keys.entryL + "'}"), "");
  EXPECT_EQ(Run(R"(
    local packed = DataDecode.CompressStringUseGZip('hello hello hello')
    assert(DataDecode.UncompressStringUseGZip(packed) == 'hello hello hello')
    local sealed = DataDecode.EncryptLuaProto('payload', true, Keys.EntryP)
    assert(DataDecode.DecryptLuaProto(sealed, true, Keys.EntryP) == 'payload')
    local ok, message = pcall(DataDecode.DecryptLuaBuffer, 'not base64!', Keys.EntryL)
    assert(not ok and message:find('DataDecode.DecryptLuaBuffer'), message)
  )"),
            "");
}

TEST_F(LuaManagerTest, ScriptsCallTheManagerAndUtilHelpers) {
  WriteEncrypted("Logic/Extra.lua", "Extra = true");
  Manager().InitLuaPath();
  const bool found = Manager().State() != nullptr;
  ASSERT_TRUE(found);
  // Scripts reach the manager through its handle as shell code hands it over.
  ASSERT_EQ(Run("function Use(mgr) Mgr = mgr end"), "");
  ASSERT_TRUE(Manager().State()->GetFunction("Use")->CallWith({std::any(Manager().Self())}));
  EXPECT_EQ(Run(R"(
    Mgr:DoFile('Logic/Extra')
    assert(Extra)
    function Twice(x) return x * 2, 'ok' end
    local a, b = Mgr:CallFunction('Twice', 4)
    assert(a == 8 and b == 'ok')
    assert(Mgr:CallFunction('Nothing') == nil)
    assert(Mgr:GetLuaFunction('Twice') == Twice)
    Mgr:LuaGC()
    M = {f = function(...) return select('#', ...) end}
    assert(Kestrel.Util.CallMethod('M', 'f', 1, nil, 3) == 3)
    assert(Kestrel.Util.GetMethod('M', 'f') == M.f and Kestrel.Util.GetMethod('M', 'g') == nil)
    local ok, message = pcall(Mgr.DoFile, Mgr, 'Logic/None')
    assert(not ok and message:find('cannot open Logic/None: No such file or directory', 1, true), message)
  )"),
            "");
}

TEST_F(LuaManagerTest, AFunctionAScriptAsksForByNameAndLacksIsLoggedAsAMiss) {
  Manager();
  ASSERT_EQ(Run("M = {} function Use(mgr) Mgr = mgr end"), "");
  ASSERT_TRUE(Manager().State()->GetFunction("Use")->CallWith({std::any(Manager().Self())}));
  struct Case {
    const char* call;
    const char* name;
  };
  for (const Case& c : {Case{"assert(select('#', Kestrel.Util.CallMethod('M', 'g', 1)) == 0)", "M.g"},
                        Case{"assert(Kestrel.Util.GetMethod('M', 'h') == nil)", "M.h"},
                        Case{"assert(select('#', Mgr:CallFunction('Nobody.Update')) == 0)", "Nobody.Update"}}) {
    engine::testing::LogCapture log;
    EXPECT_EQ(Run(c.call), "");
    EXPECT_EQ(log.Count(engine::LogType::Warning), 1u) << c.call;
    EXPECT_TRUE(log.Contains(engine::LogType::Warning, c.name)) << c.call;
  }
}

TEST_F(LuaManagerTest, TheFrameworkManagersReachScriptsAsHandles) {
  Manager();
  AppFacade::Instance()->AddManager<SoundManager>(ManagerName::Sound);
  AppFacade::Instance()->AddManager<TimerManager>(ManagerName::Timer);
  AppFacade::Instance()->AddManager<::Manager>(ManagerName::Panel);
  ASSERT_EQ(Run("function Same(timer) Timer = timer end"), "");
  ASSERT_TRUE(Manager().State()->GetFunction("Same")->CallWith(
      {std::any(AppFacade::Instance()->GetManager<TimerManager>(ManagerName::Timer)->Self())}));
  EXPECT_EQ(Run(R"(
    local sound = Kestrel.LuaHelper.GetSoundManager()
    assert(sound ~= nil and sound == Kestrel.LuaHelper.GetSoundManager())
    assert(Timer ~= nil and Timer ~= sound)
    assert(Kestrel.LuaHelper.GetPanelManager() ~= nil)
    assert(Kestrel.LuaHelper.GetType('Kestrel.SoundManager') == Kestrel.SoundManager)
    assert(Kestrel.LuaHelper.GetType('Kestrel.ThreadManager') == Kestrel.ThreadManager)
    assert(Kestrel.LuaHelper.GetType('Manager') == Manager and Kestrel.LuaHelper.GetType('Base') == Base)
  )"),
            "");
}

TEST_F(LuaManagerTest, TheFrameworkManagersPublishTheirMembers) {
  Manager();
  AppFacade::Instance()->AddManager<SoundManager>(ManagerName::Sound);
  AppFacade::Instance()->AddManager<TimerManager>(ManagerName::Timer);
  auto* threads = AppFacade::Instance()->AddManager<ThreadManager>(ManagerName::Thread);
  ASSERT_EQ(Run("function Use(timer, thread) Timer = timer Thread = thread end"), "");
  ASSERT_TRUE(Manager().State()->GetFunction("Use")->CallWith(
      {std::any(AppFacade::Instance()->GetManager<TimerManager>(ManagerName::Timer)->Self()),
       std::any(threads->Self())}));
  EXPECT_EQ(Run(R"(
    local sound = Kestrel.LuaHelper.GetSoundManager()
    assert(sound:LoadAudioClip('Sound/click') == nil)
    assert(sound:CanPlayBackSound() and sound:CanPlaySoundEffect())
    sound:PlayBacksound('Sound/bgm', true)
    sound:Play(nil)
    Ticks = 0
    Event = Timer:AddTimerEvent(1, 3, function() Ticks = Ticks + 1 end)
  )"),
            "");
  struct Step {
    const char* before;  // run before the tick
    int ticks;           // calls counted after it
  };
  for (const Step& step : {Step{"", 1}, Step{"Timer:StopTimerEvent(Event) assert(Event.stopped)", 1},
                           Step{"Timer:ResumeTimerEvent(Event)", 2}, Step{"", 2}}) {
    EXPECT_EQ(Run(step.before), "");
    driver.Step(1.0);
    EXPECT_EQ(Run("assert(Ticks == " + std::to_string(step.ticks) + ", Ticks)"), "") << step.before;
  }
  EXPECT_EQ(Run("assert(Timer:RemoveTimerEvent(Event) == false)"), "");
  // The tick itself: held by StopTimer, its period set through Interval.
  EXPECT_EQ(Run("Ticks = 0 Fast = Timer:AddTimerEvent(0.5, 0, function() Ticks = Ticks + 1 end) Timer:StopTimer()"),
            "");
  driver.Step(1.0);
  EXPECT_EQ(Run("assert(Ticks == 0, Ticks) Timer:StartTimer() Timer.Interval = 0.25 assert(Timer.Interval == 0.25)"),
            "");
  driver.Step(1.0);
  EXPECT_EQ(Run("assert(Ticks == 2, Ticks) assert(Timer:RemoveTimerEvent(Fast))"), "");
  EXPECT_THAT(Run("Timer.Interval = 0"), ::testing::HasSubstr("positive number of seconds"));
  EXPECT_EQ(Run("Again = Timer:AddTimerEvent(1, 0, function() error('never') end) "
                "assert(Timer:RemoveTimerEvent(Again))"),
            "");
  ASSERT_EQ(Run(R"(
    Thread:AddEvent({Key = 'Unpack', evParams = {'a', 'b'}}, function(noti)
      Noti = noti.evName .. ':' .. table.concat(noti.evParam, ',')
    end)
  )"),
            "");
  threads->WaitUntilIdle();
  // The done callback waits for the manager's frame update.
  EXPECT_EQ(Run("assert(Noti == nil)"), "");
  driver.Step(0.016);
  EXPECT_EQ(Run("assert(Noti == 'Unpack:a,b', Noti)"), "");
}

TEST_F(LuaManagerTest, CloseDisposesTheStateAndRemovesTheBridge) {
  Manager();
  ASSERT_EQ(Run("Game = {Update = function() return 1 end}"), "");
  auto kept = ScriptCalls::GetMethod("Game", "Update");
  ASSERT_TRUE(kept);
  Manager().Close();
  EXPECT_EQ(Util::InstalledScriptBridge(), nullptr);
  EXPECT_FALSE(Util::CallMethod("Game", "Update"));
  EXPECT_FALSE(ScriptCalls::CallMethod("Game", "Update"));
  EXPECT_FALSE(kept->IsAlive());
  EXPECT_FALSE(kept->Call());
  Manager().Close();  // twice is harmless
}

TEST_F(LuaManagerTest, AScriptsCloseTakesEffectOnTheNextFrame) {
  Manager();
  ASSERT_EQ(Run("function Use(mgr) mgr:Close() Still = true end"), "");
  ASSERT_TRUE(Manager().State()->GetFunction("Use")->CallWith({std::any(Manager().Self())}));
  EXPECT_NE(Manager().State(), nullptr);
  driver.Step(0.016);
  EXPECT_EQ(Manager().State(), nullptr);
}

TEST_F(LuaManagerTest, DestroyingTheGameManagerClosesTheState) {
  Manager();
  ASSERT_NE(Util::InstalledScriptBridge(), nullptr);
  runtime.DestroyNow(gameManager);
  manager = nullptr;
  EXPECT_EQ(Util::InstalledScriptBridge(), nullptr);
  EXPECT_FALSE(ScriptCalls::CallMethod("Game", "Update"));
}

}  // namespace
}  // namespace Kestrel
