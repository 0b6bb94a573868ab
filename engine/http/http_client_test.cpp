#include "engine/http/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "engine/http/http_client_updater.h"
#include "engine/http/http_test_fixture.h"
#include "engine/http/testing/socket_helpers.h"
#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime.h"
#include "engine/testing/step_until.h"

namespace engine {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

TEST_F(HttpClientTest, StatusCodesFinishAndOnly2xxAnd304Succeed) {
  Routes().Get(R"(/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    response.status = std::stoi(request.matches[1]);
    if (response.status != 304) response.set_content("body of " + std::string(request.matches[1]), "text/plain");
  });
  StartServer();
  struct Case {
    int status;
    bool succeeded;
  };
  for (const Case c : {Case{200, true}, Case{304, true}, Case{404, false}, Case{500, false}}) {
    const auto request = Fetch("/status/" + std::to_string(c.status));
    EXPECT_EQ(request->State(), RequestOutcome::Finished) << c.status << ": " << request->ErrorText();
    EXPECT_EQ(StatusOf(request), c.status);
    EXPECT_EQ(request->Succeeded(), c.succeeded);
    EXPECT_EQ(BodyOf(request), c.status == 304 ? "" : "body of " + std::to_string(c.status));
  }
}

TEST_F(HttpClientTest, ServerThatStallsAfterTheHeadersTimesOut) {
  Routes().Get("/stall", [this](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/plain", [this](std::size_t, httplib::DataSink&) {
      server->WaitUntilStopped();
      return false;
    });
  });
  StartServer();
  auto request = HttpRequest::Create(std::string(kGate) + "/stall");
  request->SetTimeout(300ms);
  Fetch(request);
  EXPECT_EQ(request->State(), RequestOutcome::TimedOut) << request->ErrorText();
  EXPECT_EQ(request->Response(), nullptr);
  EXPECT_THAT(request->ErrorText(), HasSubstr("/stall"));
}

TEST_F(HttpClientTest, ServerThatNeverAnswersTheTlsHandshakeIsConnectionTimedOut) {
  const testing::SilentListener silent;
  HttpSettings::ConnectTo = {"gate.kestrel.test:443:127.0.0.1:" + std::to_string(silent.Port())};
  HttpSettings::ConnectTimeout = 300ms;
  auto request = HttpRequest::Create(std::string(kGate) + "/");
  request->SetTimeout(60s);  // the request's own time-out is not what ends it
  Fetch(request);
  EXPECT_EQ(request->State(), RequestOutcome::ConnectionTimedOut) << request->ErrorText();
}

TEST_F(HttpClientTest, RefusedConnectionIsError) {
  const testing::RefusingPort refusing;
  HttpSettings::ConnectTo = {"gate.kestrel.test:443:127.0.0.1:" + std::to_string(refusing.Port())};
  const auto request = Fetch("/");
  EXPECT_EQ(request->State(), RequestOutcome::Error);
  EXPECT_THAT(request->ErrorText(), HasSubstr("https://gate.kestrel.test/"));
}

TEST_F(HttpClientTest, AbortedRequestGetsOneAbortedCallbackAndNoProgress) {
  testing::Gate headersSent;
  Routes().Get("/slow", [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/plain", [&](std::size_t, httplib::DataSink& sink) {
      sink.write("first", 5);
      headersSent.Open();
      server->WaitUntilStopped();
      return false;
    });
  });
  StartServer();
  auto request = HttpRequest::Create(std::string(kGate) + "/slow");
  int finishedCalls = 0;
  int progressAfterAbort = 0;
  bool aborted = false;
  request->OnFinished([&](const HttpRequestPtr& finished) {
    ++finishedCalls;
    EXPECT_EQ(finished->State(), RequestOutcome::Aborted);
  });
  request->OnDownloadProgress([&](const HttpRequestPtr&, std::int64_t, std::int64_t) {
    if (aborted) ++progressAfterAbort;
  });
  ASSERT_TRUE(client->Send(request));
  ASSERT_TRUE(headersSent.Wait());
  client->Abort(request);
  aborted = true;
  ASSERT_TRUE(testing::PumpUntil(*client, [&] { return request->IsDone(); }));
  client->Update();
  EXPECT_EQ(request->State(), RequestOutcome::Aborted);
  EXPECT_EQ(finishedCalls, 1);
  EXPECT_EQ(progressAfterAbort, 0);
  EXPECT_EQ(client->InFlight(), 0u);
}

TEST_F(HttpClientTest, DestroyedClientCallsNothingAndLeavesRequestsAborted) {
  testing::Gate arrived;
  Routes().Get("/hang", [&](const httplib::Request&, httplib::Response& response) {
    arrived.Open();
    server->WaitUntilStopped();
    response.status = 200;
  });
  StartServer();
  auto request = HttpRequest::Create(std::string(kGate) + "/hang");
  bool called = false;
  request->OnFinished([&](const HttpRequestPtr&) { called = true; });
  ASSERT_TRUE(client->Send(request));
  ASSERT_TRUE(arrived.Wait());
  client.reset();
  EXPECT_EQ(request->State(), RequestOutcome::Aborted);
  EXPECT_FALSE(called);
}

