#include "apps/kestrel/live_reload.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/runtime/scene_object.h"
#include "shell/core/app_const.h"
#include "shell/core/facade.h"
#include "shell/core/manager_name.h"
#include "shell/core/util.h"
#include "shell/launch/page/logo_page.h"
#include "shell/launch/state/global.h"
#include "shell/net/http_manager.h"
#include "shell/update/game_manager.h"

namespace Kestrel::app {
namespace {

using State = GameManager::ResourceState;

// The index the game's update took last, as it wrote it into the data folder.
std::optional<std::string> TakenIndex() {
  std::ifstream file(Util::DataPath() + AppConst::FILE_LIST_NAME, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

GameManager* CurrentGame() {
  return AppFacade::Instance()->GetManager<GameManager>(ManagerName::Game);
}

// Whether the game's update has taken the server's index: from then on the
// data folder's copy is the one this game runs on (or is bringing in).
bool HasTakenAnIndex(const GameManager& game) {
  const State state = game.CurrentState();
  return state == State::UpdateFile || state == State::WaitUpdateQuery || state == State::Initialized;
}

}  // namespace

IndexVerdict CompareIndex(const std::optional<std::string>& served, const std::optional<std::string>& taken) {
  if (!served) return IndexVerdict::NotFetched;
  return served == taken ? IndexVerdict::Same : IndexVerdict::Changed;
}

// One fetch of the index: what it brought, filled in by the HTTP manager's
// callback, and the manager it went through (a restart takes the manager and
// the callback with it).
struct LiveReload::Poll {
  engine::ComponentRef<engine::Component> sentThrough;
  bool done = false;
  std::optional<std::string> served;
  std::string failure;
};

LiveReload::LiveReload(engine::Runtime& runtime, std::ostream& out) : runtime_(runtime), out_(out) {}

LiveReload::~LiveReload() = default;

void LiveReload::AfterFrame() {
  if (restarting_) {
    StartNewGame();
    return;
  }
  if (newGamePending_) FollowNewGame();
  PollIndex();
}

void LiveReload::PollIndex() {
  if (poll_) {
    if (poll_->done) {
      const auto finished = std::move(poll_);
      Answered(finished->served, finished->failure);
    } else if (!poll_->sentThrough) {
      poll_.reset();  // its manager went, and the callback with it
    }
    return;
  }
  GameManager* game = CurrentGame();
  if (game == nullptr) return;
  // Once taken, the data folder keeps the index, also through a pass that
  // failed and went back to fetching one (which only a retry would do).
  if (HasTakenAnIndex(*game)) indexTakenBy_ = game->Self();
  auto* http = AppFacade::Instance()->GetManager<HttpManager>(ManagerName::Http);
  const double now = runtime_.Clock().UnscaledTime();
  if (http == nullptr || !(indexTakenBy_ == game->Self()) || now - lastPoll_ < POLL_SECONDS) return;
  lastPoll_ = now;
  auto poll = std::make_shared<Poll>();
  poll->sentThrough = http->Self();
  poll_ = poll;
  http->SendDownload(game->GetFileDownloadUrl(AppConst::FILE_LIST_NAME), Global::ResourceHost, HttpMethod::Get,
                     AppConst::FILE_LIST_NAME,
                     [weak = std::weak_ptr<Poll>(poll)](const std::string&, const HttpRequestPtr& request) {
                       const auto poll = weak.lock();
                       if (!poll) return;
                       poll->done = true;
                       if (RequestSucceeded(request)) {
                         poll->served = request->Response()->BodyAsText();
                       } else if (!request->ErrorText().empty()) {
                         poll->failure = request->ErrorText();
                       } else if (request->Response() != nullptr) {
                         poll->failure = "status " + std::to_string(request->Response()->StatusCode());
                       } else {
                         poll->failure = std::string(engine::ToString(request->State()));
                       }
                     });
}

void LiveReload::Answered(const std::optional<std::string>& served, const std::string& failure) {
  switch (CompareIndex(served, TakenIndex())) {
    case IndexVerdict::NotFetched:
      if (!failureSaid_) {
        out_ << "kestrel: live: the CDN's index did not come (" << failure << "); asking again" << std::endl;
        failureSaid_ = true;
      }
      return;
    case IndexVerdict::Same:
      failureSaid_ = false;
      return;
    case IndexVerdict::Changed:
      failureSaid_ = false;
      Restart();
      return;
  }
}

void LiveReload::Restart() {
  out_ << "kestrel: live: the CDN's index changed; restarting the game" << std::endl;
  changedAt_ = std::chrono::steady_clock::now();
  restarting_ = true;
  newGamePending_ = false;
  // The new game scene's address fetcher clears the addresses when it is
  // made; they are put back before its game manager starts.
  foundAddresses_.emplace();
  runtime_.LoadScene("LoadingScene");
}

void LiveReload::StartNewGame() {
  // The restart scene's RestartGame component has built the game scene anew
  // once an inactive "GameManager" object is there; before, there is the old
  // one (kept across scene loads, and active) or none.
  engine::ObjectRef gameObject;
  for (const auto& root : runtime_.RootObjects()) {
    if (root->Name() == ManagerName::Game && !root->IsActive()) gameObject = root;
  }
  if (!gameObject) return;
  if (LogoPage::Instance != nullptr) runtime_.DestroyNow(LogoPage::Instance->Owner().Ref());
  foundAddresses_.reset();
  gameObject->SetActive(true);
  restarting_ = false;
  newGamePending_ = true;
}

void LiveReload::FollowNewGame() {
  GameManager* game = CurrentGame();
  if (game == nullptr) return;
  if (game->CurrentState() == State::WaitUpdateQuery) game->OnUpdateQueryResult();
  const auto took = [this] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - changedAt_).count();
  };
  if (game->CurrentState() == State::Initialized) {
    // A start that failed is ShellRun's to print.
    if (game->ScriptsStarted()) {
      out_ << "kestrel: live: the game restarted on the new index in " << took() << " ms" << std::endl;
    }
    newGamePending_ = false;
  } else if (!game->FailedFiles().empty() &&
             static_cast<std::size_t>(game->FileUpdateIndex()) >= game->FileUpdateList().size()) {
    // Without the launch page no box shows the failure; the next change of
    // the index restarts the game again.
    std::string files;
    for (const auto& name : game->FailedFiles()) files += (files.empty() ? "" : ", ") + name;
    out_ << "kestrel: live: the update after the restart failed for " << files
         << "; the next change of the CDN's index restarts the game again" << std::endl;
    newGamePending_ = false;
  }
}

}  // namespace Kestrel::app
