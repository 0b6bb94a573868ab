/*
 * Listens for the update's two box messages while the object lives and, when no launch page
 * exists, turns the first into text the run can read.
 */
#include "apps/kestrel/pageless_update_boxes.h"

#include "shell/core/message.h"
#include "shell/core/noti_const.h"
#include "shell/launch/page/logo_page.h"
#include "shell/launch/state/global.h"

namespace Kestrel::app {
namespace {

std::vector<std::string> BoxMessages() {
  return {std::string(NotiConst::ERROR_MESSAGE), std::string(NotiConst::IO_ERROR_MESSAGE)};
}

}  // namespace

PagelessUpdateBoxes::PagelessUpdateBoxes() : controller_(Controller::Instance()) {
  controller_->RegisterViewCommand(this, BoxMessages());
}

PagelessUpdateBoxes::~PagelessUpdateBoxes() {
  controller_->ForgetView(this);
}

void PagelessUpdateBoxes::OnMessage(IMessage& message) {
  // Checked per message, so a page built later takes over, though text already kept stays.
  if (LogoPage::Instance != nullptr) return;
  // The texts the launch page would show.
  const std::string text = message.Name() == NotiConst::IO_ERROR_MESSAGE
                               ? Global::GetHintMessage(HintCode::OutOfDiskSpace)
                               : BodyText(message.Body());
  // An empty text also counts as the first, since only the optional's presence is tested.
  if (!unshown_) unshown_ = text;
}

}  // namespace Kestrel::app
