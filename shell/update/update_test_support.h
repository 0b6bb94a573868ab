#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <zip.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/device/application.h"
#include "engine/http/http_client.h"
#include "engine/http/http_client_updater.h"
#include "engine/http/http_settings.h"
#include "engine/http/testing/local_https_server.h"
#include "engine/http/testing/test_certificates.h"
#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime.h"
#include "engine/testing/file_size_limit.h"
#include "engine/testing/step_until.h"
#include "engine/testing/test_folder.h"
#include "shell/core/app_config.h"
#include "shell/core/app_const.h"
#include "shell/core/controller.h"
#include "shell/core/core_test_support.h"
#include "shell/core/facade.h"
#include "shell/core/message.h"
#include "shell/crypto/md5.h"
#include "shell/launch/state/global.h"
#include "shell/net/http_manager.h"
#include "shell/net/http_manager_state_scope.h"
#include "shell/update/game_manager.h"
#include "shell/update/loopback_resource_server.h"
#include "shell/update/resource_names.h"

namespace Kestrel::testing {

using Tree = std::map<std::string, std::string>;  // relative name to bytes

inline std::string Md5Of(const std::string& bytes) {
  return Crypto::Md5Hex(Crypto::ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// "name|md5|size" lines for every file of `tree`, in name order.
inline std::string IndexOf(const Tree& tree) {
  std::string index;
  for (const auto& [name, bytes] : tree) index += name + "|" + Md5Of(bytes) + "|" + std::to_string(bytes.size()) + "\n";
  return index;
}

// A small package: two scripts and one asset.
inline const Tree kSmallPackage = {
    {"lua/Main.lua", "main"},
    {"lua/Logic/Game.lua", "game"},
    {"res/ui.ravelin", std::string(3000, 'u')},
};

// What the data folder holds after a whole update against `served`: its
// files, its index and the version file of this build.
inline Tree TreeAfterUpdate(const Tree& served) {
  Tree tree = served;
  tree["files.txt"] = IndexOf(served);
  tree[GameManager::EXTRACT_VERSION_FILE] = "\xEF\xBB\xBF" + GameManager::CurrentVersionText();
  return tree;
}

// Writes an app package: a zip holding `tree` under "assets/" together with
// its index "assets/files.txt" (unless `index` gives another text).
// Entries are stored uncompressed with `stored`, as a package keeps files it
// reads often.
inline void WritePackage(const std::filesystem::path& file, const Tree& tree,
                         std::optional<std::string> index = std::nullopt, bool stored = false) {
  Tree entries;
  for (const auto& [name, bytes] : tree) entries["assets/" + name] = bytes;
  entries["assets/files.txt"] = index ? *index : IndexOf(tree);
  entries["classes.dex"] = "dex";
  int code = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(archive, nullptr) << "cannot create " << file << ", libzip code " << code;
  for (const auto& [name, bytes] : entries) {
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    ASSERT_NE(source, nullptr);
    const zip_int64_t added = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
    ASSERT_GE(added, 0) << zip_strerror(archive);
    if (stored) ASSERT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(added), ZIP_CM_STORE, 0), 0);
  }
  ASSERT_EQ(zip_close(archive), 0) << "cannot write " << file;
}

// Every regular file below `root`, by relative name, but for the record of
// verified files, whose stats differ at every run (its tests read it
// themselves).
inline Tree ReadTree(const std::filesystem::path& root) {
  Tree tree;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file() && it->path() != root / update::kVerifiedRecordName) {
      tree[std::filesystem::relative(it->path(), root).generic_string()] = engine::testing::ReadWholeFile(it->path());
    }
  }
  return tree;
}

// A resource server on loopback over HTTPS, with a certificate for the
// resource domain that the client verifies. It serves the files of `Files()`
// and records every request path in order. A file can be set to hang until
// the server stops (a time-out) or to be answered with other bytes.
class ResourceCdn {
 public:
  static constexpr const char* kDomain = kResourceDomain;
  static constexpr const char* kAddress = kResourceAddress;

