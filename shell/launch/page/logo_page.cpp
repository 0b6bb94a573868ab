#include "shell/launch/page/logo_page.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/activity/activity_bridge.h"
#include "engine/device/application.h"
#include "engine/http/http_request.h"
#include "engine/runtime/runtime.h"
#include "engine/runtime/scene_object.h"
#include "engine/ui/atlas_sprite.h"
#include "engine/ui/pointer_listener.h"
#include "engine/ui/text_label.h"
#include "shell/core/app_config.h"
#include "shell/core/app_const.h"
#include "shell/core/configuration.h"
#include "shell/core/manager_name.h"
#include "shell/core/message.h"
#include "shell/core/noti_const.h"
#include "shell/core/util.h"
#include "shell/crypto/data_decode.h"
#include "shell/launch/state/gate_records.h"
#include "shell/launch/state/gate_reply.h"
#include "shell/launch/state/global.h"
#include "shell/launch/state/text_fields.h"
#include "shell/net/http_manager.h"
#include "shell/net/network_fetcher.h"
#include "shell/net/request_wait.h"
#include "shell/platform/thirdparty.h"
#include "shell/update/game_manager.h"

LogoPage* LogoPage::Instance = nullptr;

namespace {

using Kestrel::Util;

constexpr const char* kFetchGate = "获取游戏网关服";
constexpr const char* kFetchResource = "获取游戏资源服";
constexpr const char* kMaintainButton = "确定";
constexpr const char* kErrorButton = "确认";
constexpr const char* kExtractPrefix = "解压进度： ";
constexpr const char* kExtractDone = "解压完成";
constexpr const char* kDownloadDone = "更新完成";
constexpr const char* kQueryBefore = "此次更新大小约为";
constexpr const char* kQueryAfter = "MB\n是否开始下载？";
constexpr const char* kFinishTime = "FinishTime";

using Kestrel::ParseDecimal;
using Kestrel::SplitFields;

// done ÷ total as a fill amount; a total of nothing counts as complete.
float FillOf(double done, double total) {
  return total > 0 ? static_cast<float>(done / total) : 1.0f;
}

std::string DownloadProgressText(std::int32_t filesDone, std::int32_t filesTotal) {
  return "更新进度:" + std::to_string(filesDone) + "/" + std::to_string(filesTotal);
}

}  // namespace

const std::vector<std::string>& LogoPage::MessageNames() {
  static const std::vector<std::string> names = {
      std::string(NotiConst::ERROR_MESSAGE),   std::string(NotiConst::UPDATE_EXTRACT),
      std::string(NotiConst::RESOURCE_INITED), std::string(NotiConst::FILE_UPDATED),
      std::string(NotiConst::UPDATE_QUERY),    std::string(NotiConst::IO_ERROR_MESSAGE),
      std::string(NotiConst::UPDATE_MESSAGE)};
  return names;
}

LogoPage::~LogoPage() {
  ForgetRegisteredViews();
  if (Instance == this) Instance = nullptr;
}

std::string LogoPage::UploadPageUrl() {
  return "https://" + Kestrel::Configuration::Active().problemReportHost + UPLOAD_PAGE_PATH;
}

void LogoPage::OnCreate() {
  Instance = this;
  client_ = engine::BorrowedHttpClient::Current();
  mainThread_ = std::this_thread::get_id();
  RemoveMessage(this, MessageNames());
  RegisterMessage(this, MessageNames());
  Thirdparty::SetLoginDataListener([this] { ChannelDataChanged(); });
}

void LogoPage::OnDestroy() {
  RemoveMessage(this, MessageNames());
  // A worker may be delivering to the page right now: wait for it before
  // anything of the page goes.
  ForgetRegisteredViews();
  Thirdparty::SetLoginDataListener({});
  if (Instance == this) Instance = nullptr;
}

