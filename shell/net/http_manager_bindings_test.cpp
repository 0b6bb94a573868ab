#include "shell/net/http_manager_bindings.h"

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <chrono>
#include <string>

#include "engine/http/http_settings.h"
#include "engine/lua/object_handles.h"
#include "engine/lua/script_function.h"
#include "engine/lua/script_state.h"
#include "engine/runtime/runtime_test_support.h"
#include "shell/core/core_test_support.h"
#include "shell/net/http_manager.h"
#include "shell/net/test_images.h"
#include "shell/net/testing/http_manager_fixture.h"

namespace Kestrel {
namespace {

using namespace std::chrono_literals;

// A script state bound with the HTTP manager's unit, the manager handed to
// it as the global `Http`.
class HttpManagerBindingsTest : public testing::HttpManagerFixture<testing::CoreTest> {
 protected:
  HttpManagerBindingsTest() {
    engine::lua::BindEngineTypes(scripts.L());
    BindHttpManager(scripts.L());
    EXPECT_EQ(Run("function Use(mgr) Http = mgr end"), "");
    EXPECT_TRUE(scripts.GetFunction("Use")->CallWith({std::any(manager->Self())}));
  }

  std::string Run(const std::string& code) {
    auto ran = scripts.DoString(code, "=test");
    return ran ? std::string() : ran.error().message;
  }
  bool StepUntilScript(const std::string& condition) {
    return StepUntil([&] { return Run("assert(" + condition + ")").empty(); });
  }
  // Steps until the client has nothing in flight, then a few frames more,
  // in which every task that was waiting sees its request done.
  void FinishEveryRequest() {
    ASSERT_TRUE(StepUntil([&] { return client->InFlight() == 0; }));
    driver.StepFrames(3);
  }

  engine::lua::ScriptState scripts;
};

TEST_F(HttpManagerBindingsTest, ScriptFunctionsAreTheRequestCallbacks) {
  server.Routes().Post("/api", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content("reply to " + request.get_param_value("cmd"), "text/plain");
  });
  StartServer();
  ASSERT_EQ(Run(R"(
    Http:SendRequest('Login', 'https://gate.kestrel.test/api', Kestrel.HttpMethod.Post, false,
                     {{'cmd', 'login'}}, nil, function(proto, request)
      Got = proto .. '|' .. request.text .. '|' .. request.statusCode .. '|' .. tostring(request.succeeded)
    end)
  )"),
            "");
  ASSERT_TRUE(StepUntilScript("Got"));
  EXPECT_EQ(Run("assert(Got == 'Login|reply to login|200|true', Got)"), "");
}

TEST_F(HttpManagerBindingsTest, PriorityFormTextAsUtf8AndUnknownMethodsRefused) {
  server.Routes().Get("/bytes", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string("ok\xff", 3), "application/octet-stream");
  });
  StartServer();
  ASSERT_EQ(Run(R"(
    Http:SendRequest('Bytes', 'https://gate.kestrel.test/bytes', Kestrel.HttpMethod.Get, false, nil, nil,
                     function(proto, request) Got = request end, 5)
    local ok, message = pcall(function()
      Http:SendRequest('Bad', 'https://gate.kestrel.test/bytes', 9, false, nil, nil, function() end)
    end)
    assert(not ok and message:find('method 9 is not a Kestrel.HttpMethod', 1, true), message)
  )"),
            "");
  ASSERT_TRUE(StepUntilScript("Got"));
  EXPECT_EQ(Run(R"(assert(Got.text == 'ok\239\191\189', Got.text) assert(#Got.bytes == 3))"), "");
}

TEST_F(HttpManagerBindingsTest, EveryCallbackMayBeNilAndTheRequestIsStillSent) {
  std::atomic<int> hits = 0;
  server.Routes().Get("/hit", [&](const httplib::Request&, httplib::Response& response) {
    ++hits;
    response.set_content("ok", "text/plain");
  });
  StartServer();
  const char* calls[] = {
      "Http:SendRequest('P', 'https://gate.kestrel.test/hit', Kestrel.HttpMethod.Get, false, nil, nil, nil)",
      "Http:SendRequest('P', 'https://gate.kestrel.test/hit', Kestrel.HttpMethod.Get, false, nil, nil, nil, 3)",
      "Http:SendRequest('P', 'https://gate.kestrel.test/hit', Kestrel.HttpMethod.Get, false)",
      "Http:SendDownload('https://gate.kestrel.test/hit', 'gate.kestrel.test', Kestrel.HttpMethod.Get, 'f', nil)",
      "Http:SendDownload('https://gate.kestrel.test/hit', 'gate.kestrel.test', Kestrel.HttpMethod.Get, 'f', nil, nil)",
      ("Http:SendDownload('https://gate.kestrel.test/hit', 'gate.kestrel.test', Kestrel.HttpMethod.Get, 'f', nil, "
       "function(request) Progressed = request.tag end)"),
      "Http:DoDownloadTexture('https://gate.kestrel.test/hit', nil, Kestrel.HttpMethod.Get, nil)",
      "Http:DoDownloadTexture('https://gate.kestrel.test/hit', 'gate.kestrel.test', Kestrel.HttpMethod.Get)",
  };
  int sent = 0;
  for (const char* call : calls) {
    EXPECT_EQ(Run(call), "") << call;
    ++sent;
    EXPECT_TRUE(StepUntil([&] { return hits == sent; })) << call;
  }
  FinishEveryRequest();
  EXPECT_EQ(Run("assert(Progressed == 'f', Progressed)"), "");
}