  explicit ResourceCdn(const engine::testing::TestCertificates& certificates) : server_(certificates.LeafFor(kDomain)) {
    server_.Routes().Get(R"(/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
      const std::string name = request.matches[1];
      bool hang = false;
      {
        const std::lock_guard lock(mutex_);
        requests_.push_back(name + "?v=" + request.get_param_value("v") + " Host=" + request.get_header_value("Host"));
        hang = hanging_.contains(name) && hanging_.at(name);
        if (const auto failing = statuses_.find(name); failing != statuses_.end()) {
          response.status = failing->second;
          return;
        }
        if (!hang) {
          const auto found = files_.find(name);
          if (found == files_.end()) {
            response.status = 404;
            return;
          }
          const auto swapped = substitutes_.find(name);
          response.set_content(swapped != substitutes_.end() ? swapped->second : found->second,
                               "application/octet-stream");
        }
      }
      if (hang) server_.WaitUntilStopped();
    });
    server_.Start();
  }

  void Serve(Tree files) {
    const std::lock_guard lock(mutex_);
    files_ = std::move(files);
    files_["files.txt"] = IndexOf(files_);
  }
  void ServeIndex(std::string index) {
    const std::lock_guard lock(mutex_);
    files_["files.txt"] = std::move(index);
  }
  // Serves `bytes` as `name` without listing it in the index (a signature).
  void ServeUnlisted(const std::string& name, std::string bytes) {
    const std::lock_guard lock(mutex_);
    files_[name] = std::move(bytes);
  }
  // Answers `name` with `status` and no body; 0 serves it again.
  void FailWith(const std::string& name, int status) {
    const std::lock_guard lock(mutex_);
    if (status == 0) {
      statuses_.erase(name);
    } else {
      statuses_[name] = status;
    }
  }
  // Holds the answer for `name` until the server stops; `hang` false serves
  // it again to later requests.
  void Hang(const std::string& name, bool hang = true) {
    const std::lock_guard lock(mutex_);
    hanging_[name] = hang;
  }
  void AnswerWith(const std::string& name, std::string bytes) {
    const std::lock_guard lock(mutex_);
    substitutes_[name] = std::move(bytes);
  }
  void StopAnsweringWith(const std::string& name) {
    const std::lock_guard lock(mutex_);
    substitutes_.erase(name);
  }
  std::vector<std::string> Requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
  }
  void Stop() { server_.Stop(); }
  int Port() const { return server_.Port(); }

 private:
  engine::testing::LocalHttpsServer server_;
  mutable std::mutex mutex_;
  Tree files_;
  std::map<std::string, bool> hanging_;
  std::map<std::string, int> statuses_;
  std::map<std::string, std::string> substitutes_;
  std::vector<std::string> requests_;
};

// A resource server on loopback that holds answers back: a held file sends
// its first bytes (none by default) and the rest only once released, so a
// test knows which downloads are in flight at once. Records every request
// by name in the order they arrive.
class HoldingCdn {
 public:
  explicit HoldingCdn(const engine::testing::TestCertificates& certificates)
      : server_(certificates.LeafFor(kResourceDomain)) {
    server_.Routes().Get(R"(/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
      const std::string name = request.matches[1];
      std::shared_ptr<const std::string> bytes;
      std::size_t holdAt = 0;
      {
        const std::lock_guard lock(mutex_);
        arrivals_.push_back(name);
        arrived_.notify_all();
        const auto found = files_.find(name);
        if (found == files_.end()) {
          response.status = 404;
          return;
        }
        bytes = found->second;
        const auto held = holdAt_.find(name);
        holdAt = held == holdAt_.end() ? bytes->size() : held->second;
      }
      response.set_content_provider(
          bytes->size(), "application/octet-stream",
          [this, name, bytes, holdAt](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (offset >= holdAt) {
              std::unique_lock lock(mutex_);
              arrived_.wait(lock, [&] { return stopping_ || !holdAt_.contains(name); });
              if (stopping_) return false;
            }
            const std::size_t end = std::min({offset + length, offset >= holdAt ? bytes->size() : holdAt});
            return sink.write(bytes->data() + offset, end - offset);
          });
    });
    server_.Start();
  }
  ~HoldingCdn() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    arrived_.notify_all();
    server_.Stop();
  }

  void Serve(const Tree& files) {
    const std::lock_guard lock(mutex_);
    files_.clear();
    for (const auto& [name, bytes] : files) files_[name] = std::make_shared<const std::string>(bytes);
    files_["files.txt"] = std::make_shared<const std::string>(IndexOf(files));
  }
  // Answers `name` with `bytes`, whatever the index says of it.
  void AnswerWith(const std::string& name, std::string bytes) {
    const std::lock_guard lock(mutex_);
    files_[name] = std::make_shared<const std::string>(std::move(bytes));
  }
  // `name` sends its first `bytes` bytes and holds the rest back.
  void Hold(const std::string& name, std::size_t bytes = 0) {
    const std::lock_guard lock(mutex_);
    holdAt_[name] = bytes;
  }
  void Release(const std::string& name) {
    {
      const std::lock_guard lock(mutex_);
      holdAt_.erase(name);
    }
    arrived_.notify_all();
  }
  std::vector<std::string> Arrivals() const {
    const std::lock_guard lock(mutex_);
    return arrivals_;
  }
  int Port() const { return server_.Port(); }

 private:
  engine::testing::LocalHttpsServer server_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::map<std::string, std::shared_ptr<const std::string>> files_;
  std::map<std::string, std::size_t> holdAt_;
  std::vector<std::string> arrivals_;
  bool stopping_ = false;
};

using engine::testing::FileSizeLimit;

// A facade message as the launch page would see it.
struct SeenMessage {
  std::string name;
  std::string body;
  std::function<void()> callback;
};

// Records the update's messages, as the launch page would receive them.
class MessageRecorder final : public IView {
 public:
  static inline const std::vector<std::string> kNames = {"ResourceLoading", "StartExtracting", "UpdateExtract",
                                                         "UpdateQuery",     "FileUpdated",     "ErrorMessage",
                                                         "IOErrorMessage",  "ResourceInited"};

