// A whole start of the update in a process of its own, for the tests that
// kill it part way: an emulated phone with the given package and data
// folder, the resource server on loopback, the size question accepted.
// Every extracted file and every progress report is announced with one byte
// on ANNOUNCE_FD ('E' and 'D'), and the child then waits for one byte on
// GO_FD before it goes on: the test holds it at the point of its choosing, so
// a kill falls inside the work however fast the disk is. Once GO_FD is
// closed the child runs on without waiting. Exits 0 once the update has
// ended, 3 after an I/O error, 4 when it stalls. CONNECTIONS, when given, is
// how many files are downloaded at once.
//
//   kestrel_update_child PACKAGE DATA_FOLDER CA_FILE CDN_PORT ANNOUNCE_FD GO_FD [CONNECTIONS]

#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <string>

#include "engine/device/application.h"
#include "engine/http/http_client.h"
#include "engine/http/http_client_updater.h"
#include "engine/http/http_settings.h"
#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime.h"
#include "shell/core/configuration.h"
#include "shell/core/controller.h"
#include "shell/core/facade.h"
#include "shell/core/message.h"
#include "shell/launch/state/global.h"
#include "shell/net/http_manager.h"
#include "shell/update/game_manager.h"
#include "shell/update/loopback_resource_server.h"

namespace {

using Kestrel::GameManager;

class Announcer final : public IView {
 public:
  Announcer(int announceFd, int goFd) : announceFd_(announceFd), goFd_(goFd) {}
  void OnMessage(Kestrel::IMessage& message) override {
    if (message.Name() == "UpdateExtract") Announce('E');
    if (message.Name() == "FileUpdated") Announce('D');
    if (message.Name() == "UpdateQuery") queried = true;
    if (message.Name() == "IOErrorMessage") failed = true;
  }
  bool queried = false;
  bool failed = false;

 private:
  void Announce(char what) {
    if (::write(announceFd_, &what, 1) != 1) std::perror("announce");
    while (goFd_ >= 0) {
      char go = 0;
      const ssize_t got = ::read(goFd_, &go, 1);
      if (got == 1) break;
      if (got < 0 && errno == EINTR) continue;
      goFd_ = -1;  // the test let go: run on
    }
  }
  int announceFd_;
  int goFd_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7 && argc != 8) {
    std::fprintf(stderr, "usage: %s PACKAGE DATA_FOLDER CA_FILE CDN_PORT ANNOUNCE_FD GO_FD [CONNECTIONS]\n", argv[0]);
    return 2;
  }
  if (argc == 8) Kestrel::Configuration::Active().downloadConnections = std::stoi(argv[7]);
  engine::Application::Configure(engine::ApplicationEnvironment::AndroidDevice(argv[1], argv[2]));
  Kestrel::testing::UseLoopbackResourceServer(std::stoi(argv[4]), argv[3]);

  engine::HttpClient client;
  engine::Runtime runtime;
  engine::UpdateEachFrame(runtime, client);
  engine::ManualDriver driver(runtime);
  engine::ObjectRef object = runtime.CreateObject("GameManager");
  auto facade = AppFacade::Instance();
  facade->InitFramework();
  Announcer announcer(std::stoi(argv[5]), std::stoi(argv[6]));
  Controller::Instance()->RegisterViewCommand(&announcer,
                                              {"UpdateExtract", "FileUpdated", "UpdateQuery", "IOErrorMessage"});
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
