#include "shell/update/game_manager.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "engine/device/application.h"
#include "engine/device/package_reader.h"
#include "engine/lua/object_handles.h"
#include "engine/runtime/log.h"
#include "engine/runtime/runtime.h"
#include "engine/runtime/scene_object.h"
#include "shell/core/app_config.h"
#include "shell/core/app_const.h"
#include "shell/core/configuration.h"
#include "shell/core/controller.h"
#include "shell/core/noti_const.h"
#include "shell/core/util.h"
#include "shell/crypto/index_signature.h"
#include "shell/crypto/md5.h"
#include "shell/launch/state/global.h"
#include "shell/net/http_manager.h"
#include "shell/net/network_fetcher.h"
#include "shell/net/socket/network_manager.h"
#include "shell/script/lua_manager.h"
#include "shell/script/script_calls.h"
#include "shell/update/data_root.h"
#include "shell/update/packaged_read_ahead.h"
#include "shell/update/replacing_file_writer.h"
#include "shell/update/resource_names.h"
#include "shell/update/staging_folder.h"

namespace Kestrel {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

using update::FolderOf;

std::string Lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

update::StagingFolder Staging() {
  return update::StagingFolder(update::DataRoot());
}

std::string_view BodyView(const HttpRequestPtr& request) {
  const auto* response = request->Response();
  if (response == nullptr) return {};
  const auto& body = response->Body();
  return {reinterpret_cast<const char*>(body.data()), body.size()};
}

// Whether the data folder is the package's own tree (the desktop layout):
// then extraction would wipe the files it is about to copy.
bool DataFolderIsPackageTree(const std::string& dataPath, const std::string& resPath) {
  if (resPath.starts_with("jar:")) return false;
  std::error_code error;
  const auto data = std::filesystem::weakly_canonical(FolderOf(dataPath), error);
  if (error) return false;
  const auto package = std::filesystem::weakly_canonical(FolderOf(resPath), error);
  return !error && data == package;
}

}  // namespace

const GameManager::UpdateMap GameManager::EmptyFiles;

std::string_view ToString(GameManager::ResourceState state) {
  using State = GameManager::ResourceState;
  switch (state) {
    case State::None:
      return "None";
    case State::ExtractFile:
      return "ExtractFile";
    case State::DownloadFile:
      return "DownloadFile";
    case State::UpdateFile:
      return "UpdateFile";
    case State::WaitUpdateQuery:
      return "WaitUpdateQuery";
    case State::Initialized:
      return "Initialized";
  }
  return "Unknown";
}

GameManager::GameManager() : _fileUpdateMap(std::make_unique<UpdateMap>()) {}

GameManager::~GameManager() = default;

std::string GameManager::CurrentVersionText() {
  return std::to_string(AppConfig::MajorVersion) + "." + std::to_string(AppConfig::MinorVersion);
}

void GameManager::OnCreate() {
  // The activity's call when the player leaves the game from its side.
  RegisterMessageHandler("OnExitGame", [this](const std::string& code) { OnExitGame(code); });
  Init();
}

void GameManager::Init() {
  Owner().KeepAliveAcrossLoads();
  CheckExtractResource();
  engine::Screen::SetSleepTimeout(engine::Screen::NEVER_SLEEP);
  engine::Screen::SetTargetFrameRate(AppConst::GameFrameRate);
  OwnerRuntime().Clock().SetTargetFrameRate(AppConst::GameFrameRate);
}

