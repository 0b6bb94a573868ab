#include "apps/kestrel/launch_console.h"

#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/runtime/runtime.h"
#include "engine/ui/atlas_sprite.h"
#include "engine/ui/pointer_listener.h"
#include "engine/ui/text_label.h"

namespace Kestrel::app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The launch page's nodes, under the paths the page uses, with buttons that
// record their presses; the message box's button leaves it showing, as a
// retry that fails again does.
class LaunchScreen {
 public:
  LaunchScreen() {
    auto page = runtime.CreateObject("LogoPage");
    auto panel = runtime.CreateObject("Panel", page.Get());
    status = Label("Progress", panel.Get());
    progressRoot = runtime.CreateObject("ProgressBarBG", panel.Get());
    progressRoot->SetActive(false);
    bar = runtime.CreateObject("Bar", progressRoot.Get())->AddComponent<engine::AtlasSprite>();
    messageBox = Box("MessageBox", panel.Get(), {"BTN_Confirm"});
    queryBox = Box("QueryBox", panel.Get(), {"BTN_Confirm", "BTN_Cancel"});
  }

  void ShowMessageBox(const std::string& text) {
    messageBox->FindChild("TXT_Message")->GetComponent<engine::TextLabel>()->SetText(text);
    messageBox->SetActive(true);
  }
  void ShowQuestion(const std::string& text) {
    queryBox->FindChild("TXT_Message")->GetComponent<engine::TextLabel>()->SetText(text);
    queryBox->SetActive(true);
  }

  engine::Runtime runtime;
  engine::ComponentRef<engine::TextLabel> status;
  engine::ObjectRef progressRoot;
  engine::ComponentRef<engine::AtlasSprite> bar;
  engine::ObjectRef messageBox;
  engine::ObjectRef queryBox;
  std::vector<std::string> pressed;

 private:
  engine::ComponentRef<engine::TextLabel> Label(const std::string& name, engine::SceneObject* parent) {
    return runtime.CreateObject(name, parent)->AddComponent<engine::TextLabel>();
  }
  engine::ObjectRef Box(const std::string& name, engine::SceneObject* parent, std::vector<std::string> buttons) {
    auto box = runtime.CreateObject(name, parent);
    box->SetActive(false);
    Label("TXT_Message", box.Get());
    for (const auto& buttonName : buttons) {
      auto button = runtime.CreateObject(buttonName, box.Get());
      Label("Label", button.Get())->SetText(buttonName == "BTN_Cancel" ? "取消" : "确定");
      const std::string record = name + "/" + buttonName;
      button->AddComponent<engine::PointerListener>()->onClick = [this, record, box](engine::SceneObject&) {
        pressed.push_back(record);
        if (record != "MessageBox/BTN_Confirm") box->SetActive(false);
      };
    }
    return box;
  }
};

TEST(LaunchConsole, PrintsTheStatusAndTheProgressInStepsOfTen) {
  LaunchScreen screen;
  std::ostringstream out;
  LaunchConsole console(screen.runtime, out, {}, {});
  screen.status->SetText("获取游戏网关服");
  console.AfterFrame();
  console.AfterFrame();
  screen.progressRoot->SetActive(true);
  for (const float fill : {0.05F, 0.07F, 0.12F, 0.19F, 0.5F, 1.0F}) {
    screen.bar->SetFillAmount(fill);
    console.AfterFrame();
  }
  EXPECT_EQ(out.str(), "launch: 获取游戏网关服\nprogress: 5%\nprogress: 12%\nprogress: 50%\nprogress: 100%\n");
}

// The first start's extraction leaves the bar full, and an update of one
// small file fills it again in its first step: its progress went unprinted
// and the launch screenshot untaken. The bar as it stood when the question
// was confirmed is not the download's until the download moves something.
TEST(LaunchConsole, TheDownloadAfterTheExtractionPrintsItsOwnProgress) {
  LaunchScreen screen;
  std::ostringstream out;
  LaunchConsole console(screen.runtime, out, {.acceptUpdate = true}, {});
  screen.status->SetText("解压完成");
  screen.progressRoot->SetActive(true);
  screen.bar->SetFillAmount(1.0F);
  console.AfterFrame();
  screen.ShowQuestion("0.01MB?");
  console.AfterFrame();
  EXPECT_TRUE(console.DownloadStarted());
  console.AfterFrame();
  EXPECT_FALSE(console.ShowsDownload()) << "the bar still shows the extraction";
  screen.status->SetText("更新完成");
  console.AfterFrame();
  EXPECT_TRUE(console.ShowsDownload());
  EXPECT_EQ(out.str(),
            "launch: 解压完成\nprogress: 100%\nquestion: 0.01MB? [确定 / 取消]\nkestrel: pressing \"确定\" "
            "(--accept-update)\nlaunch: 更新完成\nprogress: 100%\n");
}

