#include "shell/net/http_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <mutex>
#include <thread>

#include "engine/http/http_settings.h"
#include "engine/http/testing/connect_proxy.h"
#include "engine/http/testing/local_https_server.h"
#include "engine/http/testing/pump.h"
#include "engine/http/testing/raw_tls_server.h"
#include "engine/http/testing/socket_helpers.h"
#include "engine/http/testing/test_certificates.h"
#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime.h"
#include "engine/runtime/runtime_test_support.h"
#include "shell/net/test_images.h"
#include "shell/net/testing/http_manager_fixture.h"

namespace Kestrel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using namespace std::chrono_literals;

class HttpManagerTest : public testing::HttpManagerFixture<> {};

// What one callback received.
struct Received {
  int calls = 0;
  std::string name;
  HttpRequestPtr request;
};

TEST_F(HttpManagerTest, SendsThroughTheCurrentClient) {
  EXPECT_EQ(Manager().Client(), client.get());
}

TEST_F(HttpManagerTest, SendRequestCallsBackOnceWithProtoAndTheFinishedRequest) {
  Routes().Post("/api", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content("reply to " + request.get_param_value("cmd"), "text/plain");
  });
  StartServer();
  Received received;
  Manager().SendRequest("Login", std::string(kGate) + "/api", HttpMethod::Post, false,
                        HttpManager::StringPairs{{"cmd", "login"}}, std::nullopt,
                        [&](const std::string& proto, const HttpRequestPtr& request) {
                          ++received.calls;
                          received.name = proto;
                          received.request = request;
                        });
  ASSERT_TRUE(StepUntil([&] { return received.calls > 0; }));
  driver.StepFrames(3);
  EXPECT_EQ(received.calls, 1);
  EXPECT_EQ(received.name, "Login");
  ASSERT_TRUE(RequestSucceeded(received.request)) << received.request->ErrorText();
  EXPECT_EQ(received.request->Response()->BodyAsText(), "reply to login");
  // Seven arguments: the priority is -1; the script request time-out applies.
  EXPECT_EQ(received.request->Priority(), -1);
  EXPECT_EQ(received.request->Timeout(), 60s);
  // The task and the client have let go: the callback's receiver owns the request.
  EXPECT_EQ(received.request.use_count(), 1);
}

TEST_F(HttpManagerTest, TimeOutSettingAppliesToRequestsStartedAfterTheChangeOnly) {
  engine::testing::Gate release;
  Routes().Get("/held", [&](const httplib::Request&, httplib::Response& response) {
    release.Wait();
    response.status = 200;
  });
  StartServer();
  std::vector<HttpRequestPtr> finished;
  const auto record = [&](const std::string&, const HttpRequestPtr& request) { finished.push_back(request); };
  Manager().SendRequest("before", std::string(kGate) + "/held", HttpMethod::Get, false, std::nullopt, std::nullopt,
                        record);
  HttpManager::RequestTimeout = 10;
  Manager().SendRequest("after", std::string(kGate) + "/held", HttpMethod::Get, false, std::nullopt, std::nullopt,
                        record);
  release.Open();
  ASSERT_TRUE(StepUntil([&] { return finished.size() == 2; }));
  for (const auto& request : finished) {
    EXPECT_TRUE(RequestSucceeded(request)) << request->ErrorText();
  }
  std::vector<std::chrono::milliseconds> timeouts{finished[0]->Timeout(), finished[1]->Timeout()};
  std::sort(timeouts.begin(), timeouts.end());
  EXPECT_EQ(timeouts, (std::vector<std::chrono::milliseconds>{10s, 60s}));
}