void GameManager::CheckExtractResource() {
  _currentState = ResourceState::ExtractFile;
  facade()->SendMessageCommand(NotiConst::RESOURCE_LOADING);

  const std::string dataPath = Util::DataPath();
  std::error_code error;
  const bool extracted = std::filesystem::is_directory(FolderOf(dataPath), error) &&
                         std::filesystem::is_directory(dataPath + "lua/", error) &&
                         std::filesystem::exists(dataPath + AppConst::FILE_LIST_NAME, error);
  if (extracted) {
    const std::string versionFile = dataPath + EXTRACT_VERSION_FILE;
    if (std::filesystem::exists(versionFile, error)) {
      const std::string current = CurrentVersionText();
      std::string stored = ReadText(versionFile);
      if (stored.starts_with(kByteOrderMark)) stored.erase(0, kByteOrderMark.size());
      Util::Log("current version str: " + current + "; last version str: " + stored);
      if (stored == current) {
        OnExtractResourceFinished();
        return;
      }
    } else {
      Util::Log("extract version file not exist");
    }
  }
  if (AppConst::DebugMode) {
    OnExtractResourceFinished();
    return;
  }
  if (DataFolderIsPackageTree(dataPath, Util::AppContentPath())) {
    // Nothing to copy, and wiping the folder would delete the package itself.
    Util::Log("data folder is the package's folder; nothing to extract");
    OnExtractResourceFinished();
    return;
  }
  if (_extractionStarted) return;
  _extractionStarted = true;
  facade()->SendMessageCommand(NotiConst::START_EXTRACTING);
  // The folder is not wiped first: each packaged file is renamed over its old
  // copy, and what the package does not list goes only at the end, so a kill
  // at any point leaves every file whole. Without the version file, a start
  // after such a kill extracts again.
  const auto folder = FolderOf(dataPath);
  std::filesystem::remove(dataPath + EXTRACT_VERSION_FILE, error);
  if (error) engine::Log::Error("cannot delete " + dataPath + EXTRACT_VERSION_FILE + ": " + error.message());
  // What the extraction writes is verified only once it has been hashed.
  const std::string record = dataPath + std::string(update::kVerifiedRecordName);
  std::filesystem::remove(record, error);
  if (error) engine::Log::Error("cannot delete " + record + ": " + error.message());
  std::filesystem::create_directories(folder, error);
  if (error) engine::Log::Error("cannot create the data folder " + folder.string() + ": " + error.message());
  StartTask(OnExtractResource(AppConst::FILE_LIST_NAME));
}

