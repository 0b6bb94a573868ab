#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/http/request_group.h"
#include "engine/runtime/task.h"
#include "shell/core/base.h"
#include "shell/net/http_request_model.h"
#include "shell/update/index_file.h"
#include "shell/update/verified_record.h"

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
// then download the changed files), Initialized (scripts run). Progress and
// failures reach the launch page as facade messages.
//
// Downloads: `Configuration::downloadConnections` files at once (over
// HTTP/2 as streams of one connection), requested in the order of the
// update list; more requests wait in the HTTP client, so a connection that
// frees takes the next file at once rather than a frame later. With one
// connection each file is requested once the one before is in place. A
// failed write ends the pass at once: the other downloads are aborted with
// it, nothing more is requested or written, "IOErrorMessage" goes out once.
//
// The record of verified files ("files.txt.verified", see
// verified_record.h) spares a start hashing files that did not change: it
// is read for the index the server sent unless
// `Configuration::hashEveryFile` is set, and written after the comparison
// and at the end of a pass with what they verified.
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
  // Requests the next listed files while there is room; once every file
  // has been handled, ends the pass: "ResourceInited" when every file is
  // in place, the error with its retry otherwise.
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
  // Downloads requested and not yet ended, and files being checked and put
  // in place.
  std::size_t DownloadsInFlight() const { return _downloads.size(); }
  std::size_t FilesBeingInstalled() const { return _installs.size(); }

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
  void StartInstall(const std::string& name);
  // Counts `name` as failed in this pass, with the reason in the log.
  void FailFile(const std::string& name, const std::string& why);
  // Whether another file may be requested now.
  bool RoomForARequest() const;
  // A write failed: every download and check of the pass stops, nothing more
  // is requested or written, and "IOErrorMessage" goes out, once.
  void StopForIoError(const std::string& what);
  // The comparison of the server's index (`indexText`) with the local tree,
  // through the record of verified files, which it then writes.
  update::Comparison CompareThroughRecord(update::ParsedIndex index, std::string_view indexText);
  // Adds the files this pass put in place whose stat still vouches for them
  // to the record, and writes it when it changed.
  void SaveVerifiedRecord();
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
  // The pass's downloads: how many run at once; the position in
  // `_fileUpdateList` of the next file to request; the downloads requested
  // and not ended and the files being checked, each by name with its task;
  // the group the downloads stop together in.
  int _downloadConnections = 1;
  std::size_t _fileRequestIndex = 0;
  std::unordered_map<std::string, engine::TaskHandle> _downloads;
  std::unordered_map<std::string, engine::TaskHandle> _installs;
  std::shared_ptr<engine::RequestGroup> _downloadGroup;
  // Set once "IOErrorMessage" went out; final for the component's life.
  bool _stoppedByIoError = false;
  // The record of verified files as last written, and the files put in
  // place since, each with its digest and its stat right after the rename.
  update::VerifiedRecord _verified;
  std::vector<std::pair<std::string, update::VerifiedEntry>> _installed;
};

std::string_view ToString(GameManager::ResourceState state);

}  // namespace Kestrel
