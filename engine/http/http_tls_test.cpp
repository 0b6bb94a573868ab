// Verification is on in every one of these tests: they differ only in what
// the server presents and what the request names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/http/http_test_fixture.h"

namespace engine {
namespace {

using ::testing::HasSubstr;

class HttpTlsTest : public HttpClientTest {
 protected:
  void StartServerWith(std::string_view leafName) {
    Routes(leafName).Get("/hello", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content("hello " + request.get_header_value("Host"), "text/plain");
    });
    StartServer(leafName);
    HttpSettings::ConnectTo.clear();  // these tests address the server by its IP
  }
  std::string IpUrl() const { return "https://127.0.0.1:" + std::to_string(server->Port()) + "/hello"; }
};

TEST_F(HttpTlsTest, IpLiteralUrlWithHostHeaderVerifiesAgainstTheDomain) {
  StartServerWith("gate.kestrel.test");
  auto request = HttpRequest::Create(IpUrl());
  request->AddHeader("Host", "gate.kestrel.test");
  Fetch(request);
  ASSERT_TRUE(request->Succeeded()) << request->ErrorText();
  EXPECT_EQ(BodyOf(request), "hello gate.kestrel.test");
}

TEST_F(HttpTlsTest, IpLiteralUrlWithoutHostHeaderFailsVerification) {
  StartServerWith("gate.kestrel.test");
  const auto request = Fetch(HttpRequest::Create(IpUrl()));
  EXPECT_EQ(request->State(), RequestOutcome::Error);
  EXPECT_EQ(request->Response(), nullptr);
}

TEST_F(HttpTlsTest, AddressServingAnotherNamesCertificateCannotPassForTheDomain) {
  // A spoofed HTTPDNS or resolver answer: the address holds a valid
  // certificate, but for another name.
  StartServerWith("other.kestrel.test");
  auto request = HttpRequest::Create(IpUrl());
  request->AddHeader("Host", "gate.kestrel.test");
  Fetch(request);
  EXPECT_EQ(request->State(), RequestOutcome::Error);
  EXPECT_THAT(request->ErrorText(), HasSubstr("gate.kestrel.test"));
}

TEST_F(HttpTlsTest, CertificateForAnotherNameFailsThroughConnectTo) {
  Routes("other.kestrel.test").Get("/hello", [](const httplib::Request&, httplib::Response& response) {
    response.status = 200;
  });
  StartServer("other.kestrel.test");
  const auto request = Fetch("/hello");
  EXPECT_EQ(request->State(), RequestOutcome::Error);
}

TEST_F(HttpTlsTest, CertificateFromAnUntrustedAuthorityFails) {
  StartServerWith("gate.kestrel.test");
  HttpSettings::CaFile.clear();  // the system's store, which knows nothing of the test CA
  auto request = HttpRequest::Create(IpUrl());
  request->AddHeader("Host", "gate.kestrel.test");
  Fetch(request);
  EXPECT_EQ(request->State(), RequestOutcome::Error);
}

TEST_F(HttpTlsTest, ConnectToOverrideKeepsTheNameForVerification) {
  StartServerWith("gate.kestrel.test");
  HttpSettings::ConnectTo = {"gate.kestrel.test:443:127.0.0.1:" + std::to_string(server->Port())};
  const auto request = Fetch("/hello");
  ASSERT_TRUE(request->Succeeded()) << request->ErrorText();
  EXPECT_EQ(BodyOf(request), "hello gate.kestrel.test");
}

}  // namespace
}  // namespace engine
