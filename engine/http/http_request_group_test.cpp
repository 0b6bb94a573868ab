/*
 * Checks that requests sharing a RequestGroup end together, whether a body file cannot be written
 * or the sender stops the group. The fixture's routes hold one download half finished while others
 * are sent, and Send() gives each request a file in the test folder, the shared group and a
 * callback that records the finishing order. The tests then compare three traces: request states,
 * file sizes on disk and the arrivals seen by the server.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine/http/http_test_fixture.h"
#include "engine/testing/file_size_limit.h"
#include "engine/testing/test_folder.h"

// Requests that stand or fall together on the disk.
namespace engine {
namespace {

class RequestGroupTest : public HttpClientTest {
 protected:
  // Half of a held body. The provider sends 1000 'a' bytes at offset 0, then waits at offset 1000
  // before sending 1000 'b' bytes, 2000 in total.
  static constexpr std::size_t kHeldBytes = 1000;

  RequestGroupTest() {
    // "/held/NAME" sends its first bytes and holds the rest back until the
    // gate opens; "/big" sends 64 KB at once. Every arrival is recorded.
    Routes().Get(R"(/held/(\w+))", [this](const httplib::Request& request, httplib::Response& response) {
      Arrived(request.matches[1]);
      response.set_content_provider(kHeldBytes * 2, "application/octet-stream",
                                    [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      if (offset >= kHeldBytes && !release_.Wait()) return false;
                                      const std::string bytes(kHeldBytes, offset == 0 ? 'a' : 'b');
                                      return sink.write(bytes.data(), bytes.size());
                                    });
    });
    Routes().Get(R"(/big/(\w+))", [this](const httplib::Request& request, httplib::Response& response) {
      Arrived(request.matches[1]);
      response.set_content(std::string(64 * 1024, 'g'), "application/octet-stream");
    });
  }
  // Runs before the members and the base fixture are destroyed, so a handler still waiting is let
  // go while the gate exists.
  ~RequestGroupTest() override { release_.Open(); }

  HttpRequestPtr Send(const std::string& path, const std::string& name, int limit = 0) {
    auto request = HttpRequest::Create(std::string(kGate) + path + name);
    request->SaveBodyTo({folder_ / name, {}, false});
    request->JoinGroup(group_);
    request->SetConnectionLimit(limit);
    // Needs no lock, unlike the arrivals: finished callbacks run on the main thread, while
    // handlers record arrivals on server threads.
    request->OnFinished([this](const HttpRequestPtr& finished) { finishedOrder_.push_back(finished->Url()); });
    EXPECT_TRUE(client->Send(request));
    return request;
  }
  std::vector<std::string> Arrivals() {
    const std::lock_guard lock(mutex_);
    return arrivals_;
  }
  std::uintmax_t SizeOf(const std::string& name) const {
    std::error_code error;
    const auto size = std::filesystem::file_size(folder_ / name, error);
    // A file that does not exist yet counts as empty, so a test can poll the size before the
    // worker has created it.
    return error ? 0 : size;
  }
  static bool AllDone(const std::vector<HttpRequestPtr>& requests) {
    return std::all_of(requests.begin(), requests.end(), [](const HttpRequestPtr& r) { return r->IsDone(); });
  }

  testing::TestFolder folder_;
  testing::Gate release_;
  std::shared_ptr<RequestGroup> group_ = std::make_shared<RequestGroup>();
  std::vector<std::string> finishedOrder_;

 private:
  void Arrived(const std::string& name) {
    const std::lock_guard lock(mutex_);
    arrivals_.push_back(name);
  }
  std::mutex mutex_;
  std::vector<std::string> arrivals_;
};

TEST_F(RequestGroupTest, AFailedBodyWriteAbortsTheRestOfItsGroupAndNoneWaitingGoesOut) {
  StartServer();
  const auto held = Send("/held/", "held", 2);
  // Once 1000 bytes are on disk, this request is known to hold one of the two connections allowed.
  ASSERT_TRUE(testing::PumpUntil(*client, [&] { return SizeOf("held") == kHeldBytes; }));
  std::vector<HttpRequestPtr> requests = {held};
  {
    // Lets the held file's 1000 bytes through but stops the 65536-byte body partway, which makes
    // its write fail.
    testing::FileSizeLimit limit(16 * 1024);
    requests.push_back(Send("/big/", "big", 2));
    requests.push_back(Send("/big/", "waiting", 2));  // no third connection: it waits
    ASSERT_TRUE(testing::PumpUntil(*client, [&] { return requests[1]->IsDone(); }));
    // Sent after the group has stopped, so it covers joining too late, while "waiting" covers
    // being queued at that moment.
    requests.push_back(Send("/big/", "later", 2));
    ASSERT_TRUE(testing::PumpUntil(*client, [&] { return AllDone(requests); }));
  }
  EXPECT_EQ(requests[1]->State(), RequestOutcome::Error);
  EXPECT_TRUE(requests[1]->FailedWritingBody());
  EXPECT_TRUE(group_->StoppedByFailedWrite());
  EXPECT_THAT(group_->Why(), ::testing::HasSubstr("cannot write"));
  for (const auto& request : {requests[0], requests[2], requests[3]}) {
    EXPECT_EQ(request->State(), RequestOutcome::Aborted) << request->Url();
    // The members that did not fail carry the text of the one that did, so each of them tells the
    // real cause.
    EXPECT_THAT(request->ErrorText(), ::testing::HasSubstr("aborted: GET https://gate.kestrel.test/big/big failed"));
  }
  EXPECT_EQ(finishedOrder_.front(), requests[1]->Url()) << "the failed write is reported first";
  EXPECT_THAT(Arrivals(), ::testing::ElementsAre("held", "big")) << "nothing waiting went out";
  release_.Open();
  client->Update();
  EXPECT_EQ(SizeOf("held"), kHeldBytes) << "the held body got no byte more";
  EXPECT_FALSE(std::filesystem::exists(folder_ / "waiting"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "later"));
}

TEST_F(RequestGroupTest, AfterTheSenderStopsAGroupNoMemberWritesAnotherByte) {
  StartServer();
  const auto held = Send("/held/", "held");
  ASSERT_TRUE(testing::PumpUntil(*client, [&] { return SizeOf("held") == kHeldBytes; }));
  // Must come before the gate opens. In the other order the second 1000 bytes could reach the file
  // before the stop.
  group_->Stop("the update stopped");
  release_.Open();  // the rest of the body arrives now, and is refused
  ASSERT_TRUE(testing::PumpUntil(*client, [&] { return held->IsDone(); }));
  EXPECT_EQ(held->State(), RequestOutcome::Aborted);
  EXPECT_THAT(held->ErrorText(), ::testing::HasSubstr("aborted: the update stopped"));
  EXPECT_FALSE(held->FailedWritingBody());
  // Tells a stop by the sender from a stop caused by the disk.
  EXPECT_FALSE(group_->StoppedByFailedWrite());
  EXPECT_EQ(SizeOf("held"), kHeldBytes);
  // Sending into a stopped group is still accepted and still gets its finished callback, but the
  // server never sees the request.
  const auto later = Send("/big/", "later");
  ASSERT_TRUE(testing::PumpUntil(*client, [&] { return later->IsDone(); }));
  EXPECT_EQ(later->State(), RequestOutcome::Aborted);
  EXPECT_THAT(Arrivals(), ::testing::ElementsAre("held"));
}

}  // namespace
}  // namespace engine