engine::Task GameManager::OnExtractResource(std::string resourceFileName) {
  const std::string resPath = Util::AppContentPath();
  const std::string dataPath = Util::DataPath();
  const bool inPackage = engine::Application::Platform() == engine::RuntimePlatform::Android;
  const auto dataRoot = FolderOf(dataPath);
  const update::StagingFolder staging(dataRoot);

  std::string infile = resPath + resourceFileName;
  std::string outfile = dataPath + resourceFileName;
  engine::PackageReadResult index;
  if (inPackage) {
    update::PackagedReadAhead read({infile});
    co_await engine::Until([&read] { return read.Ready(); });
    index = read.TakeNext();
  } else {
    index = engine::PackageReader().Read(infile);
  }
  if (!index) {
    // Without the packaged index there is nothing to extract and no version
    // file may be written; the retry reads the package again.
    engine::Log::Error("extraction stopped: " + index.error);
    facade()->SendMessageCommand(NotiConst::ERROR_MESSAGE, Global::GetHintMessage(HintCode::UpdateLaunchFile),
                                 [self = Self(), this, resourceFileName] {
                                   if (self.Get() != nullptr) StartTask(OnExtractResource(resourceFileName));
                                 });
    co_return;
  }
  // What an earlier version left half done is of no use to this one.
  staging.Clear();
  if (const auto failed = update::WriteReplacing(staging, outfile, index.content, update::Durability::Later)) {
    ReportWriteFailure(*failed);
    co_return;
  }
  if (inPackage) co_await engine::NextFrame();
  co_await engine::EndOfFrame();

  const update::ParsedIndex names = update::ParseExtractNames(index.content);
  index = {};
  for (const auto& refused : names.refused) engine::Log::Warning(refused);
  const std::size_t totalFileNum = names.lines.size();
  update::InsideCheck staysInside(dataRoot);
  std::vector<std::string> sources;
  std::vector<bool> accepted;
  std::unordered_set<std::string> listed;
  for (const auto& line : names.lines) {
    accepted.push_back(staysInside(dataRoot / line.name));
    if (accepted.back()) {
      sources.push_back(resPath + line.name);
      listed.insert(line.name);
    } else {
      engine::Log::Warning("packaged file " + line.name + " refused: it leads outside " + dataRoot.string());
    }
  }
  std::optional<update::PackagedReadAhead> reads;
  if (inPackage) reads.emplace(sources);
  engine::PackageReader plainReader;

  std::size_t currentFileIndex = 1;
  for (std::size_t i = 0; i < names.lines.size(); ++i) {
    const auto& name = names.lines[i].name;
    if (accepted[i]) {
      infile = resPath + name;
      outfile = dataPath + name;
      Util::Log("start extract file: " + infile);
      engine::PackageReadResult file;
      if (inPackage) {
        co_await engine::Until([&reads] { return reads->Ready(); });
        file = reads->TakeNext();
      } else {
        file = plainReader.Read(infile);
      }
      if (!file) {
        // Left out; with updating on, the index comparison lists it.
        engine::Log::Warning("cannot extract " + name + ": " + file.error);
      } else {
        // The package decides the tree: what an earlier run left in the way
        // would have gone with the old folder anyway.
        if (const auto obstacle = update::ObstacleFor(dataRoot, name)) {
          engine::Log::Warning("packaged file " + name + ": " + obstacle->what + "; removed");
          std::error_code error;
          std::filesystem::remove_all(obstacle->path, error);
        }
        if (const auto failed = update::WriteReplacing(staging, outfile, file.content, update::Durability::Later)) {
          ReportWriteFailure(*failed);
          co_return;
        }
      }
      if (inPackage) co_await engine::NextFrame();
    }
    facade()->SendMessageCommand(NotiConst::UPDATE_EXTRACT,
                                 std::to_string(currentFileIndex) + "/" + std::to_string(totalFileNum));
    ++currentFileIndex;
    co_await engine::EndOfFrame();
  }
  reads.reset();
  // The tree becomes the package's, as an emptied folder would have made it.
  listed.insert(AppConst::FILE_LIST_NAME);
  for (const auto& problem : update::RemoveUnlisted(dataRoot, listed)) engine::Log::Warning(problem);
  // One flush for the whole copy, before the version file records it done.
  if (const auto failed = update::FlushFileSystemOf(dataRoot)) {
    ReportWriteFailure(*failed);
    co_return;
  }
  facade()->SendMessageCommand(NotiConst::UPDATE_EXTRACT,
                               std::to_string(totalFileNum) + "/" + std::to_string(totalFileNum));
  co_await engine::EndOfFrame();
  WriteExtractVersionFile();
  co_await engine::Seconds(0.1);
  OnExtractResourceFinished();
}

void GameManager::ReportWriteFailure(const std::string& what) {
  Util::Log("IOException ====> " + what);
  engine::Log::Error(what);
  NotifyErrorOfIO();
}

void GameManager::WriteExtractVersionFile() {
  Util::Log("writing extract version file");
  const std::string file = Util::DataPath() + EXTRACT_VERSION_FILE;
  if (const auto failed = update::WriteReplacing(Staging(), file, std::string(kByteOrderMark) + CurrentVersionText())) {
    // Without the file the next start extracts again, which is safe.
    engine::Log::Error(*failed);
  }
}

void GameManager::OnExtractResourceFinished() {
  if (_currentState == ResourceState::ExtractFile) _currentState = ResourceState::DownloadFile;
  if (AppConst::UpdateMode) {
    DownloadIndexFile();
  } else {
    OnGetUpdateList(EmptyFiles);
  }
}

void GameManager::MakeSureDataPathExist() {
  std::error_code error;
  std::filesystem::create_directories(FolderOf(Util::DataPath()), error);
}

HttpManager* GameManager::Http() {
  return facade()->GetManager<HttpManager>(ManagerName::Http);
}

std::string GameManager::GetFileDownloadUrl(const std::string& fileName) const {
  // The name stays as written everywhere else; only its URL escapes what a
  // URL path cannot hold.
  return Global::ResourceUrlOf(Global::ResourceAddress) + update::UrlPathOf(fileName) +
         "?v=" + std::to_string(Global::SvnVersion);
}