TEST_F(HttpManagerBindingsTest, ProgressAndCompletionCallbacksReadTheTag) {
  const std::string payload(200000, 'r');
  server.Routes().Get("/res/big.ravelin", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(payload, "application/octet-stream");
  });
  StartServer();
  ASSERT_EQ(Run(R"(
    Tags = {}
    Http:SendDownload('https://gate.kestrel.test/res/big.ravelin', 'gate.kestrel.test', Kestrel.HttpMethod.Get,
                      'res/big.ravelin', function(file, request) Done = request.tag end,
                      function(request, downloaded, total) Tags[#Tags + 1] = request.tag end)
    Http:SendRequest('Untagged', 'https://gate.kestrel.test/res/big.ravelin', Kestrel.HttpMethod.Get, false, nil,
                     nil, function(proto, request) Untagged = tostring(request.tag) end)
  )"),
            "");
  ASSERT_TRUE(StepUntilScript("Done and Untagged"));
  EXPECT_EQ(Run(R"(
    assert(Done == 'res/big.ravelin', Done)
    assert(#Tags > 0)
    for _, tag in ipairs(Tags) do assert(tag == 'res/big.ravelin', tag) end
    assert(Untagged == 'nil', Untagged)
  )"),
            "");
}

TEST_F(HttpManagerBindingsTest, TimeoutsAreWholeSecondsAndAFractionRoundsUp) {
  EXPECT_EQ(Run("assert(Kestrel.HttpManager.RequestTimeout == 60) Kestrel.HttpManager.RequestTimeout = 10"), "");
  EXPECT_EQ(HttpManager::RequestTimeout, 10);
  EXPECT_EQ(Run("assert(Kestrel.HttpMethod.Post == 2 and Kestrel.RequestOutcome.TimedOut == 7)"), "");
  struct Case {
    const char* assignment;
    int* setting;
    int seconds;
  };
  const Case cases[] = {
      {"Kestrel.HttpManager.GateTimeout = 0.5", &HttpManager::GateTimeout, 1},
      {"Kestrel.HttpManager.FetchAddressTimeout = 2.01", &HttpManager::FetchAddressTimeout, 3},
      {"Kestrel.HttpManager.TestAddressTimeout = 4", &HttpManager::TestAddressTimeout, 4},
      {"Kestrel.HttpManager.RequestTimeout = 0.001", &HttpManager::RequestTimeout, 1},
      {"Kestrel.HttpManager.DownloadTimeout = 0", &HttpManager::DownloadTimeout, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.assignment), "") << c.assignment;
    EXPECT_EQ(*c.setting, c.seconds) << c.assignment;
  }
  EXPECT_EQ(Run("assert(Kestrel.HttpManager.GateTimeout == 1)"), "");
  for (const char* refused : {"Kestrel.HttpManager.RequestTimeout = -1", "Kestrel.HttpManager.RequestTimeout = 0/0",
                              "Kestrel.HttpManager.RequestTimeout = 1e300"}) {
    const std::string message = Run(refused);
    EXPECT_NE(message.find("is not a time-out in seconds"), std::string::npos) << refused << ": " << message;
  }
  EXPECT_EQ(HttpManager::RequestTimeout, 1);
}

TEST_F(HttpManagerBindingsTest, TheClientsProcessWideSettingsAreReachable) {
  EXPECT_EQ(Run(R"(
    local s = Kestrel.HttpSettings
    assert(s.ConnectTimeout == 20 and s.MaxConnectionsPerServer == 4 and s.KeepAlive and s.CookiesEnabled)
    assert(s.DefaultProxy == nil)
    s.ConnectTimeout = 2.5
    s.MaxConnectionsPerServer = 2
    s.KeepAlive = false
    s.CookiesEnabled = false
    s.DefaultProxy = 'proxy.kestrel.test:8080'
    assert(s.ConnectTimeout == 3 and s.DefaultProxy == 'proxy.kestrel.test:8080')
    assert(not pcall(function() s.MaxConnectionsPerServer = 0 end))
  )"),
            "");
  EXPECT_EQ(engine::HttpSettings::ConnectTimeout, 3s);
  EXPECT_EQ(engine::HttpSettings::MaxConnectionsPerServer, 2);
  EXPECT_FALSE(engine::HttpSettings::KeepAlive);
  EXPECT_FALSE(engine::HttpSettings::CookiesEnabled);
  ASSERT_TRUE(engine::HttpSettings::DefaultProxy);
  EXPECT_EQ(engine::HttpSettings::DefaultProxy->address, "proxy.kestrel.test:8080");
  EXPECT_EQ(Run("Kestrel.HttpSettings.DefaultProxy = nil"), "");
  EXPECT_FALSE(engine::HttpSettings::DefaultProxy);
}

TEST_F(HttpManagerBindingsTest, ACallbackWhoseStateClosedIsDroppedQuietly) {
  server.Routes().Get("/image.png", [](const httplib::Request&, httplib::Response& response) {
    const auto png = testing::MakePng(2, 2);
    response.set_content(std::string(png.begin(), png.end()), "image/png");
  });
  StartServer();
  ASSERT_EQ(Run(R"(
    Http:SendRequest('P', 'https://gate.kestrel.test/image.png', Kestrel.HttpMethod.Get, false, nil, nil,
                     function() end)
    Http:DoDownloadTexture('https://gate.kestrel.test/image.png', nil, Kestrel.HttpMethod.Get, function() end)
    Http:SendDownload('https://gate.kestrel.test/image.png', 'gate.kestrel.test', Kestrel.HttpMethod.Get, 'f',
                      function() end)
  )"),
            "");
  scripts.Close();
  engine::testing::LogCapture log;
  FinishEveryRequest();
  EXPECT_EQ(log.Count(engine::LogType::Error), 0u);
  for (const auto& entry : log.Entries()) ADD_FAILURE() << entry.message;
}

}  // namespace
}  // namespace Kestrel
