#include "engine/http/transfer_plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/http/http_settings.h"

namespace engine {
namespace {

using ::testing::HasSubstr;

class TransferPlanTest : public ::testing::Test {
 protected:
  void SetUp() override { HttpSettings::RestoreDefaults(); }
  void TearDown() override { HttpSettings::RestoreDefaults(); }

  static TransferPlan Build(const HttpRequest& request) {
    TransferPlanResult built = BuildTransferPlan(request, 1);
    EXPECT_TRUE(built.plan) << built.error;
    return built.plan.value_or(TransferPlan{});
  }
};

TEST_F(TransferPlanTest, IpLiteralWithHostHeaderRequestsTheDomainAndConnectsToTheAddress) {
  struct Case {
    std::string url;
    std::string host;
    std::string sentUrl;
    std::optional<std::string> connectTo;
  };
  const Case cases[] = {
      {"https://10.0.0.7/res/files.txt?v=3", "cdn.kestrel.test", "https://cdn.kestrel.test/res/files.txt?v=3",
       "cdn.kestrel.test:443:10.0.0.7:443"},
      {"https://[2001:db8::1]:8443/x", "CDN.kestrel.test:8443", "https://cdn.kestrel.test:8443/x",
       "cdn.kestrel.test:8443:[2001:db8::1]:8443"},
      // Not a name a certificate can carry: the address stays in the URL and TLS checks the address.
      {"https://10.0.0.7/x", "10.0.0.8", "https://10.0.0.7/x", std::nullopt},
      {"https://10.0.0.7/x", "bad/name", "https://10.0.0.7/x", std::nullopt},
      // A domain URL is requested as it is, whatever the header says.
      {"https://gate.kestrel.test/x", "cdn.kestrel.test", "https://gate.kestrel.test/x", std::nullopt},
  };
  for (const auto& c : cases) {
    HttpRequest request(c.url, HttpMethod::Get);
    request.AddHeader("Host", c.host);
    const TransferPlan plan = Build(request);
    EXPECT_EQ(plan.url, c.sentUrl) << c.url;
    EXPECT_EQ(plan.connectTo, c.connectTo) << c.url;
  }
}

TEST_F(TransferPlanTest, ConnectToOverrideAppliesToTheAddressActuallyDialled) {
  HttpSettings::ConnectTo = {"10.0.0.7:443:127.0.0.1:9443", "gate.kestrel.test:443:127.0.0.1:9444"};
  HttpRequest ipRequest("https://10.0.0.7/x", HttpMethod::Get);
  ipRequest.AddHeader("Host", "cdn.kestrel.test");
  EXPECT_EQ(Build(ipRequest).connectTo, "cdn.kestrel.test:443:127.0.0.1:9443");
  EXPECT_EQ(Build(HttpRequest("https://gate.kestrel.test/", HttpMethod::Get)).connectTo,
            "gate.kestrel.test:443:127.0.0.1:9444");
}

TEST_F(TransferPlanTest, ProxyIsTheRequestsChoiceOverTheDefault) {
  HttpSettings::DefaultProxy = HttpProxy{"http://default.proxy:3128"};
  HttpRequest request("https://gate.kestrel.test/", HttpMethod::Get);
  EXPECT_EQ(Build(request).proxy, "http://default.proxy:3128");
  request.SetProxy(HttpProxy{"http://game.proxy:8080"});
  EXPECT_EQ(Build(request).proxy, "http://game.proxy:8080");
  request.SetNoProxy();
  EXPECT_EQ(Build(request).proxy, "");
  HttpSettings::DefaultProxy.reset();
  request.UseDefaultProxy();
  EXPECT_EQ(Build(request).proxy, "");
}

TEST_F(TransferPlanTest, SettingsAreReadWhenSent) {
  HttpRequest request("https://gate.kestrel.test/", HttpMethod::Get);
  HttpSettings::ConnectTimeout = std::chrono::milliseconds(1234);
  HttpSettings::MaxConnectionsPerServer = 2;
  const TransferPlan plan = Build(request);
  EXPECT_EQ(plan.connectTimeout, std::chrono::milliseconds(1234));
  EXPECT_EQ(plan.maxConnectionsPerServer, 2);
}

TEST_F(TransferPlanTest, HeadersKeepOrderAndEmptyValuesSurvive) {
  HttpRequest request("https://gate.kestrel.test/", HttpMethod::Post);
  request.AddHeader("Mac", "00:11");
  request.AddHeader("X-Empty", "");
  request.AddHeader("Host", "gate.kestrel.test");
  EXPECT_EQ(Build(request).headerLines, (std::vector<std::string>{"Mac: 00:11", "X-Empty;", "Host: gate.kestrel.test",
                                                                  "Expect:", "Content-Type:"}));
}

TEST_F(TransferPlanTest, RefusesWhatWouldBreakTheHeaderBlock) {
  struct Case {
    std::string name;
    std::string value;
    std::string why;
  };
  const Case cases[] = {
      {"X-A", "1\r\nX-Injected: 2", "line break"},
      {"X-A", std::string("1\0", 2), "NUL"},
      {"X-A\r\nX-B", "1", "bad header name"},
      {"", "1", "bad header name"},
      {"X:A", "1", "bad header name"},
  };
  for (const auto& c : cases) {
    HttpRequest request("https://gate.kestrel.test/", HttpMethod::Get);
    request.AddHeader(c.name, c.value);
    const TransferPlanResult built = BuildTransferPlan(request, 1);
    EXPECT_FALSE(built.plan) << c.name;
    EXPECT_THAT(built.error, HasSubstr(c.why));
  }
  HttpSettings::ConnectTo = {"nonsense"};
  const TransferPlanResult badRule = BuildTransferPlan(HttpRequest("https://gate.kestrel.test/", HttpMethod::Get), 1);
  EXPECT_THAT(badRule.error, HasSubstr("\"nonsense\""));
}

}  // namespace
}  // namespace engine
