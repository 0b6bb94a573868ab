#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/http/http_test_fixture.h"
#include "engine/http/testing/connect_proxy.h"

namespace engine {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class HttpProxyTest : public HttpClientTest {
 protected:
  void SetUp() override {
    HttpClientTest::SetUp();
    Routes().Get("/hello", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("hello", "text/plain");
    });
    StartServer();
    proxy = std::make_unique<testing::ConnectProxy>(server->Port());
  }
  void TearDown() override {
    client.reset();
    proxy.reset();
    HttpClientTest::TearDown();
  }

  HttpRequestPtr Hello() { return HttpRequest::Create(std::string(kGate) + "/hello"); }

  std::unique_ptr<testing::ConnectProxy> proxy;
};

TEST_F(HttpProxyTest, NoProxyUntilOneIsSet) {
  const auto request = Fetch(Hello());
  EXPECT_TRUE(request->Succeeded()) << request->ErrorText();
  EXPECT_THAT(proxy->RequestLines(), IsEmpty());
}

TEST_F(HttpProxyTest, RequestsOwnProxyTunnelsAndTlsStillVerifies) {
  auto request = Hello();
  request->SetProxy(HttpProxy{proxy->Address()});
  Fetch(request);
  ASSERT_TRUE(request->Succeeded()) << request->ErrorText();
  EXPECT_EQ(BodyOf(request), "hello");
  ASSERT_EQ(proxy->RequestLines().size(), 1u);
  EXPECT_THAT(proxy->RequestLines()[0], StartsWith("CONNECT "));
}

TEST_F(HttpProxyTest, DefaultProxyAppliesUnlessTheRequestSaysNoProxy) {
  HttpSettings::DefaultProxy = HttpProxy{proxy->Address()};
  const auto viaDefault = Fetch(Hello());
  auto direct = Hello();
  direct->SetNoProxy();
  Fetch(direct);
  EXPECT_TRUE(viaDefault->Succeeded()) << viaDefault->ErrorText();
  EXPECT_TRUE(direct->Succeeded()) << direct->ErrorText();
  EXPECT_THAT(proxy->RequestLines(), ElementsAre(StartsWith("CONNECT ")));
}

TEST_F(HttpProxyTest, UnreachableProxyIsAnErrorNotADirectFallback) {
  const testing::RefusingPort refusing;
  auto request = Hello();
  request->SetProxy(HttpProxy{"http://127.0.0.1:" + std::to_string(refusing.Port())});
  Fetch(request);
  EXPECT_EQ(request->State(), RequestOutcome::Error);
}

}  // namespace
}  // namespace engine
