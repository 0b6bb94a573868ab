#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/runtime/task.h"
#include "shell/core/base.h"
#include "shell/net/http_request_model.h"
#include "shell/update/index_file.h"

namespace Kestrel {

class HttpManager;

// Brings the data folder in step with the package and the resource server,
// then starts the game's scripts and forwards frames, pause and quit to them.
// Registered last at start-up as "GameManager" on the scene object of that
// name; its creation starts the update.
//
// The update is one state machine in `_currentState`, moving only forward:
// ExtractFile (copy the packaged tree once per app version), DownloadFile
// (fetch the server's "files.txt", moving through the resource server's
// address sources on failure), UpdateFile and WaitUpdateQuery (ask the user,
// then download the changed files one at a time), Initialized (scripts run).
// Progress and failures reach the launch page as facade messages.
//
// What reaches the disk: only names that pass the index's name check and stay
// inside the data folder; every file is written in the staging folder,
// flushed, and renamed over its old copy, which stays until then; a
// downloaded file whose MD5 (in any letter case) differs from its index line
// is never put in place. Downloads stream to the disk, stop past the size
// their index line gives, and continue a cut download where it stopped.
//
// The update ends ("ResourceInited", the scripts start) only when every
// listed file is in place. Failed files, a damaged index and an unreadable
// packaged index end in "ErrorMessage" with a retry instead.
//
// Threads: main thread only. Callbacks from the HTTP manager and the address
// fetcher run on the main thread; none reaches this component after it is
// destroyed. Local files are hashed on worker threads inside the index
// callback, which joins them before it goes on. A downloaded file is hashed
// on a thread of its own while frames go on (`update::BackgroundDigest`),
// which the component's destruction stops and joins. The HTTP client's
// worker writes download bodies into the staging folder.
class GameManager : public Manager {
 public:
  enum class ResourceState : std::int32_t {
    None = 0,
    ExtractFile = 1,
    DownloadFile = 2,
    UpdateFile = 3,
    WaitUpdateQuery = 4,
    Initialized = 5,
  };

  using UpdateMap = update::UpdateList;

  static inline const std::string EXTRACT_VERSION_FILE = "extract_version.txt";
  // The update list when updating is off; shared, never filled.
  static const UpdateMap EmptyFiles;

  GameManager();
  ~GameManager() override;

  void OnCreate() override;
  void OnUpdate() override;
  void OnPause(bool paused) override;
  void OnQuit() override;
  void OnDestroy() override;

  // Extraction.
  void Init();
  void CheckExtractResource();
  engine::Task OnExtractResource(std::string resourceFileName);
  void WriteExtractVersionFile();
  void OnExtractResourceFinished();
  void MakeSureDataPathExist();

  // Index and update list.
  void DownloadIndexFile();
  std::string GetFileDownloadUrl(const std::string& fileName) const;
  void OnIndexFiledDownloaded(const std::string& dstFileName, const HttpRequestPtr& request);
  // With `indexPublicKey` configured, the index is taken only once its
  // signature, fetched after it, is that key's; otherwise it is refused as a
  // damaged index is (the next address source, then the error box), before
  // any line of it is used or written.
  void DownloadIndexSignature(const std::string& dstFileName, const HttpRequestPtr& indexRequest);
  // Parses an index that arrived whole, writes it and compares the tree.
  void TakeIndex(const std::string& dstFileName, const HttpRequestPtr& request);
  void OnGetUpdateList(const UpdateMap& updateList);
  // The user accepted the size; ignored, with a log line, in any state but
  // WaitUpdateQuery, so a second press cannot start a second download chain.
  void OnUpdateQueryResult();

  // Downloads and recovery.
  void DownloadNextResourceFile();
  void ResourceDownloadProgress(const HttpRequestPtr& request, std::int64_t downloadedSize,
                                std::int64_t downloadLength);
  void OnResourceFileDownloaded(const std::string& dstFileName, const HttpRequestPtr& request);
  void OnFetchResourceAddress(const std::string& address);
  void ReFetchResourceAddress();
  void HandleDownloadHttpError(const HttpRequestPtr& request);
  void NotifyErrorOfDownloadFile(const std::string& msg);
  void NotifyErrorOfConnectResourceServer(const std::string& msg);
  void NotifyErrorOfIO();
  // The files of the update list that failed in this pass.
  const std::vector<std::string>& FailedFiles() const { return _failedFiles; }