TEST_F(HttpClientTest, ProgressReportsCarryTheTagAndEndAtTheFullSize) {
  const std::string payload(200000, 'p');
  Routes().Get("/big", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(payload, "application/octet-stream");
  });
  StartServer();
  auto request = HttpRequest::Create(std::string(kGate) + "/big");
  request->SetTag(std::string("res/big.bundle"));
  std::vector<std::string> tags;
  std::int64_t lastDownloaded = 0;
  std::int64_t lastTotal = 0;
  bool monotonic = true;
  bool progressAfterFinish = false;
  bool finished = false;
  request->OnDownloadProgress([&](const HttpRequestPtr& reported, std::int64_t downloaded, std::int64_t total) {
    tags.push_back(std::any_cast<std::string>(reported->Tag()));
    monotonic = monotonic && downloaded >= lastDownloaded;
    lastDownloaded = downloaded;
    lastTotal = total;
    progressAfterFinish = progressAfterFinish || finished;
  });
  request->OnFinished([&](const HttpRequestPtr&) { finished = true; });
  Fetch(request);
  ASSERT_TRUE(request->Succeeded()) << request->ErrorText();
  ASSERT_FALSE(tags.empty());
  EXPECT_THAT(tags, ::testing::Each(std::string("res/big.bundle")));
  EXPECT_TRUE(monotonic);
  EXPECT_FALSE(progressAfterFinish);
  EXPECT_EQ(lastDownloaded, static_cast<std::int64_t>(payload.size()));
  EXPECT_EQ(lastTotal, static_cast<std::int64_t>(payload.size()));
  EXPECT_EQ(BodyOf(request), payload);
}

TEST_F(HttpClientTest, AResponseLargerThanItsLimitFailsNamingTheLimitAndIsNotReadOn) {
  constexpr std::uint64_t kLimit = 100000;
  Routes().Get("/sized/(\\d+)", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(std::string(std::stoul(request.matches[1]), 'd'), "text/plain");
  });
  // A body without a length that never ends: only the limit stops it.
  Routes().Get("/endless", [](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
      const std::string piece(65536, 'e');
      return sink.write(piece.data(), piece.size());
    });
  });
  StartServer();
  struct Case {
    std::string path;
    bool succeeds;
  };
  for (const Case& c : {Case{"/sized/100000", true}, Case{"/sized/100001", false}, Case{"/endless", false}}) {
    SCOPED_TRACE(c.path);
    auto request = HttpRequest::Create(kGate + c.path);
    request->SetMaxResponseSize(kLimit);
    Fetch(request);
    if (c.succeeds) {
      ASSERT_TRUE(request->Succeeded()) << request->ErrorText();
      EXPECT_EQ(BodyOf(request).size(), kLimit);
      continue;
    }
    EXPECT_EQ(request->State(), RequestOutcome::Error);
    EXPECT_EQ(request->Response(), nullptr);
    EXPECT_EQ(request->ErrorText(),
              "GET " + std::string(kGate) + c.path + " failed: the response is larger than the limit of 100000 bytes");
  }
}

TEST_F(HttpClientTest, RequestsThatCannotBeSentFailWithOneCallbackSayingWhy) {
  struct Case {
    std::string url;
    std::string headerName;
    std::string headerValue;
    std::string why;
  };
  const Case cases[] = {
      {"file:///etc/passwd", "", "", "only http and https"},
      {"not a url", "", "", "not a url"},
      {std::string(kGate) + "/", "X-Note", "a\r\nInjected: 1", "line break"},
      {std::string(kGate) + "/", "Bad Name", "1", "bad header name"},
  };
  for (const auto& c : cases) {
    auto request = HttpRequest::Create(c.url);
    if (!c.headerName.empty()) request->AddHeader(c.headerName, c.headerValue);
    int calls = 0;
    request->OnFinished([&](const HttpRequestPtr&) { ++calls; });
    EXPECT_EQ(request->State(), RequestOutcome::Initial);
    Fetch(request);
    client->Update();
    EXPECT_EQ(request->State(), RequestOutcome::Error) << c.url;
    EXPECT_THAT(request->ErrorText(), HasSubstr(c.why));
    EXPECT_EQ(calls, 1);
  }
}

TEST_F(HttpClientTest, RequestIsSentOnlyOnce) {
  Routes().Get("/once", [](const httplib::Request&, httplib::Response& response) { response.status = 200; });
  StartServer();
  const auto request = Fetch("/once");
  EXPECT_FALSE(client->Send(request));
  EXPECT_EQ(request->State(), RequestOutcome::Finished);
}