void GameManager::DownloadIndexFile() {
  const std::string url = GetFileDownloadUrl(AppConst::FILE_LIST_NAME);
  Util::Log("launch file url: " + url);
  HttpManager* http = Http();
  if (http == nullptr) {
    engine::Log::Error("GameManager: no \"HttpManager\" is registered; cannot request " + url);
    return;
  }
  // An index past its byte bound is cut off while it arrives, not read whole.
  http->SendDownload(
      url, Global::ResourceHost, HttpMethod::Get, AppConst::FILE_LIST_NAME,
      HttpManager::DownloadTarget{std::nullopt, update::kMostIndexBytes, 0, nullptr},
      [self = Self(), this](const std::string& dstFileName, const HttpRequestPtr& request) {
        if (self.Get() != nullptr) OnIndexFiledDownloaded(dstFileName, request);
      },
      nullptr);
}

void GameManager::OnIndexFiledDownloaded(const std::string& dstFileName, const HttpRequestPtr& request) {
  MakeSureDataPathExist();
  if (!RequestSucceeded(request)) {
    if (!request->ErrorText().empty()) engine::Log::Warning("the index was not fetched: " + request->ErrorText());
    RecoverIndex(request);
    return;
  }
  if (!Configuration::Active().indexPublicKey.empty()) {
    DownloadIndexSignature(dstFileName, request);
    return;
  }
  TakeIndex(dstFileName, request);
}

void GameManager::DownloadIndexSignature(const std::string& dstFileName, const HttpRequestPtr& indexRequest) {
  const std::string url = GetFileDownloadUrl(std::string(update::kIndexSignatureName));
  HttpManager* http = Http();
  if (http == nullptr) return;
  // A signature is 128 hex digits; anything much longer is not one.
  constexpr std::uint64_t kMostSignatureBytes = 1024;
  http->SendDownload(
      url, Global::ResourceHost, HttpMethod::Get, std::string(update::kIndexSignatureName),
      HttpManager::DownloadTarget{std::nullopt, kMostSignatureBytes, 0, nullptr},
      [self = Self(), this, dstFileName, indexRequest](const std::string&, const HttpRequestPtr& signatureRequest) {
        if (self.Get() == nullptr) return;
        const std::string refused = "the index from " + indexRequest->Url() + " is not used: ";
        if (!RequestSucceeded(signatureRequest)) {
          const auto* response = signatureRequest->Response();
          const std::string reason = !signatureRequest->ErrorText().empty() ? signatureRequest->ErrorText()
                                     : response != nullptr ? "status " + std::to_string(response->StatusCode())
                                                           : std::string(engine::ToString(signatureRequest->State()));
          engine::Log::Warning(refused + "its signature " + signatureRequest->Url() + " was not fetched: " + reason);
          RecoverIndex(signatureRequest);
          return;
        }
        if (const auto refusal =
                Crypto::SignatureRefusal(Configuration::Active().indexPublicKey,
                                         Crypto::AsBytes(BodyView(indexRequest)), BodyView(signatureRequest))) {
          engine::Log::Warning(refused + *refusal);
          RecoverIndex(indexRequest);
          return;
        }
        TakeIndex(dstFileName, indexRequest);
      },
      nullptr);
}