  // Script start and the per-frame step.
  void FinishResourceUpdate();
  void OnLaunchResourceInited();
  void Update();

  // Device services for scripts. The screenshot is taken 0.2 s of game time
  // after the call, into the writable data folder under `fileName` (a bare
  // file name; one naming a folder is refused with an error log), and handed
  // to the activity's "CaptureAndSaveToAlbum" 1 s later.
  void CaptureAndSaveToAlbum(const std::string& fileName);
  // The platform's folder + "/" + `AppConfig::ShareImageName`.
  static std::string GetFullCaptureFileName();
  // Opens `url` with the system's URL handler unless it is none or empty.
  static void DisplayReviewController(const std::optional<std::string>& url);
  // Nothing is shared on this platform: `Game.OnShareResult("Fail")` at once.
  static void ShareContentWithOnlineImage(const std::string& title, const std::string& text, const std::string& url);
  static void ShareContentWithLocalImage(const std::string& title, const std::string& text, bool isLocalImage,
                                         const std::string& url);
  // The activity's "OnExitGame": quits the app.
  void OnExitGame(const std::string& code);
  static void ChangeAppIcon(const std::string& iconName);
  static bool IsIOSSystemVersionBiggerThan(const std::string& version);

  ResourceState CurrentState() const { return _currentState; }
  // Whether the script start ran the game's `OnInitOK` to its end.
  bool ScriptsStarted() const { return _scriptsStarted; }
  // Why the script start failed (loading "Main.lua" or the game's file, or
  // its `OnInitOK`): the script error's message; none while it did not.
  const std::optional<std::string>& ScriptStartFailure() const { return _scriptStartFailure; }
  const std::vector<std::string>& FileUpdateList() const { return _fileUpdateList; }
  std::int64_t FileUpdateSize() const { return _fileUpdateSize; }
  std::int32_t FileUpdateIndex() const { return _fileUpdateIndex; }

  // The current version text ("1.10") from the build's constants.
  static std::string CurrentVersionText();

 private:
  HttpManager* Http();
  // Runs `Name.func(args...)` when it exists and says whether it did; a
  // script error is raised to the caller as ScriptFailure.
  template <typename... Args>
  bool CallScript(const char* module, const char* func, const Args&... args);
  // Starts the script machine, runs `file` and calls `module.OnInitOK` with
  // this component's scene object. A script error is kept as the start's
  // failure and raised on.
  void StartScripts(const char* file, const char* module);
  engine::Task CaptureRoutine(std::string fileName);
  // The I/O failure path of a write: the log line and "IOErrorMessage".
  void ReportWriteFailure(const std::string& what);
  // The index could not be used (not fetched, or damaged): the next address
  // source, or the error with its retry.
  void RecoverIndex(const HttpRequestPtr& request);
  // Sends the download of `name` into the staging folder, continuing what an
  // earlier run left, or checks a part kept whole at once.
  void RequestResourceFile(const std::string& name);
  // Checks a downloaded (or wholly kept) file against its digest and puts it
  // in place, then goes on with the next file.
  engine::Task InstallDownloaded(std::string name);
  // Counts `name` as failed in this pass, with the reason in the log.
  void FailFile(const std::string& name, const std::string& why);
  // The next listed file, or the end of the list: "ResourceInited" when
  // every file is in place, the error with its retry otherwise.
  void DownloadNextOrEnd();
  // The digest of `name`'s index line, lower case: its staged files' key.
  std::string StagingKeyOf(const std::string& name) const;

  ResourceState _currentState = ResourceState::None;
  ResourceState _previousState = ResourceState::None;
  std::unique_ptr<UpdateMap> _fileUpdateMap;
  std::int64_t _fileUpdateSize = 0;
  std::vector<std::string> _fileUpdateList;
  std::int32_t _fileUpdateIndex = 0;
  std::map<std::string, std::int64_t> _fileUpdated;
  // The digest each listed file must have, from the index that listed it.
  std::unordered_map<std::string, std::string> _expectedMd5;
  std::vector<std::string> _failedFiles;
  bool _extractionStarted = false;
  bool _scriptsStarted = false;
  std::optional<std::string> _scriptStartFailure;
};

std::string_view ToString(GameManager::ResourceState state);

}  // namespace Kestrel