TEST_F(HttpManagerTest, DownloadAnswered404CallsBackOnceAsFinishedButNotSuccessful) {
  Routes().Get("/missing.txt", [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
  StartServer();
  Received received;
  Manager().SendDownload(std::string(kGate) + "/missing.txt", "gate.kestrel.test", HttpMethod::Get, "missing.txt",
                         [&](const std::string& dstFileName, const HttpRequestPtr& request) {
                           ++received.calls;
                           received.name = dstFileName;
                           received.request = request;
                         });
  ASSERT_TRUE(StepUntil([&] { return received.calls > 0; }));
  driver.StepFrames(3);
  EXPECT_EQ(received.calls, 1);
  EXPECT_EQ(received.name, "missing.txt");
  EXPECT_EQ(received.request->State(), RequestOutcome::Finished);
  EXPECT_EQ(received.request->Response()->StatusCode(), 404);
  EXPECT_FALSE(RequestSucceeded(received.request));
  EXPECT_EQ(received.request->Timeout(), 180s);
}

TEST_F(HttpManagerTest, DownloadFromAnAddressSendsTheDomainAndVerifiesAgainstIt) {
  Routes().Get("/res/files.txt", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content("index for " + request.get_header_value("Host") + " v" + request.get_param_value("v"),
                         "text/plain");
  });
  StartServer();
  engine::HttpSettings::ConnectTo.clear();  // the URL holds the address, as the address fetcher leaves it
  Received received;
  Manager().SendDownload("https://127.0.0.1:" + std::to_string(server.Port()) + "/res/files.txt?v=7",
                         "gate.kestrel.test", HttpMethod::Get, "files.txt",
                         [&](const std::string&, const HttpRequestPtr& request) {
                           ++received.calls;
                           received.request = request;
                         });
  ASSERT_TRUE(StepUntil([&] { return received.calls > 0; }));
  ASSERT_TRUE(RequestSucceeded(received.request)) << received.request->ErrorText();
  EXPECT_EQ(received.request->Response()->BodyAsText(), "index for gate.kestrel.test v7");
}

TEST_F(HttpManagerTest, DownloadProgressCarriesTheFileNameAsTag) {
  const std::string payload(300000, 'r');
  Routes().Get("/res/big.ravelin", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(payload, "application/octet-stream");
  });
  StartServer();
  std::vector<std::string> tags;
  std::int64_t lastDownloaded = 0;
  Received received;
  Manager().SendDownload(
      std::string(kGate) + "/res/big.ravelin", "gate.kestrel.test", HttpMethod::Get, "res/big.ravelin",
      [&](const std::string& dstFileName, const HttpRequestPtr& request) {
        ++received.calls;
        received.name = dstFileName;
        received.request = request;
      },
      [&](const HttpRequestPtr& request, std::int64_t downloaded, std::int64_t total) {
        tags.push_back(std::any_cast<std::string>(request->Tag()));
        lastDownloaded = downloaded;
        EXPECT_EQ(total, static_cast<std::int64_t>(payload.size()));
      });
  ASSERT_TRUE(StepUntil([&] { return received.calls > 0; }));
  ASSERT_TRUE(RequestSucceeded(received.request)) << received.request->ErrorText();
  EXPECT_EQ(received.name, "res/big.ravelin");
  ASSERT_FALSE(tags.empty());
  EXPECT_THAT(tags, ::testing::Each(std::string("res/big.ravelin")));
  EXPECT_EQ(lastDownloaded, static_cast<std::int64_t>(payload.size()));
}

TEST_F(HttpManagerTest, DownloadNotCompleteInTimeAfterConnectingTimesOutAndStillCallsBack) {
  Routes().Get("/stall", [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/octet-stream", [&](std::size_t, httplib::DataSink& sink) {
      sink.write("part", 4);
      server.WaitUntilStopped();
      return false;
    });
  });
  StartServer();
  HttpManager::DownloadTimeout = 1;  // whole seconds are the setting's unit
  Received received;
  Manager().SendDownload(std::string(kGate) + "/stall", "gate.kestrel.test", HttpMethod::Get, "stall.bin",
                         [&](const std::string&, const HttpRequestPtr& request) {
                           ++received.calls;
                           received.request = request;
                         });
  ASSERT_TRUE(StepUntil([&] { return received.calls > 0; }));
  driver.StepFrames(3);
  EXPECT_EQ(received.calls, 1);
  EXPECT_EQ(received.request->State(), RequestOutcome::TimedOut);
}

