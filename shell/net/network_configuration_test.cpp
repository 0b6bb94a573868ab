#include "shell/net/network_configuration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/http/testing/connect_proxy.h"
#include "shell/core/app_config.h"
#include "shell/core/configuration.h"
#include "shell/launch/state/global.h"
#include "shell/net/network_fetcher.h"
#include "shell/net/testing/http_manager_fixture.h"

namespace Kestrel {
namespace {

using ::testing::SizeIs;

class NetworkConfigurationTest : public testing::HttpManagerFixture<> {
 protected:
  NetworkConfigurationTest() { savedProxyAddress_ = AppConfig::ProxyAddress; }
  ~NetworkConfigurationTest() override {
    AppConfig::ProxyAddress = savedProxyAddress_;
    NetworkFetcher::RestoreDefaults();
  }

  // Sends one request the given way and waits for it; whether it succeeded.
  bool Send(bool download, bool useProxy) {
    int done = 0;
    HttpRequestPtr sent;
    const auto keep = [&](const std::string&, const HttpRequestPtr& request) { sent = request, ++done; };
    const std::string url = std::string(kGate) + "/hello";
    if (download) {
      Manager().SendDownload(url, "gate.kestrel.test", HttpMethod::Get, "hello", keep);
    } else {
      Manager().SendRequest("proto", url, HttpMethod::Get, useProxy, std::nullopt, std::nullopt, keep);
    }
    return StepUntil([&] { return done == 1; }) && RequestSucceeded(sent);
  }

  GlobalStateScope global_;
  std::string savedProxyAddress_;
};

TEST_F(NetworkConfigurationTest, TheHttpManagersProxiesFollowTheAddressState) {
  Routes().Get("/hello", [](const httplib::Request&, httplib::Response& response) { response.status = 200; });
  StartServer();
  // Every request on a connection of its own, so the proxy sees each that goes through it.
  engine::HttpSettings::KeepAlive = false;
  engine::testing::ConnectProxy gameProxy(server.Port());
  AppConfig::ProxyAddress = "127.0.0.1:" + std::to_string(gameProxy.Port());
  Configuration configuration;
  configuration.gateHost = "gate.team.test";
  configuration.httpDnsAddress = "127.0.0.1:5353";
  ApplyNetworkConfiguration(configuration);
  EXPECT_EQ(Global::GateHost, "gate.team.test");
  EXPECT_EQ(NetworkFetcher::_dplusAddress, "127.0.0.1:5353");

  ASSERT_TRUE(Send(false, true));  // a script request that asks for the proxy
  EXPECT_THAT(gameProxy.RequestLines(), SizeIs(1));
  Global::UseProxy = false;
  ASSERT_TRUE(Send(false, true));  // proxy use switched off by a script: direct
  EXPECT_THAT(gameProxy.RequestLines(), SizeIs(1));
  Global::UseProxy = true;

  Global::SetServerAddress(ServerType::Resource, "10.0.0.3", NetworkAddressSource::Dns);
  ASSERT_TRUE(Send(true, false));  // the resource server was found directly
  EXPECT_THAT(gameProxy.RequestLines(), SizeIs(1));
  Global::SetServerAddress(ServerType::Resource, "cdn.kestrel.test", NetworkAddressSource::DomainProxy);
  ASSERT_TRUE(Send(true, false));  // it is reached through the proxy
  EXPECT_THAT(gameProxy.RequestLines(), SizeIs(2));
}

}  // namespace
}  // namespace Kestrel
