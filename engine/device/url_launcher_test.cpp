#include "engine/device/url_launcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/runtime/log.h"
#include "engine/testing/test_folder.h"

namespace engine {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class WarningRecorder {
 public:
  WarningRecorder()
      : subscription_(Log::OnWritingThread([this](const LogEntry& entry) {
          if (entry.type == LogType::Warning) warnings_.push_back(entry.message);
        })) {}
  const std::vector<std::string>& Warnings() const { return warnings_; }

 private:
  std::vector<std::string> warnings_;
  LogSubscription subscription_;
};

TEST(UrlLauncherTest, OpensOnlyWebUrlsWithAHost) {
  const char* const accepted[] = {
      "http://example.com",
      "https://example.com/review?id=42&lang=en#top",
      "HTTPS://Example.com/",
      "hTtP://203.0.113.7:8080/a%20b",
      "https://user@host.example/path",
      "https://\xE4\xBE\x8B\xE3\x81\x88.jp/",
  };
  const char* const rejected[] = {
      "",
      "example.com",
      "ftp://example.com/file",
      "file:///etc/passwd",
      "javascript:alert(1)",
      "market://details?id=com.example.game",
      "intent://scan/#Intent;scheme=zxing;end",
      "http:example.com",
      "https:/example.com",
      "http://",
      "http:///path",
      "https://exa mple.com",
      " https://example.com",
      "https://example.com/\n",
      "https://example.com/\ttab",
      "https://example.com/\x7F",
      "-https://example.com",
      "1http://example.com",
  };
  const UrlLaunchRecording recording;
  const WarningRecorder recorder;
  for (const char* url : accepted) {
    EXPECT_EQ(UrlLauncher::CheckUrl(url), "") << url;
    EXPECT_EQ(UrlLauncher::Open(url), UrlLaunchOutcome::Recorded) << url;
  }
  for (const char* url : rejected) {
    EXPECT_NE(UrlLauncher::CheckUrl(url), "") << url;
    EXPECT_EQ(UrlLauncher::Open(url), UrlLaunchOutcome::Rejected) << url;
  }
  EXPECT_EQ(recording.Urls(), std::vector<std::string>(std::begin(accepted), std::end(accepted)));
  EXPECT_EQ(recorder.Warnings().size(), std::size(rejected));
}

TEST(UrlLauncherTest, RejectionWarningNamesTheSchemeButNotTheRestOfTheUrl) {
  struct Case {
    const char* url;
    const char* warning;
  };
  const Case cases[] = {
      {"javascript:steal('token-123')",
       "URL with scheme \"javascript\" not opened: only http and https URLs are opened"},
      {"HTTP://host/secret-token-123 x",
       "URL with scheme \"HTTP\" not opened: it contains a space or a control character"},
      {"https://", "URL with scheme \"https\" not opened: it has no host"},
      {"no scheme secret-token-123", "URL not opened: it has no scheme; only http and https URLs are opened"},
  };
  const UrlLaunchRecording recording;
  for (const auto& entry : cases) {
    const WarningRecorder recorder;
    EXPECT_EQ(UrlLauncher::Open(entry.url), UrlLaunchOutcome::Rejected);
    EXPECT_THAT(recorder.Warnings(), ElementsAre(entry.warning)) << entry.url;
  }
  EXPECT_THAT(recording.Urls(), IsEmpty());
}

TEST(UrlLauncherTest, RecordingEndsWithItsScopeAndRestoresTheOuterRecord) {
  const UrlLaunchRecording outer;
  UrlLauncher::Open("https://outer.example/");
  {
    const UrlLaunchRecording inner;
    UrlLauncher::Open("https://inner.example/");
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
  EXPECT_EQ(UrlLauncher::Open(url), UrlLaunchOutcome::Opened);
  UrlLauncher::WaitForOpeners();

  EXPECT_EQ(testing::ReadWholeFile(arguments), "1\n" + url + "\n");
  EXPECT_FALSE(std::filesystem::exists(folder / "pwned"));
  EXPECT_FALSE(std::filesystem::exists(folder / "pwned2"));
}

TEST(UrlLauncherTest, MissingOpenerIsReportedAsLaunchFailure) {
  const testing::TestFolder folder;
  const std::string missing = (folder / "no-such-opener").string();
  const OpenerProgramScope program(missing);
  const WarningRecorder recorder;
  EXPECT_EQ(UrlLauncher::Open("https://example.com/"), UrlLaunchOutcome::LaunchFailed);
  ASSERT_EQ(recorder.Warnings().size(), 1U);
  EXPECT_THAT(recorder.Warnings()[0], HasSubstr("cannot start " + missing));
}

}  // namespace
}  // namespace engine