TEST_F(HttpManagerTest, ProxiesFollowTheInstalledSourcesAndTheDefault) {
  Routes().Get("/hello", [](const httplib::Request&, httplib::Response& response) { response.status = 200; });
  StartServer();
  engine::testing::ConnectProxy scriptProxy(server.Port());
  engine::testing::ConnectProxy defaultProxy(server.Port());
  HttpManager::SetProxySources([&] { return std::optional<HttpProxy>(HttpProxy{scriptProxy.Address()}); },
                               [] { return std::optional<HttpProxy>(); });
  engine::HttpSettings::DefaultProxy = HttpProxy{defaultProxy.Address()};
  int done = 0;
  std::vector<HttpRequestPtr> requests;
  const auto keep = [&](const std::string&, const HttpRequestPtr& request) {
    requests.push_back(request);
    ++done;
  };
  const std::string url = std::string(kGate) + "/hello";
  Manager().SendRequest("viaScriptProxy", url, HttpMethod::Get, true, std::nullopt, std::nullopt, keep);
  ASSERT_TRUE(StepUntil([&] { return done == 1; }));
  Manager().SendRequest("viaDefault", url, HttpMethod::Get, false, std::nullopt, std::nullopt, keep);
  ASSERT_TRUE(StepUntil([&] { return done == 2; }));
  // The resource source gives none: explicitly direct, the default overridden.
  Manager().SendDownload(url, "gate.kestrel.test", HttpMethod::Get, "hello", keep);
  ASSERT_TRUE(StepUntil([&] { return done == 3; }));
  for (const auto& request : requests) EXPECT_TRUE(RequestSucceeded(request)) << request->ErrorText();
  EXPECT_THAT(scriptProxy.RequestLines(), ElementsAre(StartsWith("CONNECT ")));
  EXPECT_THAT(defaultProxy.RequestLines(), ElementsAre(StartsWith("CONNECT ")));
}

TEST_F(HttpManagerTest, TextureIsDecodedOnSuccessAndNoneOnAnyFailure) {
  const auto png = testing::MakePng(5, 4);
  Routes().Get("/avatar.png", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(reinterpret_cast<const char*>(png.data()), png.size(), "image/png");
  });
  Routes().Get("/missing.png", [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
  Routes().Get("/text.png", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("not an image", "image/png");
  });
  StartServer();
  const engine::testing::RefusingPort refusing;
  struct Case {
    std::string url;
    std::optional<std::string> host;
    bool textureGiven;
    int width;
  };
  const Case cases[] = {
      {std::string(kGate) + "/avatar.png", std::nullopt, true, 5},
      {"https://127.0.0.1:" + std::to_string(server.Port()) + "/avatar.png", "gate.kestrel.test", true, 5},
      {std::string(kGate) + "/text.png", "", true, 0},  // success not decoded: an empty texture
      {std::string(kGate) + "/missing.png", std::nullopt, false, 0},
      {"https://127.0.0.1:" + std::to_string(refusing.Port()) + "/avatar.png", "gate.kestrel.test", false, 0},
  };
  for (const auto& c : cases) {
    int calls = 0;
    std::shared_ptr<Texture> texture;
    Manager().DoDownloadTexture(c.url, c.host, HttpMethod::Get, [&](std::shared_ptr<Texture> received) {
      ++calls;
      texture = std::move(received);
    });
    ASSERT_TRUE(StepUntil([&] { return calls > 0; })) << c.url;
    driver.StepFrames(2);
    EXPECT_EQ(calls, 1) << c.url;
    ASSERT_EQ(texture != nullptr, c.textureGiven) << c.url;
    if (texture) {
      EXPECT_EQ(texture->Width(), c.width) << c.url;
    }
  }
}

