// The download pass of the update: the listed files requested in order over
// several connections, each checked against its digest and put in place,
// and the record of what was verified. The rest of the component is in
// game_manager.cpp.
#include <algorithm>
#include <system_error>
#include <utility>

#include "engine/runtime/log.h"
#include "shell/core/app_const.h"
#include "shell/core/configuration.h"
#include "shell/core/noti_const.h"
#include "shell/core/util.h"
#include "shell/launch/state/global.h"
#include "shell/net/http_manager.h"
#include "shell/update/background_digest.h"
#include "shell/update/data_root.h"
#include "shell/update/game_manager.h"
#include "shell/update/replacing_file_writer.h"
#include "shell/update/resource_names.h"
#include "shell/update/staging_folder.h"

namespace Kestrel {
namespace {

// Files under way per connection: requests handed to the HTTP client and
// files being checked. The client starts the next request the moment a
// connection frees, while this component hears of an end only once a frame;
// this many keep every connection busy through a frame even when a file
// takes a millisecond, and bound the checks running at once (parts kept
// whole by an earlier run are checked without a request).
constexpr std::size_t kFilesPerConnection = 16;

}  // namespace

bool GameManager::RoomForARequest() const {
  // One connection keeps the old order: a file is requested only once the
  // one before is in place.
  if (_downloadConnections <= 1) return _downloads.empty() && _installs.empty();
  return _downloads.size() + _installs.size() < static_cast<std::size_t>(_downloadConnections) * kFilesPerConnection;
}

void GameManager::DownloadNextResourceFile() {
  // Files that cannot be put in place fail here at once, one after another,
  // without a request and without a call deeper for each.
  const auto dataRoot = update::DataRoot();
  while (!_stoppedByIoError && _fileRequestIndex < _fileUpdateList.size() && RoomForARequest()) {
    const std::string name = _fileUpdateList[_fileRequestIndex++];
    if (const auto obstacle = update::ObstacleFor(dataRoot, name)) {
      ++_fileUpdateIndex;
      FailFile(name, obstacle->what);
      continue;
    }
    RequestResourceFile(name);
  }
  if (_stoppedByIoError || _fileRequestIndex < _fileUpdateList.size() || !_downloads.empty() || !_installs.empty()) {
    return;
  }
  if (_currentState != ResourceState::UpdateFile) return;
  SaveVerifiedRecord();
  if (_failedFiles.empty()) {
    FinishResourceUpdate();
    return;
  }
  // Not every file is in place: the scripts must not start. The retry looks
  // for the resource address again (it may be what failed) and the next
  // comparison lists just what is still missing or different.
  engine::Log::Warning(std::to_string(_failedFiles.size()) + " of " + std::to_string(_fileUpdateList.size()) +
                       " files of the update failed; the update waits for a retry");
  _currentState = ResourceState::DownloadFile;
  NotifyErrorOfDownloadFile(Global::GetHintMessage(HintCode::ResourceServer) + ":" +
                            Global::GetHintMessage(HintCode::DownloadGameFile) + "," +
                            std::to_string(_failedFiles.size()));
}

void GameManager::RequestResourceFile(const std::string& name) {
  const std::string url = GetFileDownloadUrl(name);
  HttpManager* http = Http();
  if (http == nullptr) {
    ++_fileUpdateIndex;
    FailFile(name, "no \"HttpManager\" is registered to request " + url);
    return;
  }
  const update::StagingFolder staging(update::DataRoot());
  if (const auto failed = staging.Make()) {
    StopForIoError(*failed);
    return;
  }
  const std::string key = StagingKeyOf(name);
  const std::int64_t size = _fileUpdateMap->SizeOf(name);
  std::error_code error;
  const auto kept = std::filesystem::file_size(staging.PartOf(key), error);
  if (!error && static_cast<std::int64_t>(kept) == size) {
    // A download cut after its last byte: only the check is left to do.
    Util::Log("download update file: " + name + " was kept whole from an earlier run");
    ++_fileUpdateIndex;
    _fileUpdated[name] = size;
    StartInstall(name);
    return;
  }
  Util::Log("request update file: " + name);
  _downloads[name] = http->SendDownload(
      url, Global::ResourceHost, HttpMethod::Get, name,
      // No more than the line says may arrive (a limit of zero means none,
      // so an empty file may take one byte, which its digest then refuses).
      HttpManager::DownloadTarget{engine::BodyFile{staging.PartOf(key), staging.ValidatorOf(key), true},
                                  static_cast<std::uint64_t>(std::max<std::int64_t>(size, 1)),
                                  _downloadConnections > 1 ? _downloadConnections : 0, _downloadGroup},
      [self = Self(), this](const std::string& dstFileName, const HttpRequestPtr& request) {
        if (self.Get() != nullptr) OnResourceFileDownloaded(dstFileName, request);
      },
      [self = Self(), this](const HttpRequestPtr& request, std::int64_t downloaded, std::int64_t total) {
        if (self.Get() != nullptr) ResourceDownloadProgress(request, downloaded, total);
      });
}

void GameManager::ResourceDownloadProgress(const HttpRequestPtr& request, std::int64_t downloadedSize,
                                           std::int64_t /*downloadLength*/) {
  if (request == nullptr || _stoppedByIoError) return;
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
  _downloads.erase(dstFileName);
  if (_stoppedByIoError) return;
  ++_fileUpdateIndex;
  if (request->FailedWritingBody()) {
    StopForIoError(request->ErrorText());
    return;
  }
  // Aborted because another download of the pass could not write.
  if (_downloadGroup != nullptr && _downloadGroup->StoppedByFailedWrite()) {
    StopForIoError(_downloadGroup->Why());
    return;
  }
  if (!RequestSucceeded(request)) {
    std::string why = request->ErrorText();
    if (const auto* response = request->Response()) {
      why = "status code " + std::to_string(response->StatusCode());
      // The kept part cannot be continued: the next try starts over.
      if (response->StatusCode() == 416) update::StagingFolder(update::DataRoot()).Discard(StagingKeyOf(dstFileName));
    }
    FailFile(dstFileName, why);
    DownloadNextResourceFile();
    return;
  }
  StartInstall(dstFileName);
  DownloadNextResourceFile();
}

void GameManager::StartInstall(const std::string& name) {
  // The task waits for its digest before it can end, so the handle is kept
  // before the task can remove it.
  _installs[name] = StartTask(InstallDownloaded(name));
}

engine::Task GameManager::InstallDownloaded(std::string name) {
  const auto dataRoot = update::DataRoot();
  const update::StagingFolder staging(dataRoot);
  const std::string key = StagingKeyOf(name);
  const auto part = staging.PartOf(key);
  std::optional<std::string> digest;
  std::optional<update::FileStat> checked;
  {
    update::BackgroundDigest check(part);
    co_await engine::Until([&check] { return check.Ready(); });
    digest = check.Md5();
    checked = check.Stat();
    if (!digest) engine::Log::Warning("download update file: " + name + " cannot be checked: " + check.Error());
  }
  const std::filesystem::path destination = dataRoot / name;
  if (!digest) {
    staging.Discard(key);
    FailFile(name, "its download could not be read back");
  } else if (*digest != key) {
    // Never put in place; the old copy stays, and the next try starts over.
    staging.Discard(key);
    FailFile(name, "refused: its MD5 is " + *digest + ", the index says " + _expectedMd5[name]);
  } else if (update::RefusalOfName(name) || !update::StaysInside(dataRoot, destination)) {
    staging.Discard(key);
    FailFile(name, "refused: it leads outside " + dataRoot.string());
  } else if (const auto failed = update::PutInPlace(part, destination)) {
    if (!failed->blocked) {
      StopForIoError(failed->what);
      co_return;
    }
    FailFile(name, failed->what);
  } else {
    std::error_code error;
    std::filesystem::remove(staging.ValidatorOf(key), error);
    // The rename moved the file that was checked: the record may vouch for it.
    const auto placed = update::StatOf(destination);
    if (placed && checked && placed->inode == checked->inode && placed->size == checked->size &&
        placed->modifiedNs == checked->modifiedNs) {
      _installed.emplace_back(name, update::VerifiedEntry{*digest, *placed});
    }
  }
  _installs.erase(name);
  DownloadNextResourceFile();
}

void GameManager::FailFile(const std::string& name, const std::string& why) {
  engine::Log::Warning("download update file: " + name + " failed: " + why);
  _failedFiles.push_back(name);
}

void GameManager::StopForIoError(const std::string& what) {
  if (_stoppedByIoError) return;
  _stoppedByIoError = true;
  // Once the group is stopped no download writes another byte; stopping the
  // tasks aborts their requests and joins the checks under way.
  if (_downloadGroup != nullptr) _downloadGroup->Stop("the update stopped: " + what);
  for (auto& [name, download] : std::exchange(_downloads, {})) download.Stop();
  for (auto& [name, install] : std::exchange(_installs, {})) install.Stop();
  ReportWriteFailure(what);
}

update::Comparison GameManager::CompareThroughRecord(update::ParsedIndex index, std::string_view indexText) {
  update::Comparison comparison = update::CompareThroughRecord(std::move(index), indexText, update::DataRoot(),
                                                               !Configuration::Active().hashEveryFile);
  Util::Log("index check: " + std::to_string(comparison.hashed) + " files hashed, " +
            std::to_string(comparison.fromRecord) + " taken from the record of verified files");
  _verified = comparison.verified;
  _installed.clear();
  return comparison;
}

void GameManager::SaveVerifiedRecord() {
  if (_installed.empty() || _verified.IndexMd5().empty()) return;
  update::VerifiedRecord record = _verified;
  const std::int64_t clock = update::FileClockNow();
  const auto dataRoot = update::DataRoot();
  for (auto& [name, entry] : std::exchange(_installed, {})) {
    const auto now = update::StatOf(dataRoot / name);
    if (now && *now == entry.stat && update::Vouches(entry.stat, clock)) record.Put(name, std::move(entry));
  }
  if (record == _verified) return;
  if (const auto failed =
          record.Save(update::StagingFolder(dataRoot), dataRoot / std::string(update::kVerifiedRecordName))) {
    // Only a cost: the next start hashes these files.
    engine::Log::Warning("the record of verified files is not written: " + *failed);
    return;
  }
  _verified = std::move(record);
}

}  // namespace Kestrel
