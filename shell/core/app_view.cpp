#include "shell/core/app_view.h"

#include "shell/core/app_config.h"
#include "shell/core/app_const.h"
#include "shell/core/message.h"
#include "shell/core/noti_const.h"

AppView::~AppView() {
  ForgetRegisteredViews();
}

std::vector<std::string> AppView::MessageList() {
  return {std::string(NotiConst::UPDATE_MESSAGE), std::string(NotiConst::UPDATE_EXTRACT),
          std::string(NotiConst::UPDATE_DOWNLOAD), std::string(NotiConst::UPDATE_PROGRESS)};
}

void AppView::OnCreate() {
  RegisterMessage(this, MessageList());
}

void AppView::OnDestroy() {
  RemoveMessage(this, MessageList());
  ForgetRegisteredViews();
}

void AppView::OnMessage(Kestrel::IMessage& message) {
  const std::string text = Kestrel::BodyText(message.Body());
  const std::lock_guard lock(m_textLock);
  m_lastText = text;
}

std::string AppView::LastText() const {
  const std::lock_guard lock(m_textLock);
  return m_lastText;
}

std::vector<std::string> AppView::OverlayLines() const {
  return {
      std::string(Kestrel::AppConst::AppName) + " " + std::to_string(AppConfig::MajorVersion) + "." +
          std::to_string(AppConfig::MinorVersion) + " channel " + std::to_string(AppConfig::ChannelID),
      std::string("DebugMode ") + (Kestrel::AppConst::DebugMode ? "on" : "off") + ", UpdateMode " +
          (Kestrel::AppConst::UpdateMode ? "on" : "off"),
      LastText(),
  };
}