// A page built in the last frame (as after a restart) has not set up its
// screen yet: what its nodes show then is the description's, not the page's.
TEST(LaunchConsole, ReadsAPageOnlyOnceItRan) {
  LaunchScreen screen;
  std::ostringstream out;
  LaunchConsole console(screen.runtime, out, {}, {});
  auto page = screen.runtime.Find("LogoPage");
  page->AddComponent<engine::Component>();
  screen.status->SetText("获取游戏网关服");
  screen.ShowMessageBox("");
  console.AfterFrame();
  EXPECT_EQ(out.str(), "") << "nothing is read before the page's first run";
  EXPECT_FALSE(console.Stopped());
  EXPECT_FALSE(console.ShowsBox());

  screen.runtime.RunFrame(1.0 / 60);
  screen.ShowMessageBox("down for maintenance");
  console.AfterFrame();
  EXPECT_EQ(out.str(), "launch: 获取游戏网关服\nbox: down for maintenance [确定]\n");
  EXPECT_TRUE(console.ShowsBox());
  EXPECT_EQ(console.Stopped(), "down for maintenance");
}

struct BoxCase {
  const char* name;
  bool question;  // the query box, else the message box
  LaunchConsole::Answers answers;
  std::optional<std::string> key;  // typed after the box showed
  std::vector<std::string> pressed;
  std::optional<std::string> stopped;
};
// Shown by name in the test list, not as bytes.
void PrintTo(const BoxCase& c, std::ostream* out) {
  *out << c.name;
}

class LaunchConsoleBoxes : public ::testing::TestWithParam<BoxCase> {};

TEST_P(LaunchConsoleBoxes, AnswerOrStop) {
  const BoxCase& c = GetParam();
  LaunchScreen screen;
  std::ostringstream out;
  LaunchConsole console(screen.runtime, out, c.answers, {});
  if (c.question) {
    screen.ShowQuestion("download 2MB?");
  } else {
    screen.ShowMessageBox("down for maintenance");
  }
  console.AfterFrame();
  if (c.key) console.Answer(*c.key);
  // A message box still up after its press counts as shown again.
  console.AfterFrame();
  console.AfterFrame();
  EXPECT_EQ(screen.pressed, c.pressed) << out.str();
  EXPECT_EQ(console.Stopped(), c.stopped) << out.str();
}

const LaunchConsole::Answers kNobody{};
const LaunchConsole::Answers kSomeone{.someoneThere = true};

INSTANTIATE_TEST_SUITE_P(
    Boxes, LaunchConsoleBoxes,
    ::testing::Values(
        BoxCase{"QuestionAcceptedByFlag", true, {.acceptUpdate = true}, {}, {"QueryBox/BTN_Confirm"}, {}},
        BoxCase{"QuestionStopsARunWithNobody", true, kNobody, {}, {}, "download 2MB? (--accept-update answers it)"},
        BoxCase{"QuestionWaitsForSomeone", true, kSomeone, {}, {}, {}},
        BoxCase{"QuestionConfirmedByY", true, kSomeone, "y", {"QueryBox/BTN_Confirm"}, {}},
        BoxCase{"QuestionCancelledByEscape", true, kSomeone, "Escape", {"QueryBox/BTN_Cancel"}, {}},
        BoxCase{"MessageStopsARunWithNobody", false, kNobody, {}, {}, "down for maintenance"},
        BoxCase{
            "MessageRetriedThenStopped", false, {.retries = 1}, {}, {"MessageBox/BTN_Confirm"}, "down for maintenance"},
        BoxCase{"MessagePressedByReturn", false, kSomeone, "Return", {"MessageBox/BTN_Confirm"}, {}},
        BoxCase{"MessageNotCancelledByN", false, kSomeone, "n", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LaunchConsole, ClicksEachPathOnceInOrderWhenItShows) {
  LaunchScreen screen;
  std::ostringstream out;
  LaunchConsole console(screen.runtime, out, {}, {"LogoPage/Panel/QueryBox/BTN_Cancel", "Nowhere/Button"});
  console.AfterFrame();
  EXPECT_THAT(screen.pressed, IsEmpty()) << "the box is hidden";
  screen.queryBox->SetActive(true);
  console.AfterFrame();
  screen.queryBox->SetActive(true);
  console.AfterFrame();
  EXPECT_THAT(screen.pressed, ElementsAre("QueryBox/BTN_Cancel"));
}

}  // namespace
}  // namespace Kestrel::app