// A request that cannot be sent still ends, as Error with no response, in
// every operation: a caller that waits for its callback never waits for ever.
TEST_F(HttpManagerTest, ARequestThatCannotBeSentCallsBackOnceAsErrorInEveryOperation) {
  const struct {
    const char* operation;
    std::function<void(HttpManager&, const std::string& uri, std::function<void(HttpRequestPtr)> done)> send;
  } operations[] = {
      {"SendRequest",
       [](HttpManager& http, const std::string& uri, std::function<void(HttpRequestPtr)> done) {
         http.SendRequest("Bad", uri, HttpMethod::Get, false, std::nullopt, std::nullopt,
                          [done](const std::string&, const HttpRequestPtr& request) { done(request); });
       }},
      {"SendDownload",
       [](HttpManager& http, const std::string& uri, std::function<void(HttpRequestPtr)> done) {
         http.SendDownload(uri, "gate.kestrel.test", HttpMethod::Get, "bad.bin",
                           [done](const std::string&, const HttpRequestPtr& request) { done(request); });
       }},
      {"SendDownload",
       [](HttpManager& http, const std::string& uri, std::function<void(HttpRequestPtr)> done) {
         http.SendDownload(
             uri, "gate.kestrel.test", HttpMethod::Get, "bad.bin",
             [done](const std::string&, const HttpRequestPtr& request) { done(request); },
             [](const HttpRequestPtr&, std::int64_t, std::int64_t) {});
       }},
      {"DoDownloadTexture",
       [](HttpManager& http, const std::string& uri, std::function<void(HttpRequestPtr)> done) {
         http.DoDownloadTexture(uri, std::nullopt, HttpMethod::Get, [done](std::shared_ptr<Texture> texture) {
           EXPECT_EQ(texture, nullptr);
           done(nullptr);
         });
       }},
  };
  for (const auto& operation : operations) {
    for (const std::string& uri :
         {std::string("not a url"), std::string(kGate) + "/with space.bin?v=1", std::string("ftp://x/y")}) {
      SCOPED_TRACE(std::string(operation.operation) + " " + uri);
      engine::testing::LogCapture log;
      int calls = 0;
      HttpRequestPtr received;
      operation.send(Manager(), uri, [&](HttpRequestPtr request) {
        ++calls;
        received = std::move(request);
      });
      ASSERT_TRUE(StepUntil([&] { return calls > 0; }));
      driver.StepFrames(3);
      EXPECT_EQ(calls, 1);
      if (received) {
        EXPECT_EQ(received->State(), RequestOutcome::Error);
        EXPECT_EQ(received->Response(), nullptr);
        EXPECT_THAT(received->ErrorText(), HasSubstr(uri));
      }
      EXPECT_EQ(client->InFlight(), 0u);
      EXPECT_TRUE(log.Contains(engine::LogType::Error, std::string("HttpManager.") + operation.operation + ": "));
    }
  }
}

TEST_F(HttpManagerTest, DestroyedManagerEndsItsTasksWithoutCallbackAndAbortsTheRequest) {
  engine::testing::Gate arrived;
  Routes().Get("/held", [&](const httplib::Request&, httplib::Response& response) {
    arrived.Open();
    server.WaitUntilStopped();
    response.status = 200;
  });
  StartServer();
  int calls = 0;
  Manager().SendDownload(std::string(kGate) + "/held", "gate.kestrel.test", HttpMethod::Get, "held",
                         [&](const std::string&, const HttpRequestPtr&) { ++calls; });
  ASSERT_TRUE(StepUntil([&] { return client->InFlight() == 1; }));
  ASSERT_TRUE(arrived.Wait());
  runtime->DestroyNow(gameManager);
  driver.StepFrames(2);
  ASSERT_TRUE(engine::testing::PumpUntil(*client, [&] { return client->InFlight() == 0; }));
  EXPECT_EQ(calls, 0);
}