void GameManager::TakeIndex(const std::string& dstFileName, const HttpRequestPtr& request) {
  const std::string dataPath = Util::DataPath();
  const auto dataRoot = FolderOf(dataPath);
  update::ParsedIndex index = update::ParseIndex(request->Response()->BodyAsText());
  if (index.damage) {
    // Nothing of it is used: the local index and files stay as they are.
    engine::Log::Warning("the index from " + request->Url() + " is not used: " + *index.damage);
    RecoverIndex(request);
    return;
  }
  // Written before the comparison, so a run stopped from here on lists the
  // same files next time.
  const update::StagingFolder staging(dataRoot);
  if (const auto failed = update::WriteReplacing(staging, dataPath + dstFileName, BodyView(request))) {
    ReportWriteFailure(*failed);
    return;
  }
  update::Comparison comparison = CompareThroughRecord(std::move(index), BodyView(request));
  for (const auto& problem : comparison.problems) engine::Log::Warning(problem);
  _expectedMd5 = std::move(comparison.expectedMd5);
  // Downloads cut in an earlier run stay only when they can be continued.
  std::unordered_map<std::string, std::int64_t> resumable;
  for (const auto& [name, size] : comparison.updateList.Entries()) resumable[Lowered(_expectedMd5[name])] = size;
  for (const auto& removed : staging.KeepOnlyResumable(resumable)) Util::Log(removed);
  OnGetUpdateList(comparison.updateList);
}

void GameManager::RecoverIndex(const HttpRequestPtr& request) {
  if (Global::HasNextAddressSource(Global::ResourceAddressSource) && NetworkFetcher::Instance != nullptr) {
    NetworkFetcher::Instance->FetchNextNetworkAddress(ServerType::Resource, Global::ResourceHost,
                                                      Global::ResourceAddressSource,
                                                      [self = Self(), this](const std::string& address) {
                                                        if (self.Get() != nullptr) OnFetchResourceAddress(address);
                                                      });
  } else {
    HandleDownloadHttpError(request);
  }
}

void GameManager::OnGetUpdateList(const UpdateMap& updateList) {
  _failedFiles.clear();
  _fileUpdated.clear();
  _fileUpdateList.clear();
  _fileUpdateSize = 0;
  _fileUpdateIndex = 0;
  _fileRequestIndex = 0;
  _downloadGroup = std::make_shared<engine::RequestGroup>();
  _downloadConnections =
      std::clamp(Configuration::Active().downloadConnections, 1, Configuration::kMostDownloadConnections);
  _fileUpdateMap = std::make_unique<UpdateMap>(updateList);
  for (const auto& [name, size] : _fileUpdateMap->Entries()) {
    _fileUpdateList.push_back(name);
    _fileUpdated[name] = 0;
  }
  _fileUpdateSize = _fileUpdateMap->TotalSize();
  if (_currentState == ResourceState::DownloadFile) _currentState = ResourceState::UpdateFile;
  if (!_fileUpdateList.empty()) {
    _previousState = _currentState;
    _currentState = ResourceState::WaitUpdateQuery;
    facade()->SendMessageCommand(NotiConst::UPDATE_QUERY, update::MegabyteText(_fileUpdateSize));
  } else if (_currentState == ResourceState::UpdateFile) {
    FinishResourceUpdate();
  }
}

void GameManager::OnUpdateQueryResult() {
  if (_currentState != ResourceState::WaitUpdateQuery) {
    Util::Log("update query answered in state " + std::string(ToString(_currentState)) + "; ignored");
    return;
  }
  _currentState = _previousState;
  DownloadNextResourceFile();
}

std::string GameManager::StagingKeyOf(const std::string& name) const {
  const auto expected = _expectedMd5.find(name);
  return expected == _expectedMd5.end() ? std::string() : Lowered(expected->second);
}

void GameManager::OnFetchResourceAddress(const std::string& address) {
  Util::Log("=================== resource address: " + address);
  if (!address.empty()) {
    DownloadIndexFile();
  } else {
    NotifyErrorOfConnectResourceServer(Global::GetHintMessage(HintCode::ResourceServer) + ": " +
                                       Global::GetHintMessage(HintCode::NoNetwork));
  }
}

void GameManager::ReFetchResourceAddress() {
  if (NetworkFetcher::Instance == nullptr) {
    OnFetchResourceAddress("");
    return;
  }
  NetworkFetcher::Instance->FetchNextNetworkAddress(ServerType::Resource, Global::ResourceHost,
                                                    NetworkAddressSource::Unknown,
                                                    [self = Self(), this](const std::string& address) {
                                                      if (self.Get() != nullptr) OnFetchResourceAddress(address);
                                                    });
}