  MessageRecorder() { Controller::Instance()->RegisterViewCommand(this, kNames); }
  ~MessageRecorder() override {
    if (auto controller = Controller::Instance()) controller->RemoveViewCommand(this, kNames);
  }
  void OnMessage(IMessage& message) override {
    SeenMessage seen{message.Name(), {}, {}};
    if (const auto* text = std::any_cast<std::string>(&message.Body())) seen.body = *text;
    if (const auto* callback = CallbackOf(message)) seen.callback = callback->Callback();
    messages.push_back(std::move(seen));
  }
  // "Name" or "Name:body" for each message, in order.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& seen : messages) texts.push_back(seen.body.empty() ? seen.name : seen.name + ":" + seen.body);
    return texts;
  }
  int Count(const std::string& name) const {
    int count = 0;
    for (const auto& seen : messages) count += seen.name == name ? 1 : 0;
    return count;
  }

  std::vector<SeenMessage> messages;
};

// The update on an emulated Android phone: a package-shaped zip, a data
// folder in a fresh temporary folder, a resource server on loopback whose
// certificate is verified, and frames stepped by hand. The process-wide
// settings the update reads are put back afterwards, each by its
// subsystem's scope (the core's comes with CoreTest).
class UpdateTest : public CoreTest {
 protected:
  UpdateTest()
      : device_(engine::ApplicationEnvironment::AndroidDevice((folder_ / "base.apk").string(),
                                                              (folder_ / "files").string())) {
    engine::HttpSettings::RestoreDefaults();
    UseLoopbackResourceServer(cdn_.Port(), certificates_.CaFile().string());
    AppConst::EnableLog = true;
    engine::UpdateEachFrame(*runtime_, *client_);
  }
  ~UpdateTest() override {
    managerObject_ = {};
    runtime_.reset();
    recorder_.reset();
    client_.reset();
    cdn_.Stop();
    engine::HttpSettings::RestoreDefaults();
  }

  std::filesystem::path DataFolder() const { return folder_ / "files/kestrel"; }
  void Package(const Tree& tree, std::optional<std::string> index = std::nullopt, bool stored = false) {
    WritePackage(folder_ / "base.apk", tree, std::move(index), stored);
  }

  // A new run: the scene object "GameManager" with the HTTP manager, any
  // extra managers, and then the game manager, whose creation starts the
  // update.
  GameManager& Start(const std::function<void(Facade&)>& moreManagers = {}) {
    managerObject_ = runtime_->CreateObject("GameManager");
    auto facade = AppFacade::Instance();
    facade->InitFramework();
    recorder_ = std::make_unique<MessageRecorder>();
    facade->AddManager<HttpManager>(ManagerName::Http);
    if (moreManagers) moreManagers(*facade);
    return *facade->AddManager<GameManager>(ManagerName::Game);
  }
  GameManager& Game() { return *AppFacade::Instance()->GetManager<GameManager>(ManagerName::Game); }

  // Steps frames until `done` holds; false only for a broken test.
  bool StepUntil(const std::function<bool()>& done) { return engine::testing::StepUntilInRealTime(driver_, done); }
  bool StepUntilState(GameManager::ResourceState state) {
    return StepUntil([&] { return Game().CurrentState() == state; });
  }
  // Runs the whole update of a start that finds `Start` already made, up to
  // the size question (accepted) and on to its end; false when it stalls.
  bool RunToEnd() {
    return StepUntil([&] {
      if (Game().CurrentState() == GameManager::ResourceState::WaitUpdateQuery) Game().OnUpdateQueryResult();
      return Game().CurrentState() == GameManager::ResourceState::Initialized;
    });
  }
  // Ends this run's scene object, as a restart does.
  void EndRun() {
    runtime_->DestroyNow(managerObject_);
    managerObject_ = {};
    recorder_.reset();
    AppFacade::ClearInstance();
    Controller::ClearInstance();
  }

  std::vector<std::string> Messages() const { return recorder_->Texts(); }
  MessageRecorder& Recorder() { return *recorder_; }
  std::vector<std::string> InfoLines() const { return log_.Messages(engine::LogType::Info); }
  std::vector<std::string> WarningLines() const { return log_.Messages(engine::LogType::Warning); }

  engine::testing::TestFolder folder_;
  LogRecorder log_;
  engine::ApplicationEnvironmentScope device_;
  GlobalStateScope global_;
  HttpManagerStateScope http_;
  engine::testing::TestCertificates certificates_{{ResourceCdn::kDomain}};
  ResourceCdn cdn_{certificates_};
  std::unique_ptr<engine::HttpClient> client_ = std::make_unique<engine::HttpClient>();
  std::unique_ptr<engine::Runtime> runtime_ = std::make_unique<engine::Runtime>();
  engine::ManualDriver driver_{*runtime_};
  engine::ObjectRef managerObject_;
  std::unique_ptr<MessageRecorder> recorder_;
};

}  // namespace Kestrel::testing
