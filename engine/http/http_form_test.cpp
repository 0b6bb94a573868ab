#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/http/http_test_fixture.h"
#include "engine/http/testing/raw_tls_server.h"

namespace engine {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// What a parsing server made of one form post.
struct SeenForm {
  std::string contentType;
  bool multipart = false;
  std::string value;
};

TEST_F(HttpClientTest, FieldLongerThan256CharactersSwitchesTheFormToMultipart) {
  std::mutex mutex;
  SeenForm seen;
  Routes().Post("/form", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex);
    seen.contentType = request.get_header_value("Content-Type");
    seen.multipart = request.is_multipart_form_data();
    seen.value = seen.multipart ? request.get_file_value("m").content : request.get_param_value("m");
    response.status = 200;
  });
  StartServer();
  for (const std::size_t length : {std::size_t{256}, std::size_t{257}}) {
    const std::string value(length, 'v');
    auto request = HttpRequest::Create(std::string(kGate) + "/form", HttpMethod::Post);
    request->AddField("m", value);
    Fetch(request);
    ASSERT_TRUE(request->Succeeded()) << request->ErrorText();
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen.multipart, length > 256) << length;
    EXPECT_THAT(seen.contentType,
                StartsWith(length > 256 ? "multipart/form-data" : "application/x-www-form-urlencoded"));
    EXPECT_EQ(seen.value, value);
  }
}

class RawRequestTest : public HttpClientTest {
 protected:
  void SetUp() override {
    HttpClientTest::SetUp();
    HttpSettings::ConnectTo = {"gate.kestrel.test:443:127.0.0.1:" + std::to_string(raw.Port())};
  }
  // The one request the raw server received for `request`.
  std::string SendAndCapture(const HttpRequestPtr& request) {
    const std::size_t before = raw.Requests().size();
    Fetch(request);
    EXPECT_TRUE(request->Succeeded()) << request->ErrorText();
    const auto all = raw.Requests();
    return all.size() > before ? all.back() : std::string();
  }

  testing::RawTlsServer raw{certificates.LeafFor("gate.kestrel.test")};
};

TEST_F(RawRequestTest, HeadersAndUrlEncodedFieldsArriveInTheOrderAdded) {
  auto request = HttpRequest::Create(std::string(kGate) + "/Marzipan/ServerInfo", HttpMethod::Post);
  request->AddHeader("Mac", "device-1");
  request->AddHeader("Host", "gate.kestrel.test");
  request->AddHeader("X-Second", "y");
  request->AddHeader("A-Last", "z");
  request->AddField("z", "1");
  request->AddField("m", "x y&");
  request->AddField("a", "3");
  const std::string seen = SendAndCapture(request);
  const auto mac = seen.find("\r\nMac: device-1\r\n");
  const auto second = seen.find("\r\nX-Second: y\r\n");
  const auto last = seen.find("\r\nA-Last: z\r\n");
  ASSERT_NE(mac, std::string::npos) << seen;
  ASSERT_NE(second, std::string::npos) << seen;
  ASSERT_NE(last, std::string::npos) << seen;
  EXPECT_LT(mac, second);
  EXPECT_LT(second, last);
  // "Host" replaces the client's own, which leads the header block.
  EXPECT_THAT(seen, StartsWith("POST /Marzipan/ServerInfo HTTP/1.1\r\nHost: gate.kestrel.test\r\n"));
  EXPECT_EQ(seen.find("Host:", seen.find("Host:") + 1), std::string::npos) << seen;
  EXPECT_EQ(seen.find("Expect:"), std::string::npos) << seen;
  EXPECT_EQ(seen.substr(seen.find("\r\n\r\n") + 4), "z=1&m=x+y%26&a=3");
}

TEST_F(RawRequestTest, MultipartPartsArriveInTheOrderAdded) {
  auto request = HttpRequest::Create(std::string(kGate) + "/upload", HttpMethod::Post);
  request->AddField("second", "2");
  request->AddField("long", std::string(300, 'L'));
  request->AddField("first", "1");
  const std::string seen = SendAndCapture(request);
  const auto second = seen.find("name=\"second\"");
  const auto longPart = seen.find("name=\"long\"");
  const auto first = seen.find("name=\"first\"");
  ASSERT_NE(second, std::string::npos) << seen;
  ASSERT_NE(longPart, std::string::npos) << seen;
  ASSERT_NE(first, std::string::npos) << seen;
  EXPECT_LT(second, longPart);
  EXPECT_LT(longPart, first);
  EXPECT_THAT(seen, HasSubstr(std::string(300, 'L')));
}

TEST_F(RawRequestTest, EveryMethodGoesOutUnderItsOwnToken) {
  for (const HttpMethod method : {HttpMethod::Get, HttpMethod::Head, HttpMethod::Post, HttpMethod::Put,
                                  HttpMethod::Delete, HttpMethod::Patch, HttpMethod::Merge, HttpMethod::Options}) {
    const std::string seen = SendAndCapture(HttpRequest::Create(std::string(kGate) + "/m", method));
    EXPECT_THAT(seen, StartsWith(std::string(MethodToken(method)) + " /m HTTP/1.1\r\n"));
  }
}

TEST_F(RawRequestTest, GetWithoutFieldsOrHeadersSendsOnlyTheClientsOwnHeaders) {
  const std::string seen = SendAndCapture(HttpRequest::Create(std::string(kGate) + "/plain"));
  EXPECT_EQ(seen, "GET /plain HTTP/1.1\r\nHost: gate.kestrel.test\r\nAccept: */*\r\n\r\n");
}

}  // namespace
}  // namespace engine
