#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "engine/http/http_client.h"
#include "engine/http/http_client_updater.h"
#include "engine/http/http_settings.h"
#include "engine/http/testing/local_https_server.h"
#include "engine/http/testing/test_certificates.h"
#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime.h"
#include "engine/testing/step_until.h"
#include "shell/net/http_manager.h"
#include "shell/net/http_manager_state_scope.h"

namespace Kestrel::testing {

// The HTTP manager on a "GameManager" object of a fresh runtime, frames
// stepped by hand, and a real HTTPS server with verification on, reached as
// "gate.kestrel.test". The fixture drives the client once a frame, as the
// host drives the process's client. Members are ordered so that the runtime (and with it
// the manager's tasks) goes first, then the client, then the servers.
// `Base` lets a test put the core's reset fixture underneath.
template <typename Base = ::testing::Test>
class HttpManagerFixture : public Base {
 protected:
  static constexpr const char* kGate = "https://gate.kestrel.test";

  HttpManagerFixture() {
    engine::HttpSettings::RestoreDefaults();
    engine::HttpSettings::CaFile = certificates.CaFile().string();
    engine::UpdateEachFrame(*runtime, *client);
  }
  ~HttpManagerFixture() override {
    gameManager = {};
    runtime.reset();
    client.reset();
    engine::HttpSettings::RestoreDefaults();
  }

  httplib::Server& Routes() { return server.Routes(); }
  void StartServer() {
    server.Start();
    engine::HttpSettings::ConnectTo = {"gate.kestrel.test:443:127.0.0.1:" + std::to_string(server.Port())};
  }
  HttpManager& Manager() { return *manager.Get(); }

  // Steps frames until `done` holds; the network runs in real time.
  bool StepUntil(const std::function<bool()>& done) { return engine::testing::StepUntilInRealTime(driver, done); }

  HttpManagerStateScope httpManagerState;
  engine::testing::TestCertificates certificates;
  engine::testing::LocalHttpsServer server{certificates.LeafFor("gate.kestrel.test")};
  std::unique_ptr<engine::HttpClient> client = std::make_unique<engine::HttpClient>();
  std::unique_ptr<engine::Runtime> runtime = std::make_unique<engine::Runtime>();
  engine::ManualDriver driver{*runtime};
  engine::ObjectRef gameManager = runtime->CreateObject("GameManager");
  engine::ComponentRef<HttpManager> manager = gameManager->AddComponent<HttpManager>();
};

}  // namespace Kestrel::testing
