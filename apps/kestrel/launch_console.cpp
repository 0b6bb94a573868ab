#include "apps/kestrel/launch_console.h"

#include <cmath>
#include <utility>

#include "engine/ui/atlas_sprite.h"
#include "engine/ui/pointer_listener.h"
#include "engine/ui/text_label.h"

namespace Kestrel::app {
namespace {

constexpr std::string_view kPage = "LogoPage";
constexpr std::string_view kStatus = "LogoPage/Panel/Progress";
constexpr std::string_view kProgressRoot = "LogoPage/Panel/ProgressBarBG";
constexpr std::string_view kProgressBar = "LogoPage/Panel/ProgressBarBG/Bar";
constexpr std::string_view kMessageBox = "LogoPage/Panel/MessageBox";
constexpr std::string_view kMessageText = "LogoPage/Panel/MessageBox/TXT_Message";
constexpr std::string_view kMessageButton = "LogoPage/Panel/MessageBox/BTN_Confirm";
constexpr std::string_view kMessageButtonLabel = "LogoPage/Panel/MessageBox/BTN_Confirm/Label";
constexpr std::string_view kQueryBox = "LogoPage/Panel/QueryBox";
constexpr std::string_view kQueryText = "LogoPage/Panel/QueryBox/TXT_Message";
constexpr std::string_view kQueryConfirm = "LogoPage/Panel/QueryBox/BTN_Confirm";
constexpr std::string_view kQueryConfirmLabel = "LogoPage/Panel/QueryBox/BTN_Confirm/Label";
constexpr std::string_view kQueryCancel = "LogoPage/Panel/QueryBox/BTN_Cancel";
constexpr std::string_view kQueryCancelLabel = "LogoPage/Panel/QueryBox/BTN_Cancel/Label";

}  // namespace

LaunchConsole::LaunchConsole(engine::Runtime& runtime, std::ostream& out, Answers answers,
                             std::vector<std::string> clicks)
    : runtime_(runtime), out_(out), answers_(answers), clicks_(clicks.begin(), clicks.end()) {}

void LaunchConsole::AfterFrame() {
  ClickPending();
  if (!PageRan()) {
    // Gone, or not run yet (a page built after a restart): the next page
    // that runs is read from its start.
    status_.clear();
    lastPercent_ = -1;
    messageBoxShown_ = false;
    queryBoxShown_ = false;
    beforeDownload_.reset();
    return;
  }
  ReadStatus();
  ReadProgress();
  ReadMessageBox();
  ReadQueryBox();
}

void LaunchConsole::Answer(std::string_view key) {
  const bool confirm = key == "Y" || key == "y" || key == "Return" || key.empty();
  const bool cancel = key == "N" || key == "n" || key == "Escape";
  if (queryBoxShown_ && Shows(kQueryBox)) {
    if (confirm) ConfirmQuestion();
    if (cancel) Click(kQueryCancel);
  } else if (messageBoxShown_ && Shows(kMessageBox) && confirm) {
    Click(kMessageButton);
  }
}

void LaunchConsole::ReadStatus() {
  std::string text = LabelText(kStatus);
  if (text == status_) return;
  status_ = std::move(text);
  if (!status_.empty() && answers_.print) out_ << "launch: " << status_ << std::endl;
}

std::optional<int> LaunchConsole::BarPercent() const {
  const auto bar = runtime_.Find(kProgressBar);
  if (!Shows(kProgressRoot) || !bar) return std::nullopt;
  const auto sprite = bar->GetComponent<engine::AtlasSprite>();
  if (!sprite) return std::nullopt;
  return static_cast<int>(std::lround(sprite->FillAmount() * 100));
}

void LaunchConsole::ReadProgress() {
  const auto shown = BarPercent();
  if (!shown) {
    lastPercent_ = -1;
    return;
  }
  const int percent = *shown;
  // Until the download's first message moves the bar or the status line,
  // the bar shows what came before it.
  if (beforeDownload_) {
    if (percent == beforeDownload_->percent && status_ == beforeDownload_->status) return;
    beforeDownload_.reset();
  }
  // Whole tens only, so a download of many small files stays a few lines.
  if (lastPercent_ >= 0 && percent / 10 == lastPercent_ / 10 && percent != 100) return;
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  if (answers_.print) out_ << "progress: " << percent << "%" << std::endl;
}

void LaunchConsole::ReadMessageBox() {
  if (!Appeared(kMessageBox, messageBoxShown_)) return;
  const std::string text = LabelText(kMessageText);
  const std::string button = LabelText(kMessageButtonLabel);
  if (answers_.print) out_ << "box: " << text << " [" << button << "]" << std::endl;
  if (answers_.retries > 0) {
    --answers_.retries;
    out_ << "kestrel: pressing \"" << button << "\" (--retry, " << answers_.retries << " left)" << std::endl;
    // The box's action may show the box again within this call: it then
    // counts as a new box on the next frame.
    messageBoxShown_ = false;
    Click(kMessageButton);
  } else if (!answers_.someoneThere) {
    stopped_ = text;
  }
}

void LaunchConsole::ReadQueryBox() {
  if (!Appeared(kQueryBox, queryBoxShown_)) return;
  const std::string text = LabelText(kQueryText);
  if (answers_.print)
    out_ << "question: " << text << " [" << LabelText(kQueryConfirmLabel) << " / " << LabelText(kQueryCancelLabel)
         << "]" << std::endl;
  if (answers_.acceptUpdate) {
    out_ << "kestrel: pressing \"" << LabelText(kQueryConfirmLabel) << "\" (--accept-update)" << std::endl;
    queryBoxShown_ = false;
    ConfirmQuestion();
  } else if (!answers_.someoneThere) {
    stopped_ = text + " (--accept-update answers it)";
  }
}

void LaunchConsole::ConfirmQuestion() {
  const Shown before{BarPercent().value_or(-1), status_};
  if (!Click(kQueryConfirm)) return;
  questionConfirmed_ = true;
  lastPercent_ = -1;
  beforeDownload_ = before;
}

void LaunchConsole::ClickPending() {
  while (!clicks_.empty() && Click(clicks_.front())) {
    out_ << "kestrel: clicked " << clicks_.front() << std::endl;
    clicks_.pop_front();
  }
}

bool LaunchConsole::Click(std::string_view path) {
  const auto object = runtime_.Find(path);
  if (!object || !object->IsActiveInHierarchy()) return false;
  const auto listener = object->GetComponent<engine::PointerListener>();
  if (!listener || !listener->onClick) return false;
  // The listener may replace itself while it runs.
  const auto onClick = listener->onClick;
  onClick(*object);
  return true;
}

std::string LaunchConsole::LabelText(std::string_view path) const {
  const auto object = runtime_.Find(path);
  if (!object) return {};
  const auto label = object->GetComponent<engine::TextLabel>();
  return label ? label->Text() : std::string();
}

bool LaunchConsole::Appeared(std::string_view path, bool& shown) const {
  const bool shows = Shows(path);
  const bool appeared = shows && !shown;
  shown = shows;
  return appeared;
}

bool LaunchConsole::PageRan() const {
  const auto page = runtime_.Find(kPage);
  if (!page) return false;
  for (const auto& component : page->GetComponents<engine::Component>())
    if (!component->FirstRunDone()) return false;
  return true;
}

bool LaunchConsole::ShowsBox() const {
  return PageRan() && (Shows(kMessageBox) || Shows(kQueryBox));
}

std::optional<std::string> LaunchConsole::PendingClick() const {
  if (clicks_.empty()) return std::nullopt;
  return clicks_.front();
}

bool LaunchConsole::Shows(std::string_view path) const {
  const auto object = runtime_.Find(path);
  return object && object->IsActiveInHierarchy();
}

}  // namespace Kestrel::app
