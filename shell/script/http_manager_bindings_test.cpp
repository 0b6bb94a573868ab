#include <gtest/gtest.h>

#include <any>
#include <string>

#include "engine/http/http_settings.h"
#include "engine/lua/script_function.h"
#include "shell/core/core_test_support.h"
#include "shell/net/http_manager.h"
#include "shell/net/testing/http_manager_fixture.h"
#include "shell/script/lua_manager.h"

namespace Kestrel {
namespace {

// The script manager beside the HTTP manager on one "GameManager" object.
class HttpManagerBindingsTest : public testing::HttpManagerFixture<testing::CoreTest> {
 protected:
  std::string Run(const std::string& code) {
    auto ran = scripts->State()->DoString(code, "=test");
    return ran ? std::string() : ran.error().message;
  }
  bool StepUntilScript(const std::string& condition) {
    return StepUntil([&] { return Run("assert(" + condition + ")").empty(); });
  }

  engine::ComponentRef<LuaManager> scripts = gameManager->AddComponent<LuaManager>();
};

TEST_F(HttpManagerBindingsTest, ScriptFunctionsAreTheRequestCallbacks) {
  server.Routes().Post("/api", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content("reply to " + request.get_param_value("cmd"), "text/plain");
  });
  StartServer();
  ASSERT_EQ(Run("function Use(mgr) Http = mgr end"), "");
  ASSERT_TRUE(scripts->State()->GetFunction("Use")->CallWith({std::any(manager->Self())}));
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
  ASSERT_EQ(Run("function Use(mgr) Http = mgr end"), "");
  ASSERT_TRUE(scripts->State()->GetFunction("Use")->CallWith({std::any(manager->Self())}));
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

TEST_F(HttpManagerBindingsTest, TimeoutsAreSettingsScriptsReadAndWrite) {
  EXPECT_EQ(Run("assert(Kestrel.HttpManager.RequestTimeout == 60) Kestrel.HttpManager.RequestTimeout = 10"), "");
  EXPECT_EQ(HttpManager::RequestTimeout, 10);
  EXPECT_EQ(Run("assert(Kestrel.HttpMethod.Post == 2 and Kestrel.RequestOutcome.TimedOut == 7)"), "");
}

}  // namespace
}  // namespace Kestrel