void LogoPage::OnFirstRun() {
  engine::Screen::SetFullScreen(true);
  FindNodes();
  if (_progressRoot) _progressRoot->SetActive(false);
  SetMessage("");
  SetDownloadFileProgress(0);
  if (_messageBox) _messageBox->SetActive(false);
  if (_queryBox) _queryBox->SetActive(false);

  if (_version) {
    _version->SetText(AppConfig::ServerName + "V" + std::to_string(AppConfig::MajorVersion) + "." +
                      std::to_string(AppConfig::MinorVersion) + "-" + std::to_string(AppConfig::ChannelID));
  }
  for (const engine::ObjectRef& button :
       {_messageBoxButton, _errorUploadButton, _queryConfirmButton, _queryCancelButton}) {
    if (!button) continue;
    engine::PointerListener::Get(*button)->onClick = [this](engine::SceneObject& pressed) { OnButtonClick(pressed); };
  }

  Schedule(kFinishTime, MINIMUM_DISPLAY_SECONDS, [this] { FinishTime(); });
  SendUpdateMessage(kFetchGate);
  DoFetchGateAddress();

  // The first page of a process leaves the channel login to the app's own
  // start; a page shown after a restart asks for it.
  if (!FirstEnter && !Thirdparty::CheckLoginDataInLogoPage()) {
    try {
      Thirdparty::LoginGame();
    } catch (const engine::ActivityCallError& error) {
      // Without the channel's activity the login cannot start; the page
      // still comes up and waits, as it would for a slow login.
      Util::LogError(std::string("launch page: the channel login did not start: ") + error.what());
    }
  }
  FirstEnter = false;
  _isChannelDataOk = Thirdparty::CheckLoginDataInLogoPage();
}

void LogoPage::OnUpdate() {
  std::vector<QueuedMessage> queued;
  {
    const std::lock_guard lock(queueMutex_);
    queued.swap(queued_);
  }
  for (QueuedMessage& message : queued) {
    HandleMessage(message.name, message.body, message.hasCallback ? &message.callback : nullptr);
    if (!IsAlive()) return;  // "ResourceInited" destroyed the page
  }
}

void LogoPage::FindNodes() {
  engine::SceneObject& page = Owner();
  auto label = [](const engine::ObjectRef& object) {
    return object ? object->GetComponent<engine::TextLabel>() : engine::ComponentRef<engine::TextLabel>{};
  };
  auto child = [](const engine::ObjectRef& parent, std::string_view path) {
    return parent ? parent->FindChild(path) : engine::ObjectRef{};
  };
  _progressRoot = page.FindChild("Panel/ProgressBarBG");
  if (auto bar = page.FindChild("Panel/ProgressBarBG/Bar")) _progressBar = bar->GetComponent<engine::AtlasSprite>();
  _message = label(page.FindChild("Panel/Progress"));
  _messageBox = page.FindChild("Panel/MessageBox");
  _messageLabel = label(child(_messageBox, "TXT_Message"));
  _messageBoxButton = child(_messageBox, "BTN_Confirm");
  _messageBoxButtonLabel = label(child(_messageBoxButton, "Label"));
  _errorUploadButton = child(_messageBox, "BTN_Upload");
  _queryBox = page.FindChild("Panel/QueryBox");
  _queryLabel = label(child(_queryBox, "TXT_Message"));
  _queryConfirmButton = child(_queryBox, "BTN_Confirm");
  _queryCancelButton = child(_queryBox, "BTN_Cancel");
  _version = label(page.FindChild("Panel/Version"));
  for (const auto& [found, path] : std::initializer_list<std::pair<bool, const char*>>{
           {static_cast<bool>(_progressBar), "Panel/ProgressBarBG/Bar"},
           {static_cast<bool>(_message), "Panel/Progress"},
           {static_cast<bool>(_messageLabel), "Panel/MessageBox/TXT_Message"},
           {static_cast<bool>(_messageBoxButtonLabel), "Panel/MessageBox/BTN_Confirm/Label"},
           {static_cast<bool>(_errorUploadButton), "Panel/MessageBox/BTN_Upload"},
           {static_cast<bool>(_queryLabel), "Panel/QueryBox/TXT_Message"},
           {static_cast<bool>(_queryConfirmButton), "Panel/QueryBox/BTN_Confirm"},
           {static_cast<bool>(_queryCancelButton), "Panel/QueryBox/BTN_Cancel"},
           {static_cast<bool>(_version), "Panel/Version"}}) {
    if (!found) Util::LogError("launch page: no node '" + std::string(path) + "' under " + page.Name());
  }
}

// Messages.

void LogoPage::OnMessage(Kestrel::IMessage& message) {
  const Kestrel::ICallback* callback = Kestrel::CallbackOf(message);
  if (std::this_thread::get_id() == mainThread_) {
    HandleMessage(message.Name(), Kestrel::BodyText(message.Body()), callback ? &callback->Callback() : nullptr);
    return;
  }
  QueuedMessage queued{message.Name(), Kestrel::BodyText(message.Body()), {}, callback != nullptr};
  if (callback) queued.callback = callback->Callback();
  const std::lock_guard lock(queueMutex_);
  queued_.push_back(std::move(queued));
}

