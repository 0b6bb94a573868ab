#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime/handle.h"
#include "engine/runtime/task.h"
#include "shell/core/base.h"
#include "shell/launch/state/global.h"
#include "shell/net/request_wait.h"

namespace engine {
class AtlasSprite;
class TextLabel;
}  // namespace engine

// The first screen of every run. It finds a reachable gate, asks it for the
// server set, the version policy and the package-update offer, stops for
// maintenance or a forced package update (or offers an optional one), finds
// the resource server, and once the minimum display time has passed, the
// server addresses are settled and the channel's login data is there, it
// activates the inactive "GameManager" object that carries `Main`. While the
// resource update runs it shows its progress, questions and errors, which
// arrive as facade messages, and it destroys its own object on
// "ResourceInited".
//
// The page is a component on the root of the launch scene description
// ("LogoPage"); the nodes it drives are found under that object by path.
//
// Threads: everything runs on the main thread, except that a message may be
// delivered from another thread (the thread manager's worker sends
// "UpdateExtract"): such a message is queued and handled on the main thread in
// the page's next frame, never drawn from the worker. No queued message runs
// after the page is destroyed.
//
// Callbacks: fetcher callbacks and gate request completions run on the main
// thread; the page's tasks and scheduled calls end with it, so none reaches a
// destroyed page. Box actions run after their box is hidden, so an action may
// show the same box again.
class LogoPage : public View {
 public:
  using Action = std::function<void()>;

  // The live page, or none.
  static LogoPage* Instance;
  // True until the first page of the process has started.
  static inline bool FirstEnter = true;

  // The names the page receives, in the order it registers them.
  static const std::vector<std::string>& MessageNames();
  // The seconds the page stays up at least before the game may start.
  static constexpr double MINIMUM_DISPLAY_SECONDS = 2.0;
  // Where the problem-report page lives on the report host.
  static constexpr const char* UPLOAD_PAGE_PATH = "/wx/upload_question.html";
  // The problem-report page: "https://" + the configuration's `problemReportHost` + the path.
  static std::string UploadPageUrl();

  // The inactive object carrying `Main`; the scene sets it.
  engine::ObjectRef GameManager;

  ~LogoPage() override;

  void OnCreate() override;
  void OnFirstRun() override;
  void OnUpdate() override;
  void OnDestroy() override;

  void OnMessage(Kestrel::IMessage& message) override;

  // The channel bridge's news that login data arrived.
  void ChannelDataChanged();
  void SetHintText(const std::string& text);
  void SetMessage(const std::string& text);
  void SetDownloadFileProgress(float value);
  void FinishServerHost();
  // Loads the restart scene "LoadingScene".
  void RestartGame();

  void DoFetchGateAddress();
  void OnFetchGateAddress(const std::string& address);
  engine::Task GetDataFromGateServer(std::string gateAddress);
  bool CheckMaintainAndUpdate();
  static bool UBD();
  void ProceedToGame(bool forceOpenProxy);
  void DoFetchResourceAddress();
  void OnFetchResourceAddress(const std::string& address);
  void SkipPackageUpdate();
  void OpenPackgeUpdateUrl();
  void FinishTime();
  void CheckToShowNextPage();

  void ShowMessageBox(const std::string& text, const std::string& buttonText, Action action,
                      bool showUploadButton = false);
  void ShowQueryBox(const std::string& text, Action confirm, Action cancel = {});
  void ShowError(const std::string& text, const std::string& buttonText, bool showUploadButton = false);
  void OnButtonClick(engine::SceneObject& button);

  bool IsTimeOK() const { return _isTimeOK; }
  bool IsServerHostOK() const { return _isServerHostOK; }
  bool IsChannelDataOk() const { return _isChannelDataOk; }

 private:
  // A message that reached the page off the main thread, kept as text.
  struct QueuedMessage {
    std::string name;
    std::string body;
    Action callback;
    bool hasCallback = false;
  };

  void FetchAddress(ServerType serverType, const std::string& domain, NetworkAddressSource from,
                    std::function<void(const std::string&)> finished);
  void HandleMessage(const std::string& name, const std::string& body, const Action* callback);
  void ShowUpdateExtract(const std::string& body);
  void ShowFileUpdated(const std::string& body);
  void AnswerUpdateQuery();
  void SendUpdateMessage(const std::string& text);
  void SendError(const std::string& text, Action retry);
  void FindNodes();
  void ShowProgressRoot();

  engine::ObjectRef _progressRoot;
  engine::ComponentRef<engine::AtlasSprite> _progressBar;
  engine::ComponentRef<engine::TextLabel> _message;
  engine::ObjectRef _messageBox;
  engine::ComponentRef<engine::TextLabel> _messageLabel;
  engine::ObjectRef _messageBoxButton;
  engine::ComponentRef<engine::TextLabel> _messageBoxButtonLabel;
  engine::ObjectRef _errorUploadButton;
  engine::ObjectRef _queryBox;
  engine::ComponentRef<engine::TextLabel> _queryLabel;
  engine::ObjectRef _queryConfirmButton;
  engine::ObjectRef _queryCancelButton;
  engine::ComponentRef<engine::TextLabel> _version;
  Action _messageButtonCallBack;
  Action _queryConfirmCallBack;
  Action _queryCancelCallBack;
  bool _isTimeOK = false;
  bool _isServerHostOK = false;
  bool _isChannelDataOk = false;
  // The last gate reply sent the resource server through the proxy.
  bool _forceOpenProxy = false;

  std::thread::id mainThread_;
  std::mutex queueMutex_;
  std::vector<QueuedMessage> queued_;
  engine::BorrowedHttpClient client_;  // the process's, borrowed at creation
};
