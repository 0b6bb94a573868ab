#include "engine/device/url_launcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/testing/emulation.h"
#include "engine/testing/test_folder.h"

namespace engine {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

TEST(UrlLauncherTest, OpensWebPagesWithAHostAndAppStoreLinks) {
  const char* const accepted[] = {
      "http://example.com",
      "https://example.com/review?id=42&lang=en#top",
      "HTTPS://Example.com/",
      "hTtP://203.0.113.7:8080/a%20b",
      "https://user@host.example/path",
      "https://\xE4\xBE\x8B\xE3\x81\x88.jp/",
      "market://details?id=com.example.game",
      "MARKET://details?id=com.example.game",
      "itms-apps://itunes.apple.com/app/id123456789",
      "itms-appss://apps.apple.com/app/id123456789",
      "itms-services://?action=download-manifest&url=https://example.com/app.plist",
      "itms://itunes.apple.com/app/id123456789",
      "amzn://apps/android?p=com.example.game",
      "samsungapps://ProductDetail/com.example.game",
      "appmarket://details?id=com.example.game",
      "mimarket://details?id=com.example.game",
      "oppomarket://details?packagename=com.example.game",
      "vivomarket://details?id=com.example.game",
      "tmast://appdetails?pname=com.example.game",
      "mstore://details?package_name=com.example.game",
  };
  const UrlLaunchRecording recording;
  for (const char* url : accepted) {
    EXPECT_EQ(UrlLauncher::CheckUrl(url), "") << url;
    const UrlLaunch launch = UrlLauncher::Open(url);
    EXPECT_EQ(launch.outcome, UrlLaunchOutcome::Recorded) << url;
    EXPECT_TRUE(launch.Accepted()) << url;
    EXPECT_EQ(launch.problem, "") << url;
  }
  EXPECT_EQ(recording.Urls(), std::vector<std::string>(std::begin(accepted), std::end(accepted)));
}

// Each refusal names the scheme and why, and never the rest of the URL, which
// may carry a token.
TEST(UrlLauncherTest, RefusesEveryOtherUrlSayingWhy) {
  const std::string opens = "only web pages (http, https) and app-store links (market, itms-apps, ...) open";
  const struct {
    const char* url;
    std::string problem;
  } cases[] = {
      {"", "URL not opened: it has no scheme; " + opens},
      {"example.com", "URL not opened: it has no scheme; " + opens},
      {"no scheme secret-token-123", "URL not opened: it has no scheme; " + opens},
      {"-https://example.com", "URL not opened: it has no scheme; " + opens},
      {"1http://example.com", "URL not opened: it has no scheme; " + opens},
      {"ftp://example.com/file", "URL with scheme \"ftp\" not opened: " + opens},
      {"mailto:someone@example.com", "URL with scheme \"mailto\" not opened: " + opens},
      {"file:///etc/passwd", "URL with scheme \"file\" not opened: it names a file of the device"},
      {"FILE:///data/data/com.example.game/secret-token-123",
       "URL with scheme \"FILE\" not opened: it names a file of the device"},
      {"content://com.example.provider/secret-token-123",
       "URL with scheme \"content\" not opened: it reads the data of another app"},
      {"javascript:steal('secret-token-123')",
       "URL with scheme \"javascript\" not opened: it runs a script of its own"},
      {"vbscript:msgbox(1)", "URL with scheme \"vbscript\" not opened: it runs a script of its own"},
      {"data:text/html;base64,PHNjcmlwdD4=",
       "URL with scheme \"data\" not opened: it carries a document of its own instead of naming a page"},
      {"intent://scan/#Intent;scheme=zxing;end",
       "URL with scheme \"intent\" not opened: it can start any part of any app"},
      {"android-app://com.example.game/https/example.com",
       "URL with scheme \"android-app\" not opened: it can start any part of any app"},
      {"blob:https://example.com/1234", "URL with scheme \"blob\" not opened: it names data held inside a browser"},
      {"http:example.com", "URL with scheme \"http\" not opened: it has no host"},
      {"https:/example.com", "URL with scheme \"https\" not opened: it has no host"},
      {"http://", "URL with scheme \"http\" not opened: it has no host"},
      {"http:///path", "URL with scheme \"http\" not opened: it has no host"},
      {"https://", "URL with scheme \"https\" not opened: it has no host"},
      {"market:", "URL with scheme \"market\" not opened: it names nothing"},
      {"itms-apps://", "URL with scheme \"itms-apps\" not opened: it names nothing"},
      {"https://exa mple.com", "URL with scheme \"https\" not opened: it contains a space or a control character"},
      {"HTTP://host/secret-token-123 x",
       "URL with scheme \"HTTP\" not opened: it contains a space or a control character"},
      {" https://example.com", "URL not opened: it has no scheme; " + opens},
      {"https://example.com/\n", "URL with scheme \"https\" not opened: it contains a space or a control character"},
      {"https://example.com/\ttab", "URL with scheme \"https\" not opened: it contains a space or a control character"},
      {"https://example.com/\x7F", "URL with scheme \"https\" not opened: it contains a space or a control character"},
      {"market://details?id=com.example game",
       "URL with scheme \"market\" not opened: it contains a space or a control character"},
  };
  const UrlLaunchRecording recording;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(UrlLauncher::CheckUrl(c.url), c.problem);
    const UrlLaunch launch = UrlLauncher::Open(c.url);
    EXPECT_EQ(launch.outcome, UrlLaunchOutcome::Rejected);
    EXPECT_FALSE(launch.Accepted());
    EXPECT_EQ(launch.problem, c.problem);
    EXPECT_THAT(launch.problem, Not(HasSubstr("secret-token")));
  }
  EXPECT_THAT(recording.Urls(), IsEmpty());
}