class HttpManagerRawTest : public HttpManagerTest {
 protected:
  HttpManagerRawTest() {
    engine::HttpSettings::ConnectTo = {"gate.kestrel.test:443:127.0.0.1:" + std::to_string(raw.Port())};
  }
  std::string Capture(std::optional<HttpManager::StringPairs> fields, std::optional<HttpManager::StringPairs> headers,
                      HttpMethod method = HttpMethod::Post) {
    int calls = 0;
    Manager().SendRequest("Raw", std::string(kGate) + "/raw", method, false, std::move(fields), std::move(headers),
                          [&](const std::string&, const HttpRequestPtr&) { ++calls; });
    EXPECT_TRUE(StepUntil([&] { return calls > 0; }));
    const auto requests = raw.Requests();
    return requests.empty() ? std::string() : requests.back();
  }

  engine::testing::RawTlsServer raw{certificates.LeafFor("gate.kestrel.test")};
};

TEST_F(HttpManagerRawTest, NoFieldsAndNoHeadersSendOnlyTheClientsOwnHeaders) {
  struct Case {
    HttpMethod method;
    std::string seen;
  };
  const Case cases[] = {
      {HttpMethod::Get, "GET /raw HTTP/1.1\r\nHost: gate.kestrel.test\r\nAccept: */*\r\n\r\n"},
      // An empty post: no form, so no form content type either.
      {HttpMethod::Post, "POST /raw HTTP/1.1\r\nHost: gate.kestrel.test\r\nAccept: */*\r\nContent-Length: 0\r\n\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Capture(std::nullopt, std::nullopt, c.method), c.seen);
  }
}

// Nothing here escapes a caller's URI: what was escaped stays so, and the
// query goes out as written. Bytes beyond ASCII, which a request line cannot
// carry, the HTTP library writes as %xx; the server reads the same name.
TEST_F(HttpManagerRawTest, AUriIsSentAsGiven) {
  int calls = 0;
  Manager().SendDownload(std::string(kGate) + "/res/a%20b/\xC3\xA4+c.bin?v=1&x=%2B", "gate.kestrel.test",
                         HttpMethod::Get, "a", [&](const std::string&, const HttpRequestPtr&) { ++calls; });
  ASSERT_TRUE(StepUntil([&] { return calls > 0; }));
  ASSERT_EQ(raw.Requests().size(), 1u);
  EXPECT_THAT(raw.Requests()[0], StartsWith("GET /res/a%20b/%c3%a4+c.bin?v=1&x=%2B HTTP/1.1\r\n"));
}

TEST_F(HttpManagerRawTest, FieldValueOf257CharactersSwitchesToMultipart256DoesNot) {
  const std::string at256 = Capture(HttpManager::StringPairs{{"m", std::string(256, 'a')}}, std::nullopt);
  const std::string at257 = Capture(HttpManager::StringPairs{{"m", std::string(257, 'a')}}, std::nullopt);
  EXPECT_THAT(at256, HasSubstr("Content-Type: application/x-www-form-urlencoded\r\n"));
  EXPECT_THAT(at256, HasSubstr("\r\n\r\nm=" + std::string(256, 'a')));
  EXPECT_THAT(at257, HasSubstr("Content-Type: multipart/form-data; boundary="));
  EXPECT_THAT(at257, HasSubstr("name=\"m\"\r\n\r\n" + std::string(257, 'a')));
}

TEST_F(HttpManagerRawTest, FieldsAndHeadersGoOutInEnumerationOrder) {
  const std::string seen = Capture(HttpManager::StringPairs{{"m", "1"}, {"b", "2"}, {"a", "3"}},
                                   HttpManager::StringPairs{{"Mac", "dev"}, {"X-B", "2"}, {"X-A", "1"}});
  EXPECT_LT(seen.find("\r\nMac: dev"), seen.find("\r\nX-B: 2"));
  EXPECT_LT(seen.find("\r\nX-B: 2"), seen.find("\r\nX-A: 1"));
  EXPECT_THAT(seen, ::testing::EndsWith("\r\n\r\nm=1&b=2&a=3"));
}

}  // namespace
}  // namespace Kestrel
