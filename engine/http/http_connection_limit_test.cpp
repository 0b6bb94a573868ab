#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine/http/http_test_fixture.h"

namespace engine {
namespace {

// The process's limit of four, and a request's own limit below it.
TEST_F(HttpClientTest, ServerNeverSeesMoreConnectionsFromOneClientThanTheLimit) {
  // Requests are held in rounds of the limit: each waits until its round is
  // full. A round can fill only with that many connections busy at once,
  // and no further request arrives until a round is released; the server
  // counts connections.
  const struct {
    int ownLimit;  // 0: the process's
    int connections;
  } cases[] = {{0, 4}, {2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ownLimit);
    server.reset();
    std::mutex mutex;
    std::condition_variable arrivedChanged;
    int arrived = 0;
    Routes().Get("/held", [&](const httplib::Request&, httplib::Response& response) {
      std::unique_lock lock(mutex);
      const int roundEnd = (arrived / c.connections + 1) * c.connections;
      ++arrived;
      arrivedChanged.notify_all();
      arrivedChanged.wait_for(lock, std::chrono::seconds(120), [&] { return arrived >= roundEnd; });
      response.set_content("ok", "text/plain");
    });
    StartServer();
    ASSERT_EQ(HttpSettings::MaxConnectionsPerServer, 4);
    std::vector<HttpRequestPtr> requests;
    for (int i = 0; i < 4 * c.connections; ++i) {
      requests.push_back(HttpRequest::Create(std::string(kGate) + "/held"));
      requests.back()->SetConnectionLimit(c.ownLimit);
      ASSERT_TRUE(client->Send(requests.back()));
    }
    ASSERT_TRUE(testing::PumpUntil(*client, [&] {
      return std::all_of(requests.begin(), requests.end(), [](const HttpRequestPtr& r) { return r->IsDone(); });
    }));
    for (const auto& request : requests) EXPECT_TRUE(request->Succeeded()) << request->ErrorText();
    EXPECT_EQ(server->MostOpenConnections(), c.connections);
    client.reset();  // its idle connections close before the server stops
    client = std::make_unique<HttpClient>();
    server->Stop();
  }
}

TEST_F(HttpClientTest, WaitingRequestsGoByPriorityThenInOrderSent) {
  testing::Gate release;
  std::mutex mutex;
  std::vector<std::string> arrivals;
  Routes().Get(R"(/q/(\w+))", [&](const httplib::Request& request, httplib::Response& response) {
    {
      std::lock_guard lock(mutex);
      arrivals.push_back(request.matches[1]);
    }
    if (request.matches[1] == "blocker") release.Wait();
    response.status = 200;
  });
  StartServer();
  HttpSettings::MaxConnectionsPerServer = 1;
  std::vector<HttpRequestPtr> requests;
  const auto send = [&](const std::string& name, int priority) {
    requests.push_back(HttpRequest::Create(std::string(kGate) + "/q/" + name));
    requests.back()->SetPriority(priority);
    ASSERT_TRUE(client->Send(requests.back()));
  };
  send("blocker", 0);
  ASSERT_TRUE(testing::PumpUntil(*client, [&] {
    std::lock_guard lock(mutex);
    return !arrivals.empty();
  }));
  send("lowA", -1);
  send("high", 5);
  send("lowB", -1);
  send("mid", 0);
  client->Update();
  for (std::size_t i = 1; i < requests.size(); ++i) EXPECT_EQ(requests[i]->State(), RequestOutcome::Queued);
  release.Open();
  ASSERT_TRUE(testing::PumpUntil(*client, [&] {
    return std::all_of(requests.begin(), requests.end(), [](const HttpRequestPtr& r) { return r->IsDone(); });
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(arrivals, (std::vector<std::string>{"blocker", "high", "mid", "lowA", "lowB"}));
}

}  // namespace
}  // namespace engine
