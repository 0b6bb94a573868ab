#include "shell/update/game_manager.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

#include "engine/device/application.h"
#include "engine/device/package_reader.h"
#include "engine/lua/object_handles.h"
#include "engine/runtime/log.h"
#include "engine/runtime/runtime.h"
#include "engine/runtime/scene_object.h"
#include "shell/core/app_config.h"
#include "shell/core/app_const.h"
#include "shell/core/controller.h"
#include "shell/core/noti_const.h"
#include "shell/core/util.h"
#include "shell/crypto/md5.h"
#include "shell/launch/state/global.h"
#include "shell/net/http_manager.h"
#include "shell/net/network_fetcher.h"
#include "shell/net/socket/network_manager.h"
#include "shell/script/lua_manager.h"
#include "shell/script/script_calls.h"
#include "shell/update/packaged_read_ahead.h"
#include "shell/update/replacing_file_writer.h"

namespace Kestrel {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::filesystem::path FolderOf(const std::string& folderWithSlash) {
  std::string folder = folderWithSlash;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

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
  const auto folder = FolderOf(dataPath);
  std::filesystem::remove_all(folder, error);
  if (error) engine::Log::Error("cannot delete the data folder " + folder.string() + ": " + error.message());
  std::filesystem::create_directories(folder, error);
  if (error) engine::Log::Error("cannot create the data folder " + folder.string() + ": " + error.message());
  StartTask(OnExtractResource(AppConst::FILE_LIST_NAME));
}

engine::Task GameManager::OnExtractResource(std::string resourceFileName) {
  const std::string resPath = Util::AppContentPath();
  const std::string dataPath = Util::DataPath();
  const bool inPackage = engine::Application::Platform() == engine::RuntimePlatform::Android;

  std::string infile = resPath + resourceFileName;
  std::string outfile = dataPath + resourceFileName;
  std::error_code error;
  std::filesystem::remove(outfile, error);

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
    // file may be written; the next start tries again.
    engine::Log::Error("extraction stopped: " + index.error);
    co_return;
  }
  if (const auto failed = update::WriteReplacing(outfile, index.content)) {
    ReportWriteFailure(*failed);
    co_return;
  }
  if (inPackage) co_await engine::NextFrame();
  co_await engine::EndOfFrame();

  const update::ParsedIndex names = update::ParseExtractNames(index.content);
  index = {};
  for (const auto& refused : names.refused) engine::Log::Warning(refused);
  const std::size_t totalFileNum = names.lines.size();
  const auto dataRoot = FolderOf(dataPath);
  update::InsideCheck staysInside(dataRoot);
  std::vector<std::string> sources;
  std::vector<bool> accepted;
  for (const auto& line : names.lines) {
    accepted.push_back(staysInside(dataRoot / line.name));
    if (accepted.back()) {
      sources.push_back(resPath + line.name);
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
      } else if (const auto failed = update::WriteReplacing(outfile, file.content)) {
        ReportWriteFailure(*failed);
        co_return;
      }
      if (inPackage) co_await engine::NextFrame();
    }
    facade()->SendMessageCommand(NotiConst::UPDATE_EXTRACT,
                                 std::to_string(currentFileIndex) + "/" + std::to_string(totalFileNum));
    ++currentFileIndex;
    co_await engine::EndOfFrame();
  }
  reads.reset();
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
  std::error_code error;
  std::filesystem::remove(file, error);
  if (const auto failed = update::WriteReplacing(file, std::string(kByteOrderMark) + CurrentVersionText())) {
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
  return Global::ResourceUrlOf(Global::ResourceAddress) + fileName + "?v=" + std::to_string(Global::SvnVersion);
}

void GameManager::DownloadIndexFile() {
  const std::string url = GetFileDownloadUrl(AppConst::FILE_LIST_NAME);
  Util::Log("launch file url: " + url);
  HttpManager* http = Http();
  if (http == nullptr) {
    engine::Log::Error("GameManager: no \"HttpManager\" is registered; cannot request " + url);
    return;
  }
  http->SendDownload(url, Global::ResourceHost, HttpMethod::Get, AppConst::FILE_LIST_NAME,
                     [self = Self(), this](const std::string& dstFileName, const HttpRequestPtr& request) {
                       if (self.Get() != nullptr) OnIndexFiledDownloaded(dstFileName, request);
                     });
}