TEST_F(HttpClientTest, CallbackMaySendTheNextRequest) {
  Routes().Get(R"(/step/(\d))", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(request.matches[1], "text/plain");
  });
  StartServer();
  std::vector<std::string> bodies;
  auto second = HttpRequest::Create(std::string(kGate) + "/step/2");
  second->OnFinished([&](const HttpRequestPtr& done) { bodies.push_back(BodyOf(done)); });
  auto first = HttpRequest::Create(std::string(kGate) + "/step/1");
  first->OnFinished([&](const HttpRequestPtr& done) {
    bodies.push_back(BodyOf(done));
    client->Send(second);
  });
  ASSERT_TRUE(client->Send(first));
  ASSERT_TRUE(testing::PumpUntil(*client, [&] { return second->IsDone(); }));
  EXPECT_EQ(bodies, (std::vector<std::string>{"1", "2"}));
}

TEST_F(HttpClientTest, SequentialRequestsReuseOneConnectionAndKeepCookies) {
  Routes().Get("/login", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Set-Cookie", "session=abc; Path=/");
    response.status = 200;
  });
  Routes().Get("/whoami", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(request.get_header_value("Cookie"), "text/plain");
  });
  StartServer();
  Fetch("/login");
  for (int i = 0; i < 5; ++i) {
    const auto request = Fetch("/whoami");
    ASSERT_TRUE(request->Succeeded()) << request->ErrorText();
    EXPECT_EQ(BodyOf(request), "session=abc");
  }
  EXPECT_EQ(server->AcceptedConnections(), 1);
}

TEST_F(HttpClientTest, TimeOutCountsFromTheConnectionNotFromSending) {
  // With one connection per server, the second request waits in the queue for
  // longer than its own time-out; the time-out starts only once it is connected.
  testing::Gate release;
  Routes().Get("/first", [&](const httplib::Request&, httplib::Response& response) {
    release.Wait();
    response.set_content("first", "text/plain");
  });
  Routes().Get("/second", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("second", "text/plain");
  });
  StartServer();
  HttpSettings::MaxConnectionsPerServer = 1;
  auto first = HttpRequest::Create(std::string(kGate) + "/first");
  auto second = HttpRequest::Create(std::string(kGate) + "/second");
  second->SetTimeout(200ms);
  ASSERT_TRUE(client->Send(first));
  ASSERT_TRUE(client->Send(second));
  const auto queuedSince = std::chrono::steady_clock::now();
  testing::PumpUntil(*client, [&] { return std::chrono::steady_clock::now() - queuedSince > 400ms; });
  EXPECT_EQ(second->State(), RequestOutcome::Queued);
  release.Open();
  ASSERT_TRUE(testing::PumpUntil(*client, [&] { return second->IsDone(); }));
  EXPECT_EQ(second->State(), RequestOutcome::Finished) << second->ErrorText();
  EXPECT_TRUE(first->Succeeded());
}

TEST_F(HttpClientTest, NewestClientIsCurrentUntilItIsDestroyedAndItsBorrowsReadAsNoneThen) {
  EXPECT_EQ(HttpClient::Current(), client.get());
  BorrowedHttpClient borrowedInner;
  {
    HttpClient inner;
    EXPECT_EQ(HttpClient::Current(), &inner);
    borrowedInner = BorrowedHttpClient::Current();
    EXPECT_EQ(borrowedInner.Get(), &inner);
  }
  EXPECT_EQ(HttpClient::Current(), client.get());
  EXPECT_EQ(borrowedInner.Get(), nullptr) << "a borrow outliving its client reads as none";
  EXPECT_EQ(BorrowedHttpClient::Current().Get(), client.get());
  client.reset();
  EXPECT_FALSE(BorrowedHttpClient::Current()) << "no client, nothing to borrow";
}

TEST_F(HttpClientTest, ARequestNoClientWillSendEndsAsErrorWithItsText) {
  auto unsent = HttpRequest::Create(std::string(kGate) + "/nowhere");
  HttpClient::FailUnsent(unsent, "GET https://gate.kestrel.test/nowhere: no HTTP client in this process");
  EXPECT_EQ(unsent->State(), RequestOutcome::Error);
  EXPECT_EQ(unsent->ErrorText(), "GET https://gate.kestrel.test/nowhere: no HTTP client in this process");

  Routes().Get("/sent",
               [](const httplib::Request&, httplib::Response& response) { response.set_content("ok", "text/plain"); });
  StartServer();
  auto sent = Fetch("/sent");
  HttpClient::FailUnsent(sent, "too late");
  EXPECT_TRUE(sent->Succeeded()) << "a request that was sent keeps its outcome";
}

TEST_F(HttpClientTest, UpdaterComponentDeliversResultsFromTheFrameLoop) {
  Routes().Get("/frame", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("delivered", "text/plain");
  });
  StartServer();
  Runtime runtime;
  ManualDriver driver(runtime);
  runtime.CreateObject("HttpClient")->AddComponent<HttpClientUpdater>();
  auto request = HttpRequest::Create(std::string(kGate) + "/frame");
  ASSERT_TRUE(client->Send(request));
  // Frames are stepped by hand; the loop only bounds a broken test.
  const bool done = testing::StepUntilInRealTime(driver, [&] { return request->IsDone(); });
  ASSERT_TRUE(done);
  EXPECT_EQ(BodyOf(request), "delivered");
}

}  // namespace
}  // namespace engine
