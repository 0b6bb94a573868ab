// Live reload with the real programs on loopback: kestrel-devserver watching
// a copy of the demo's source and kestrel --live running it, an edit made
// while the shell runs, and what its frame shows afterwards. Every wait is
// for a line one of them prints, with a bound only a broken program reaches.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/kestrel/testing/shell_test_support.h"
#include "engine/raster/image.h"
#include "engine/raster/testing/frame_compare.h"
#include "engine/testing/test_folder.h"

namespace Kestrel::app::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStatusBefore = "Tap the button to talk to the game server";
constexpr const char* kStatusAfter = "Edited while the shell ran";

// An editor's save: the new text beside the file under a hidden name,
// renamed over it.
void Save(const fs::path& file, const std::string& text) {
  const auto temporary = file.parent_path() / ("." + file.filename().string() + ".swp");
  engine::testing::WriteWholeFile(temporary, text);
  fs::rename(temporary, file);
}

class LiveReload : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(fs::path(KESTREL_SOURCE_DIR) / "examples/demo", source_, fs::copy_options::recursive);
    WritePackageFile(package_);
    fs::create_directories(cdn_);
    server_ = std::make_unique<DevServerChild>(
        std::vector<std::string>{"--cdn", cdn_.string(), "--state", state_.string(), "--gate-file",
                                 (source_ / "gate.json").string(), "--watch", source_.string()});
    ASSERT_TRUE(server_->WaitForLine("kestrel-devserver: ready")) << server_->Output();
  }

  // A headless run of the demo from the data folder `data`, its frame saved
  // into `screenshot` when it ends.
  std::vector<std::string> Shell(const fs::path& data, const fs::path& screenshot, bool live) const {
    std::vector<std::string> arguments{"--config",     (state_ / "kestrel.json").string(),
                                       "--network",    (state_ / "network.json").string(),
                                       "--platform",   "android",
                                       "--package",    package_.string(),
                                       "--data",       data.string(),
                                       "--headless",   "--accept-update",
                                       "--bridge",     "recording",
                                       "--screenshot", screenshot.string()};
    if (live) arguments.push_back("--live");
    return arguments;
  }

  engine::testing::TestFolder folder_;
  fs::path source_ = folder_.Path() / "demo";
  fs::path cdn_ = folder_.Path() / "cdn";
  fs::path state_ = folder_.Path() / "state";
  fs::path package_ = folder_.Path() / "base.apk";
  std::unique_ptr<DevServerChild> server_;
};

// The status line of the demo's panel edited in its script while a --live
// shell shows the panel: the dev server repacks it, the shell restarts its
// game on the new index, and its frame is then the frame a fresh start of
// the edited demo shows, with the new text.
TEST_F(LiveReload, AnEditedScriptIsOnTheRunningShellsScreenAsAFreshStartShowsIt) {
  const fs::path liveShot = folder_.Path() / "live.png";
  ShellChild live(Shell(folder_.Path() / "live-data", liveShot, true));
  ASSERT_TRUE(live.WaitForLine(std::string("[demo] ") + kStatusBefore)) << live.Output();

  const fs::path script = source_ / "lua/Logic/DemoPanel.lua";
  std::string text = engine::testing::ReadWholeFile(script);
  const auto at = text.find(kStatusBefore);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, std::string(kStatusBefore).size(), kStatusAfter);
  const auto edited = std::chrono::steady_clock::now();
  Save(script, text);

  ASSERT_TRUE(
      server_->WaitForLine("kestrel-devserver: repacked after an edit of lua/Logic/DemoPanel.lua: wrote "
                           "lua/Logic/DemoPanel.lua; index of 6 files"))
      << server_->Output();
  ASSERT_TRUE(live.WaitForLine("kestrel: live: the CDN's index changed; restarting the game")) << live.Output();
  ASSERT_TRUE(live.WaitForLine("kestrel: live: the game restarted on the new index in ")) << live.Output();
  ASSERT_TRUE(live.WaitForLine(std::string("[demo] ") + kStatusAfter)) << live.Output();
  RecordProperty(
      "edit_to_new_text_ms",
      static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - edited).count()));
  live.Signal(SIGTERM);
  EXPECT_EQ(live.Finish(), 143) << live.Output();
  // The launch ran once: the restart went straight to the update and the scripts.
  EXPECT_EQ(Occurrences(live.Output(), "launch: 获取游戏网关服"), 1) << live.Output();
  EXPECT_EQ(Occurrences(live.Output(), "[demo] Game.OnInitOK on GameManager"), 2) << live.Output();

  const fs::path freshShot = folder_.Path() / "fresh.png";
  ShellChild fresh(Shell(folder_.Path() / "fresh-data", freshShot, false));
  ASSERT_TRUE(fresh.WaitForLine(std::string("[demo] ") + kStatusAfter)) << fresh.Output();
  fresh.Signal(SIGTERM);
  EXPECT_EQ(fresh.Finish(), 143) << fresh.Output();

  const auto liveFrame = engine::Image::LoadPng(liveShot);
  ASSERT_TRUE(liveFrame) << liveFrame.error();
  EXPECT_TRUE(engine::testing::MatchesReferenceFrame(*liveFrame, freshShot, {0, 0}));
}

// An edit that breaks a script: the restarted game's scripts do not start,
// which a --live run nobody attends says and outlives, and the edit that
// mends it brings the game back.
TEST_F(LiveReload, AGameWhoseScriptsFailAfterAnEditComesBackWithTheNextEdit) {
  ShellChild live(Shell(folder_.Path() / "live-data", folder_.Path() / "live.png", true));
  const std::string started = std::string("[demo] ") + kStatusBefore;
  ASSERT_TRUE(live.WaitForLine(started)) << live.Output();

  const fs::path script = source_ / "lua/Logic/DemoPanel.lua";
  const std::string good = engine::testing::ReadWholeFile(script);
  Save(script, good + "\nthis is no Lua\n");
  ASSERT_TRUE(live.WaitForLine("kestrel: the game's scripts did not start: ")) << live.Output();
  EXPECT_NE(live.Output().find("Logic/DemoPanel"), std::string::npos) << "the error names the file";

  Save(script, good);
  ASSERT_TRUE(live.WaitForLine("kestrel: live: the game restarted on the new index in ")) << live.Output();
  ASSERT_TRUE(live.WaitForLine(started, 2)) << live.Output();
  live.Signal(SIGTERM);
  EXPECT_EQ(live.Finish(), 143) << live.Output();
  EXPECT_EQ(Occurrences(live.Output(), "kestrel: live: the CDN's index changed; restarting the game"), 2);
}

}  // namespace
}  // namespace Kestrel::app::testing
