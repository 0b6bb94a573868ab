#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/http/http_client.h"
#include "engine/http/http_settings.h"
#include "engine/http/testing/local_https_server.h"
#include "engine/http/testing/pump.h"
#include "engine/http/testing/test_certificates.h"

namespace engine {

// A test CA trusted through the CA file setting, a real HTTPS server holding a
// certificate for "gate.kestrel.test", and a connect-to override that sends
// that name to the server's port: tests use real names, nothing needs port 443.
// Members are declared so that the client goes first, then the server.
class HttpClientTest : public ::testing::Test {
 protected:
  static constexpr const char* kGate = "https://gate.kestrel.test";

  void SetUp() override {
    HttpSettings::RestoreDefaults();
    HttpSettings::CaFile = certificates.CaFile().string();
  }
  void TearDown() override {
    client.reset();
    // Handlers may still be running on server threads; they must end before
    // the server (or anything they reach) goes away.
    if (server) server->Stop();
    server.reset();
    HttpSettings::RestoreDefaults();
  }

  // Starts `server` (routes added first by the test) and points the gate's name at it.
  void StartServer(std::string_view leafName = "gate.kestrel.test") {
    if (!server) server = std::make_unique<testing::LocalHttpsServer>(certificates.LeafFor(leafName));
    server->Start();
    HttpSettings::ConnectTo = {"gate.kestrel.test:443:127.0.0.1:" + std::to_string(server->Port())};
  }
  httplib::Server& Routes(std::string_view leafName = "gate.kestrel.test") {
    if (!server) server = std::make_unique<testing::LocalHttpsServer>(certificates.LeafFor(leafName));
    return server->Routes();
  }

  // Sends and pumps until the request is final.
  HttpRequestPtr Fetch(const HttpRequestPtr& request) {
    EXPECT_TRUE(client->Send(request));
    EXPECT_TRUE(testing::PumpUntil(*client, [&] { return request->IsDone(); })) << request->Url();
    return request;
  }
  HttpRequestPtr Fetch(const std::string& path, HttpMethod method = HttpMethod::Get) {
    return Fetch(HttpRequest::Create(kGate + path, method));
  }

  // The response's status and body; -1 and empty when there is no response.
  static int StatusOf(const HttpRequestPtr& request) {
    const HttpResponse* response = request->Response();
    return response != nullptr ? response->StatusCode() : -1;
  }
  static std::string BodyOf(const HttpRequestPtr& request) {
    const HttpResponse* response = request->Response();
    return response != nullptr ? response->BodyAsText() : std::string();
  }

  testing::TestCertificates certificates;
  std::unique_ptr<testing::LocalHttpsServer> server;
  std::unique_ptr<HttpClient> client = std::make_unique<HttpClient>();
};

}  // namespace engine
