// A whole start of the update in a process of its own that stops at points a
// test picks, for the test that kills it there: an emulated phone with the
// given package and data folder, the resource server on loopback, the size
// question accepted.
//
// At each point the child writes one byte to ANNOUNCE_FD and then waits,
// blocked, for one byte on GO_FD before it goes on; the test kills it while
// it waits, so a kill lands exactly there. The points:
//   'E'  an extracted file was put in place ("UpdateExtract"; the last one
//        comes after the whole copy, before the version file)
//   'F'  a file's download ended, before it is checked and put in place
// Exits 0 once the update has ended, 3 after an I/O error, 4 when it stalls,
// 5 when the test closed GO_FD.
//
//   kestrel_update_kill_point_child PACKAGE DATA_FOLDER CA_FILE CDN_PORT ANNOUNCE_FD GO_FD

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/device/application.h"
#include "engine/http/http_client.h"
#include "engine/http/http_settings.h"
#include "engine/runtime/drivers.h"
#include "engine/runtime/log.h"
#include "engine/runtime/runtime.h"
#include "shell/core/app_const.h"
#include "shell/core/controller.h"
#include "shell/core/facade.h"
#include "shell/core/message.h"
#include "shell/net/http_manager.h"
#include "shell/update/game_manager.h"
#include "shell/update/loopback_resource_server.h"

namespace {

using Kestrel::GameManager;

class KillPoints {
 public:
  KillPoints(int announce, int go) : announce_(announce), go_(go) {}

  // Announces `what`, then waits for the test's word to go on.
  void Stop(char what) const {
    if (::write(announce_, &what, 1) != 1) std::_Exit(5);
    char word = 0;
    for (;;) {
      const ssize_t got = ::read(go_, &word, 1);
      if (got == 1) return;
      if (got < 0 && errno == EINTR) continue;
      std::_Exit(5);
    }
  }

 private:
  int announce_;
  int go_;
};

class Announcer final : public IView {
 public:
  explicit Announcer(const KillPoints& points) : points_(points) {}
  void OnMessage(Kestrel::IMessage& message) override {
    if (message.Name() == "UpdateExtract") points_.Stop('E');
    if (message.Name() == "IOErrorMessage") failed = true;
  }
  bool failed = false;

 private:
  const KillPoints& points_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s PACKAGE DATA_FOLDER CA_FILE CDN_PORT ANNOUNCE_FD GO_FD\n", argv[0]);
    return 2;
  }
  engine::Application::Configure(engine::ApplicationEnvironment::AndroidDevice(argv[1], argv[2]));
  Kestrel::testing::UseLoopbackResourceServer(std::stoi(argv[4]), argv[3]);
  const KillPoints points(std::stoi(argv[5]), std::stoi(argv[6]));

  // The line a file's download ends with, seen on the thread that writes it:
  // the component waits inside its completion callback.
  Kestrel::AppConst::EnableLog = true;
  engine::Log::SetEcho(false);
  const engine::LogSubscription downloads = engine::Log::OnWritingThread([&points](const engine::LogEntry& entry) {
    if (entry.message.starts_with("download update file: ") &&
        entry.message.find("; request state: ") != std::string::npos) {
      points.Stop('F');
    }
  });

  engine::HttpClient client;
  engine::Runtime runtime;
  engine::ManualDriver driver(runtime);
  engine::ObjectRef object = runtime.CreateObject("GameManager");
  auto facade = AppFacade::Instance();
  facade->InitFramework();
  Announcer announcer(points);
  Controller::Instance()->RegisterViewCommand(&announcer, {"UpdateExtract", "IOErrorMessage"});
  facade->AddManager<Kestrel::HttpManager>(Kestrel::ManagerName::Http);
  GameManager& game = *facade->AddManager<GameManager>(Kestrel::ManagerName::Game);
  for (long frame = 0; frame < 2'000'000; ++frame) {
    driver.Step(1.0 / 60);
    if (game.CurrentState() == GameManager::ResourceState::WaitUpdateQuery) game.OnUpdateQueryResult();
    if (game.CurrentState() == GameManager::ResourceState::Initialized) return 0;
    if (announcer.failed) return 3;
    ::usleep(100);
  }
  return 4;
}