TEST(UrlLauncherTest, RecordingEndsWithItsScopeAndRestoresTheOuterRecord) {
  const UrlLaunchRecording outer;
  ASSERT_TRUE(UrlLauncher::Open("https://outer.example/").Accepted());
  {
    const UrlLaunchRecording inner;
    ASSERT_TRUE(UrlLauncher::Open("https://inner.example/").Accepted());
    EXPECT_THAT(inner.Urls(), ElementsAre("https://inner.example/"));
  }
  EXPECT_THAT(outer.Urls(), ElementsAre("https://outer.example/"));
}

class OpenerProgramScope {
 public:
  explicit OpenerProgramScope(std::string program) : previous_(UrlLauncher::SetOpenerProgram(std::move(program))) {}
  ~OpenerProgramScope() { UrlLauncher::SetOpenerProgram(previous_); }
  OpenerProgramScope(const OpenerProgramScope&) = delete;
  OpenerProgramScope& operator=(const OpenerProgramScope&) = delete;

 private:
  std::string previous_;
};

TEST(UrlLauncherTest, OpenerGetsTheUrlAsOneArgumentWithoutAShell) {
  const testing::TestFolder folder;
  const auto arguments = folder / "arguments";
  const auto opener = folder / "opener";
  // Writes its argument count, then each argument on its own line.
  testing::WriteWholeFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + arguments.string() + "'\n");
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  const OpenerProgramScope program(opener.string());

  // Each of these would run "touch" if a shell ever read the URL.
  const std::string url = "https://example.com/;touch${IFS}" + (folder / "pwned").string() + "&q=$(touch${IFS}" +
                          (folder / "pwned2").string() + ")|`id`";
  ASSERT_EQ(UrlLauncher::CheckUrl(url), "");
  EXPECT_EQ(UrlLauncher::Open(url).outcome, UrlLaunchOutcome::Opened);
  UrlLauncher::WaitForOpeners();

  EXPECT_EQ(testing::ReadWholeFile(arguments), "1\n" + url + "\n");
  EXPECT_FALSE(std::filesystem::exists(folder / "pwned"));
  EXPECT_FALSE(std::filesystem::exists(folder / "pwned2"));
}

TEST(UrlLauncherTest, MissingOpenerIsReportedAsLaunchFailure) {
  KESTREL_SKIP_UNDER_EMULATOR(testing::kExecFailureNotReported);
  const testing::TestFolder folder;
  const std::string missing = (folder / "no-such-opener").string();
  const OpenerProgramScope program(missing);
  const UrlLaunch launch = UrlLauncher::Open("https://example.com/");
  EXPECT_EQ(launch.outcome, UrlLaunchOutcome::LaunchFailed);
  EXPECT_FALSE(launch.Accepted());
  EXPECT_THAT(launch.problem, HasSubstr("cannot start " + missing + ": No such file or directory"));
}

}  // namespace
}  // namespace engine