void LogoPage::HandleMessage(const std::string& name, const std::string& body, const Action* callback) {
  if (name == NotiConst::UPDATE_MESSAGE) {
    SetMessage(body);
  } else if (name == NotiConst::UPDATE_EXTRACT) {
    ShowUpdateExtract(body);
  } else if (name == NotiConst::FILE_UPDATED) {
    ShowFileUpdated(body);
  } else if (name == NotiConst::UPDATE_QUERY) {
    ShowQueryBox(kQueryBefore + body + kQueryAfter, [this] { AnswerUpdateQuery(); });
  } else if (name == NotiConst::ERROR_MESSAGE) {
    ShowMessageBox(body, kErrorButton, callback != nullptr ? *callback : Action{});
  } else if (name == NotiConst::IO_ERROR_MESSAGE) {
    ShowError(Global::GetHintMessage(HintCode::OutOfDiskSpace), kErrorButton);
  } else if (name == NotiConst::RESOURCE_INITED) {
    engine::SceneObject::DestroyNow(Owner().Ref());
  }
}

void LogoPage::ShowProgressRoot() {
  if (_progressRoot && !_progressRoot->IsActive()) _progressRoot->SetActive(true);
}

void LogoPage::ShowUpdateExtract(const std::string& body) {
  ShowProgressRoot();
  const auto parts = SplitFields(body, '/');
  const auto done = parts.size() >= 2 ? ParseDecimal<std::int32_t>(parts[0]) : std::nullopt;
  const auto total = parts.size() >= 2 ? ParseDecimal<std::int32_t>(parts[1]) : std::nullopt;
  if (!done || !total) {
    SetMessage(body);
    return;
  }
  SetDownloadFileProgress(FillOf(*done, *total));
  SetMessage(*done < *total ? kExtractPrefix + body : kExtractDone);
}

void LogoPage::ShowFileUpdated(const std::string& body) {
  ShowProgressRoot();
  const auto parts = SplitFields(body, '|');
  if (parts.size() < 4) {
    Util::LogWarning("launch page: download progress \"" + body + "\" does not have four fields");
    return;
  }
  const auto filesDone = ParseDecimal<std::int32_t>(parts[0]);
  const auto filesTotal = ParseDecimal<std::int32_t>(parts[1]);
  const auto bytesDone = ParseDecimal<std::int64_t>(parts[2]);
  const auto bytesTotal = ParseDecimal<std::int64_t>(parts[3]);
  if (!filesDone || !filesTotal || !bytesDone || !bytesTotal) {
    Util::LogWarning("launch page: download progress \"" + body + "\" holds a field that is not an integer");
    return;
  }
  SetDownloadFileProgress(FillOf(static_cast<double>(*bytesDone), static_cast<double>(*bytesTotal)));
  SetMessage(*bytesDone >= *bytesTotal ? kDownloadDone : DownloadProgressText(*filesDone, *filesTotal));
}

void LogoPage::AnswerUpdateQuery() {
  engine::Component* registered = facade()->GetManager<engine::Component>(Kestrel::ManagerName::Game);
  auto* manager = dynamic_cast<Kestrel::GameManager*>(registered);
  if (manager == nullptr) {
    Util::LogError(registered == nullptr
                       ? "launch page: the download was accepted but no manager is registered as \"GameManager\""
                       : "launch page: the download was accepted but \"GameManager\" is not the resource update");
    return;
  }
  manager->OnUpdateQueryResult();
}

void LogoPage::SendUpdateMessage(const std::string& text) {
  facade()->SendMessageCommand(NotiConst::UPDATE_MESSAGE, text);
}

void LogoPage::SendError(const std::string& text, Action retry) {
  facade()->SendMessageCommand(NotiConst::ERROR_MESSAGE, text, std::move(retry));
}

// Status line and bar.

void LogoPage::SetHintText(const std::string& text) {
  SetMessage(text);
}

void LogoPage::SetMessage(const std::string& text) {
  if (_message) _message->SetText(text);
}

void LogoPage::SetDownloadFileProgress(float value) {
  if (_progressBar) _progressBar->SetFillAmount(value);
}

void LogoPage::FinishServerHost() {
  _isServerHostOK = true;
  CheckToShowNextPage();
}

void LogoPage::RestartGame() {
  OwnerRuntime().LoadScene("LoadingScene");
}

// The gate.