void GameManager::OnIndexFiledDownloaded(const std::string& dstFileName, const HttpRequestPtr& request) {
  MakeSureDataPathExist();
  if (!RequestSucceeded(request)) {
    if (Global::HasNextAddressSource(Global::ResourceAddressSource) && NetworkFetcher::Instance != nullptr) {
      NetworkFetcher::Instance->FetchNextNetworkAddress(ServerType::Resource, Global::ResourceHost,
                                                        Global::ResourceAddressSource,
                                                        [self = Self(), this](const std::string& address) {
                                                          if (self.Get() != nullptr) OnFetchResourceAddress(address);
                                                        });
    } else {
      HandleDownloadHttpError(request);
    }
    return;
  }
  const std::string dataPath = Util::DataPath();
  const std::string_view body = BodyView(request);
  if (const auto failed = update::WriteReplacing(dataPath + dstFileName, body)) {
    ReportWriteFailure(*failed);
    return;
  }
  update::Comparison comparison = update::CompareIndexText(request->Response()->BodyAsText(), FolderOf(dataPath));
  for (const auto& problem : comparison.problems) engine::Log::Warning(problem);
  _expectedMd5 = std::move(comparison.expectedMd5);
  OnGetUpdateList(comparison.updateList);
}

void GameManager::OnGetUpdateList(const UpdateMap& updateList) {
  _fileUpdated.clear();
  _fileUpdateList.clear();
  _fileUpdateSize = 0;
  _fileUpdateIndex = 0;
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

void GameManager::DownloadNextResourceFile() {
  const std::string name = _fileUpdateList.at(static_cast<std::size_t>(_fileUpdateIndex));
  const std::string url = GetFileDownloadUrl(name);
  HttpManager* http = Http();
  if (http == nullptr) {
    engine::Log::Error("GameManager: no \"HttpManager\" is registered; cannot request " + url);
    return;
  }
  http->SendDownload(
      url, Global::ResourceHost, HttpMethod::Get, name,
      [self = Self(), this](const std::string& dstFileName, const HttpRequestPtr& request) {
        if (self.Get() != nullptr) OnResourceFileDownloaded(dstFileName, request);
      },
      [self = Self(), this](const HttpRequestPtr& request, std::int64_t downloaded, std::int64_t total) {
        if (self.Get() != nullptr) ResourceDownloadProgress(request, downloaded, total);
      });
}

void GameManager::ResourceDownloadProgress(const HttpRequestPtr& request, std::int64_t downloadedSize,
                                           std::int64_t /*downloadLength*/) {
  if (request == nullptr) return;
  const auto* tag = std::any_cast<std::string>(&request->Tag());
  if (tag == nullptr || tag->empty()) return;
  _fileUpdated[*tag] = downloadedSize;
  std::int64_t received = 0;
  for (const auto& [name, bytes] : _fileUpdated) received += bytes;
  facade()->SendMessageCommand(NotiConst::FILE_UPDATED,
                               std::to_string(_fileUpdateIndex + 1) + "|" + std::to_string(_fileUpdateList.size()) +
                                   "|" + std::to_string(received) + "|" + std::to_string(_fileUpdateSize));
}

void GameManager::OnResourceFileDownloaded(const std::string& dstFileName, const HttpRequestPtr& request) {
  Util::Log("download update file: " + dstFileName +
            "; request state: " + std::string(engine::ToString(request->State())));
  ++_fileUpdateIndex;
  if (RequestSucceeded(request)) {
    const std::string_view body = BodyView(request);
    const auto expected = _expectedMd5.find(dstFileName);
    const std::string digest =
        Crypto::Md5Hex(Crypto::ByteView(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    const auto dataRoot = FolderOf(Util::DataPath());
    const std::filesystem::path destination = dataRoot / dstFileName;
    if (expected != _expectedMd5.end() && Lowered(expected->second) != digest) {
      // Never put in place; the next start lists the file again.
      engine::Log::Warning("download update file: " + dstFileName + " refused: its MD5 is " + digest +
                           ", the index says " + expected->second);
    } else if (update::RefusalOfName(dstFileName) || !update::StaysInside(dataRoot, destination)) {
      engine::Log::Warning("download update file: " + dstFileName + " refused: it leads outside " + dataRoot.string());
    } else if (const auto failed = update::WriteReplacing(destination, body)) {
      ReportWriteFailure(*failed);
      return;
    }
  }
  if (static_cast<std::size_t>(_fileUpdateIndex) < _fileUpdateList.size()) {
    DownloadNextResourceFile();
  } else if (_currentState == ResourceState::UpdateFile) {
    FinishResourceUpdate();
  }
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
    NotifyErrorOfDownloadFile(Global::GetHintMessage(HintCode::ResourceServer) + ":" +
                              Global::GetHintMessage(HintCode::DownloadLaunchFile) + "," +
                              Global::GetHttpHintMessage(request.get()));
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