void GameManager::HandleDownloadHttpError(const HttpRequestPtr& request) {
  std::string line = "current state: " + std::string(ToString(_currentState)) +
                     "; request state: " + std::string(engine::ToString(request->State()));
  if (const auto* response = request->Response()) line += "; status code: " + std::to_string(response->StatusCode());
  Util::Log(line);
  if (_currentState == ResourceState::DownloadFile) {
    // A fetched index that could not be used has no outcome words of its own.
    std::string outcome = Global::GetHttpHintMessage(request.get());
    if (outcome.empty()) outcome = Global::GetHintMessage(HintCode::RequestError);
    NotifyErrorOfDownloadFile(Global::GetHintMessage(HintCode::ResourceServer) + ":" +
                              Global::GetHintMessage(HintCode::DownloadLaunchFile) + "," + outcome);
  }
}

void GameManager::NotifyErrorOfDownloadFile(const std::string& msg) {
  facade()->SendMessageCommand(NotiConst::ERROR_MESSAGE, msg, [self = Self(), this] {
    if (self.Get() != nullptr) ReFetchResourceAddress();
  });
}

void GameManager::NotifyErrorOfConnectResourceServer(const std::string& msg) {
  NotifyErrorOfDownloadFile(msg);
}

void GameManager::NotifyErrorOfIO() {
  facade()->SendMessageCommand(NotiConst::IO_ERROR_MESSAGE);
}

template <typename... Args>
bool GameManager::CallScript(const char* module, const char* func, const Args&... args) {
  const auto function = ScriptCalls::GetMethod(module, func);
  if (!function) return false;
  auto called = function->Call(args...);
  if (!called) throw ScriptFailure(std::move(called.error()));
  return true;
}

void GameManager::FinishResourceUpdate() {
  _currentState = ResourceState::Initialized;
  facade()->SendMessageCommand(NotiConst::RESOURCE_INITED, std::string());
  StartScripts("Logic/Game", "Game");
}

void GameManager::OnLaunchResourceInited() {
  StartScripts("Launcher/Launcher", "Launcher");
}

void GameManager::StartScripts(const char* file, const char* module) {
  auto* lua = LuaManager<Kestrel::LuaManager>();
  if (lua == nullptr) {
    _scriptStartFailure = std::string("no \"LuaScriptMgr\" is registered; ") + file + " does not start";
    engine::Log::Error("GameManager: " + *_scriptStartFailure);
    return;
  }
  try {
    lua->InitStart();
    lua->DoFile(file);
    _scriptsStarted = CallScript(module, "OnInitOK", Owner().Ref());
  } catch (const std::exception& failure) {
    _scriptStartFailure = failure.what();
    throw;
  }
}

void GameManager::OnUpdate() {
  Update();
}

void GameManager::Update() {
  if (_currentState != ResourceState::Initialized) return;
  const auto& clock = OwnerRuntime().Clock();
  CallScript("Game", "Update", static_cast<float>(clock.DeltaTime()), static_cast<float>(clock.UnscaledDeltaTime()));
}

void GameManager::OnPause(bool paused) {
  if (_currentState == ResourceState::Initialized) CallScript("Game", "OnApplicationPause", paused);
}

void GameManager::OnQuit() {
  if (_currentState == ResourceState::Initialized) CallScript("Game", "OnApplicationQuit");
}

void GameManager::OnDestroy() {
  // No download of this component writes on once it is gone.
  if (_downloadGroup) _downloadGroup->Stop("the game manager was destroyed");
  for (auto& [name, download] : std::exchange(_downloads, {})) download.Stop();
  try {
    if (auto* net = NetManager<Kestrel::NetworkManager>()) net->Unload();
  } catch (const ManagerTypeError&) {
    // A placeholder holds the slot: there is no connection to unload.
  }
  if (auto* lua = LuaManager<Kestrel::LuaManager>()) lua->Close();
  AppFacade::ClearInstance();
  Controller::ClearInstance();
  Util::Log("~GameManager was destroyed");
}

}  // namespace Kestrel