void LogoPage::DoFetchGateAddress() {
  Util::Log("Re-fetch gate network");
  FetchAddress(ServerType::Gate, Global::GateHost, NetworkAddressSource::Unknown,
               [this](const std::string& address) { OnFetchGateAddress(address); });
}

void LogoPage::FetchAddress(ServerType serverType, const std::string& domain, NetworkAddressSource from,
                            std::function<void(const std::string&)> finished) {
  if (NetworkFetcher::Instance == nullptr) {
    // A scene without its fetcher finds no address: the page's error box
    // says so and its button tries again.
    Util::LogError("launch page: no address fetcher in the scene to look up " + domain);
    finished("");
    return;
  }
  // The fetcher outlives a page that goes while a fetch runs (a shell that
  // starts without it): its answer then reaches nobody.
  NetworkFetcher::Instance->FetchNextNetworkAddress(
      serverType, domain, from, [self = Self(), finished = std::move(finished)](const std::string& address) {
        if (self) finished(address);
      });
}

void LogoPage::OnFetchGateAddress(const std::string& address) {
  Util::Log("===================gate address: " + address);
  if (!address.empty()) {
    StartTask(GetDataFromGateServer(address));
    return;
  }
  SendError(Global::GetHintMessage(HintCode::Gate) + ": " + Global::GetHintMessage(HintCode::NoNetwork),
            [this] { DoFetchGateAddress(); });
}

engine::Task LogoPage::GetDataFromGateServer(std::string gateAddress) {
  const std::string url = Global::GateUrlOf(gateAddress) + "Marzipan/ServerInfo";
  const engine::HttpRequestPtr request = engine::HttpRequest::Create(url, engine::HttpMethod::Post);
  request->SetTimeout(std::chrono::seconds(Kestrel::HttpManager::GateTimeout));
  if (auto proxy = Global::GetProxyOfHost(ServerType::Gate)) {
    request->SetProxy(std::move(*proxy));
  } else {
    request->SetNoProxy();
  }
  Util::Log("gate request url: " + url);
  request->AddField("m", DataDecode::EncryptLuaProto("{}", false, Thirdparty::EntryP()));
  request->AddHeader("Mac", Global::deviceIdentifier());
  // The domain also when the URL holds a bare address: the server and its
  // certificate are chosen by this name.
  request->AddHeader("Host", Global::GateHost);

  co_await Kestrel::SendAndWait(client_, request);

  if (!request->Succeeded()) {
    if (Global::HasNextAddressSource(Global::GateAddressSource)) {
      FetchAddress(ServerType::Gate, Global::GateHost, Global::GateAddressSource,
                   [this](const std::string& address) { OnFetchGateAddress(address); });
    } else {
      SendError(Global::GetHintMessage(HintCode::Gate) + ": " + Global::GetHttpHintMessage(request.get()),
                [this] { DoFetchGateAddress(); });
    }
    co_return;
  }

  const std::string text = DataDecode::DecryptLuaProto(request->Response()->BodyAsText(), false, Thirdparty::EntryP());
  Util::Log("request result: " + text);
  Kestrel::AppliedGateReply applied;
  try {
    applied = Kestrel::ApplyGateReply(GateInfo::CreateFromJSON(text));
  } catch (const std::exception& error) {
    // Nothing of a reply that cannot be read reaches the address state, and
    // the run does not go on: the user gets the gate's error box and retries.
    Util::LogError(std::string("gate reply from ") + url + " rejected: " + error.what());
    SendError(Global::GetHintMessage(HintCode::Gate) + ": " + Global::GetHintMessage(HintCode::RequestError),
              [this] { DoFetchGateAddress(); });
    co_return;
  }
  _forceOpenProxy = applied.forceOpenProxy;
  if (CheckMaintainAndUpdate()) ProceedToGame(_forceOpenProxy);
}

bool LogoPage::CheckMaintainAndUpdate() {
  switch (
      Kestrel::DecideAfterGateReply({Global::ServerStatus, UBD(), Global::CurrentBigVersion(), Global::MinServerVersion,
                                     Global::MaxServerVersion, Global::EnablePackageUpdateHint})) {
    case Kestrel::GateDecision::Maintenance:
      Util::Log("维护中");
      ShowMessageBox(Global::MaintainDesc, kMaintainButton, [this] { RestartGame(); });
      return false;
    case Kestrel::GateDecision::ForcedUpdate:
      Util::Log("强制更新");
      ShowMessageBox(Global::PackageUpdateHint, Global::PackageButtonDesc, [this] { OpenPackgeUpdateUrl(); });
      return false;
    case Kestrel::GateDecision::OptionalUpdate:
      Util::Log("可选更新");
      ShowQueryBox(
          Global::PackageUpdateHint, [this] { OpenPackgeUpdateUrl(); }, [this] { SkipPackageUpdate(); });
      return false;
    case Kestrel::GateDecision::GoOn:
      return true;
  }
  return true;
}

bool LogoPage::UBD() {
  if (Global::BD.empty()) return false;
  return Global::BD.find(Global::deviceIdentifier()) != std::string::npos;
}

void LogoPage::ProceedToGame(bool forceOpenProxy) {
  if (Kestrel::AppConst::UpdateMode && !forceOpenProxy) {
    SendUpdateMessage(kFetchResource);
    DoFetchResourceAddress();
    return;
  }
  // Through the proxy the resource host is already the domain behind it; with
  // updating off no resource server is needed at all.
  SendUpdateMessage("");
  _isServerHostOK = true;
  CheckToShowNextPage();
}

void LogoPage::DoFetchResourceAddress() {
  FetchAddress(ServerType::Resource, Global::ResourceHost, NetworkAddressSource::Unknown,
               [this](const std::string& address) { OnFetchResourceAddress(address); });
}

void LogoPage::OnFetchResourceAddress(const std::string& address) {
  Util::Log("===================resource address: " + address);
  if (!address.empty()) {
    _isServerHostOK = true;
    CheckToShowNextPage();
    return;
  }
  SendError(Global::GetHintMessage(HintCode::ResourceServer) + ": " + Global::GetHintMessage(HintCode::NoNetwork),
            [this] { DoFetchResourceAddress(); });
}

void LogoPage::SkipPackageUpdate() {
  // Declining the package goes on as if none had been offered: with the
  // reply's own choice of the proxy for the resource server.
  ProceedToGame(_forceOpenProxy);
}

void LogoPage::OpenPackgeUpdateUrl() {
  Global::OpenURL(Global::PackageUpdateLink);
}

// The three conditions.

void LogoPage::FinishTime() {
  _isTimeOK = true;
  CheckToShowNextPage();
}

void LogoPage::ChannelDataChanged() {
  if (_isChannelDataOk) return;
  _isChannelDataOk = Thirdparty::CheckLoginDataInLogoPage();
  if (_isChannelDataOk) CheckToShowNextPage();
}

void LogoPage::CheckToShowNextPage() {
  if (!_isTimeOK || !_isServerHostOK || !_isChannelDataOk) return;
  if (!GameManager) {
    Util::LogError("launch page: ready to start, but the page has no \"GameManager\" object");
    return;
  }
  GameManager->SetActive(true);
}

// Boxes and buttons.

void LogoPage::ShowMessageBox(const std::string& text, const std::string& buttonText, Action action,
                              bool showUploadButton) {
  if (_messageBox) _messageBox->SetActive(true);
  if (_messageLabel) _messageLabel->SetText(text);
  if (_messageBoxButtonLabel) _messageBoxButtonLabel->SetText(buttonText);
  _messageButtonCallBack = std::move(action);
  if (_errorUploadButton) _errorUploadButton->SetActive(showUploadButton);
}

void LogoPage::ShowQueryBox(const std::string& text, Action confirm, Action cancel) {
  if (_queryBox) _queryBox->SetActive(true);
  if (_queryLabel) _queryLabel->SetText(text);
  _queryConfirmCallBack = std::move(confirm);
  _queryCancelCallBack = std::move(cancel);
}

void LogoPage::ShowError(const std::string& text, const std::string& buttonText, bool showUploadButton) {
  ShowMessageBox(
      text, buttonText, [this] { RestartGame(); }, showUploadButton);
}

void LogoPage::OnButtonClick(engine::SceneObject& button) {
  // The action is taken out first: it may show the box again with a new one.
  auto run = [](Action& stored) {
    const Action action = stored;
    if (action) action();
  };
  if (_messageBoxButton.Get() == &button) {
    _messageBox->SetActive(false);
    run(_messageButtonCallBack);
  } else if (_errorUploadButton.Get() == &button) {
    Global::OpenURL(UploadPageUrl());
  } else if (_queryConfirmButton.Get() == &button) {
    _queryBox->SetActive(false);
    run(_queryConfirmCallBack);
  } else if (_queryCancelButton.Get() == &button) {
    _queryBox->SetActive(false);
    run(_queryCancelCallBack);
  }
}
