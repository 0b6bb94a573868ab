/*
 * Tests downloads that go into a body file instead of memory, end to end through the client over
 * TLS: fresh, resumed, refused and failing on disk. Where a kept file matters, a test first puts
 * bytes and perhaps a validator on disk, runs a request, then compares the files and the outcome.
 * RangeServerTest answers ranges by validator and records what it was asked; the other tests
 * script one answer or use the fixture's routes. ConnectTo must point at a raw server's port
 * before the request is sent.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine/http/http_client.h"
#include "engine/http/http_test_fixture.h"
#include "engine/http/testing/raw_tls_server.h"
#include "engine/testing/test_folder.h"

namespace engine {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// 200000 letters cycling through 'a' to 'w'. The period of 23 makes a misplaced piece visible:
// byte 150000 is 'r' (150000 % 23 = 17), so a rest wrongly sent from byte 0 would put an 'a'
// there.
const std::string kWhole = [] {
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes.push_back(static_cast<char>('a' + i % 23));
  return bytes;
}();

// The value of header `name` in a raw request head, or empty.
std::string HeaderIn(const std::string& request, const std::string& name) {
  // The leading line break ties the match to the start of a line, so "Range" does not match inside
  // "If-Range". The 4 below counts that break and the ": " after the name. The comparison is
  // case-sensitive.
  const auto at = request.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  const auto start = at + name.size() + 4;
  return request.substr(start, request.find("\r\n", start) - start);
}

// A file server for one file that answers range requests as a CDN does:
// "Range: bytes=N-" gets 206 from byte N when "If-Range" names its current
// ETag, the whole file with 200 otherwise. It records the range headers of
// each request. (A server of its own: the test HTTP library slices bodies by
// the range header itself, whatever the handler answered.)
class RangeServerTest : public HttpClientTest {
 protected:
  void SetUp() override {
    HttpClientTest::SetUp();
    raw_.AnswerWith([this](const std::string& request) {
      // The lock covers `etag_` and `seen_`, which the test body also uses.
      std::lock_guard lock(mutex_);
      const std::string range = HeaderIn(request, "Range");
      const std::string ifRange = HeaderIn(request, "If-Range");
      // A request without either header is recorded as " | ".
      seen_.push_back(range + " | " + ifRange);
      std::string head = "Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\nConnection: close\r\n";
      if (!etag_.empty()) head += "ETag: " + etag_ + "\r\n";
      if (range.starts_with("bytes=") && !etag_.empty() && ifRange == etag_) {
        // Skips the six characters of "bytes="; stoul stops at the dash. "bytes=150000-" gives
        // 150000, answered with "bytes 150000-199999/200000" and a length of 50000.
        const std::size_t from = std::stoul(range.substr(6));
        return "HTTP/1.1 206 Partial Content\r\n" + head + "Content-Range: bytes " + std::to_string(from) + "-" +
               std::to_string(content_.size() - 1) + "/" + std::to_string(content_.size()) +
               "\r\nContent-Length: " + std::to_string(content_.size() - from) + "\r\n\r\n" + content_.substr(from);
      }
      return "HTTP/1.1 200 OK\r\n" + head + "Content-Length: " + std::to_string(content_.size()) + "\r\n\r\n" +
             content_;
    });
    // Connections for the name on port 443 go to the local port, while the request keeps the name
    // for which the certificate was made.
    HttpSettings::ConnectTo = {"gate.kestrel.test:443:127.0.0.1:" + std::to_string(raw_.Port())};
  }

  HttpRequestPtr Download(BodyFile file) {
    auto request = HttpRequest::Create(std::string(kGate) + "/file");
    request->SaveBodyTo(std::move(file));
    request->OnDownloadProgress([this](const HttpRequestPtr&, std::int64_t downloaded, std::int64_t total) {
      lastProgress_ = {downloaded, total};
    });
    return Fetch(request);
  }
  BodyFile Target(bool resume = true) const { return {folder_ / "file.part", folder_ / "file.validator", resume}; }
  std::string Part() const { return testing::ReadWholeFile(folder_ / "file.part"); }
  std::string Validator() const { return testing::ReadWholeFile(folder_ / "file.validator"); }
  std::vector<std::string> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  testing::RawTlsServer raw_{certificates.LeafFor("gate.kestrel.test")};
  testing::TestFolder folder_;
  std::mutex mutex_;
  std::string content_ = kWhole;
  std::string etag_ = "\"v1\"";
  std::vector<std::string> seen_;
  std::pair<std::int64_t, std::int64_t> lastProgress_{-1, -1};
};

TEST_F(RangeServerTest, ABodyFileGetsTheBodyAsItArrivesAndTheStrongEtagBesideIt) {
  const auto request = Download(Target());
  ASSERT_TRUE(request->Succeeded()) << request->ErrorText();
  EXPECT_EQ(StatusOf(request), 200);
  EXPECT_THAT(request->Response()->Body(), IsEmpty()) << "nothing of it kept in memory";
  EXPECT_EQ(Part(), kWhole);
  EXPECT_EQ(Validator(), "\"v1\"");
  EXPECT_EQ(lastProgress_, (std::pair<std::int64_t, std::int64_t>(kWhole.size(), kWhole.size())));
}

// What a second request does with what an earlier, cut one left.
TEST_F(RangeServerTest, AKeptPartIsContinuedOnlyWhileItsValidatorStillHolds) {
  // Each row gives the files left on disk, the server's ETag, and what must follow. In the second
  // row the kept validator is "v0" while the server has "v1": the 200 must replace the 150000 kept
  // bytes, since appending would leave 350000. In the last row a weak ETag does not promise equal
  // bytes, so the date is expected in its place.
  const struct {
    const char* why;
    std::string keptPart;
    std::string keptValidator;  // empty: no validator file
    std::string serverEtag;
    std::string sent;  // the range headers the server saw
    RequestOutcome outcome;
    int status;
    std::string partAfter;
    std::string validatorAfter;
  } cases[] = {
      {"the same file: the rest only", kWhole.substr(0, 150000), "\"v1\"", "\"v1\"", "bytes=150000- | \"v1\"",
       RequestOutcome::Finished, 206, kWhole, "\"v1\""},
      {"the file changed: sent whole", kWhole.substr(0, 150000), "\"v0\"", "\"v1\"", "bytes=150000- | \"v0\"",
       RequestOutcome::Finished, 200, kWhole, "\"v1\""},
      {"no validator kept: not asked as a range", kWhole.substr(0, 150000), "", "\"v1\"", " | ",
       RequestOutcome::Finished, 200, kWhole, "\"v1\""},
      {"a weak or missing ETag: its date is kept instead", "", "", "W/\"weak\"", " | ", RequestOutcome::Finished, 200,
       kWhole, "Tue, 01 Dec 2026 10:00:00 GMT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove(folder_ / "file.part");
    std::filesystem::remove(folder_ / "file.validator");
    if (!c.keptPart.empty()) testing::WriteWholeFile(folder_ / "file.part", c.keptPart);
    if (!c.keptValidator.empty()) testing::WriteWholeFile(folder_ / "file.validator", c.keptValidator);
    {
      std::lock_guard lock(mutex_);
      etag_ = c.serverEtag;
      // Clearing this lets ElementsAre below prove that the row sent exactly one request.
      seen_.clear();
    }
    const auto request = Download(Target());
    EXPECT_EQ(request->State(), c.outcome) << request->ErrorText();
    EXPECT_EQ(StatusOf(request), c.status);
    EXPECT_THAT(Seen(), ::testing::ElementsAre(c.sent));
    // The size gives a short message on a mismatch; comparing inside EXPECT_TRUE keeps 200000
    // bytes out of the output.
    EXPECT_EQ(Part().size(), c.partAfter.size());
    EXPECT_TRUE(Part() == c.partAfter);
    EXPECT_EQ(Validator(), c.validatorAfter);
    // Progress counts from the start of the file: 150000 kept and 50000 received make 200000.
    if (c.status == 206)
      EXPECT_EQ(lastProgress_.first, static_cast<std::int64_t>(kWhole.size())) << "kept part counted";
  }
}

// The file holds 5 bytes, so the client asks from byte 5, yet the server sends bytes 0 to 9 with a
// 206. Appending them would leave "012340123456789". The request must fail, and both files go, so
// a later resume has nothing wrong to build on.
TEST_F(HttpClientTest, AContinuationFromAnotherByteDropsTheKeptPartAndItsValidator) {
  testing::RawTlsServer raw(certificates.LeafFor("gate.kestrel.test"));
  raw.AnswerWith(
      "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/10\r\nContent-Length: 10\r\n"
      "Connection: close\r\n\r\n0123456789");
  HttpSettings::ConnectTo = {"gate.kestrel.test:443:127.0.0.1:" + std::to_string(raw.Port())};
  testing::TestFolder folder;
  testing::WriteWholeFile(folder / "part", "01234");
  testing::WriteWholeFile(folder / "validator", "\"v1\"");
  auto request = HttpRequest::Create(std::string(kGate) + "/file");
  request->SaveBodyTo({folder / "part", folder / "validator", true});
  Fetch(request);
  EXPECT_EQ(request->State(), RequestOutcome::Error);
  EXPECT_THAT(request->ErrorText(), HasSubstr("the server answered a range from byte 0, asked from byte 5"));
  EXPECT_FALSE(std::filesystem::exists(folder / "part"));
  EXPECT_FALSE(std::filesystem::exists(folder / "validator"));
  ASSERT_EQ(raw.Requests().size(), 1u);
  EXPECT_THAT(raw.Requests()[0], HasSubstr("\r\nRange: bytes=5-\r\nIf-Range: \"v1\"\r\n"));
}

// Both files a resume needs are present, so only the flag keeps the range headers away.
TEST_F(RangeServerTest, WithoutResumeAKeptPartIsReplaced) {
  testing::WriteWholeFile(folder_ / "file.part", "stale bytes");
  testing::WriteWholeFile(folder_ / "file.validator", "\"v1\"");
  const auto request = Download(Target(false));
  EXPECT_EQ(StatusOf(request), 200);
  EXPECT_THAT(Seen(), ::testing::ElementsAre(" | "));
  EXPECT_TRUE(Part() == kWhole);
}

// The 404 carries a body and an ETag of its own; neither may reach the files, or a later resume
// would continue from an error page.
TEST_F(HttpClientTest, AnErrorStatusLeavesTheBodyFileAndItsValidatorAsTheyWere) {
  Routes().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
    response.status = 404;
    response.set_header("ETag", "\"other\"");
    response.set_content("not here", "text/plain");
  });
  StartServer();
  testing::TestFolder folder;
  testing::WriteWholeFile(folder / "part", "kept");
  testing::WriteWholeFile(folder / "validator", "\"v1\"");
  auto request = HttpRequest::Create(std::string(kGate) + "/missing");
  request->SaveBodyTo({folder / "part", folder / "validator", true});
  Fetch(request);
  EXPECT_EQ(StatusOf(request), 404);
  EXPECT_EQ(testing::ReadWholeFile(folder / "part"), "kept");
  EXPECT_EQ(testing::ReadWholeFile(folder / "validator"), "\"v1\"");
}

// A body longer than its limit, announced or not, into a file (the same in
// memory is the client's own test).
TEST_F(HttpClientTest, ABodyFilePastTheResponseLimitIsCutOffAndAnUntouchedFileStaysAsItWas) {
  // Three times the limit set below. The first route announces its length, so the body can be
  // refused before the file is touched; the second sends chunks of 1000 bytes without a length, so
  // the limit shows only as bytes are counted.
  const std::string big(300000, 'b');
  Routes().Get("/announced", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(big, "application/octet-stream");
  });
  Routes().Get("/unannounced", [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= big.size()) {
        sink.done();
        return true;
      }
      return sink.write(big.data() + offset, 1000);
    });
  });
  StartServer();
  testing::TestFolder folder;
  const struct {
    const char* path;
    bool fileKept;  // the limit was known before the first byte
  } cases[] = {
      {"/announced", true},
      {"/unannounced", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    testing::WriteWholeFile(folder / "part", "kept");
    auto request = HttpRequest::Create(std::string(kGate) + c.path);
    request->SaveBodyTo({folder / "part", {}, false});
    request->SetMaxResponseSize(100000);
    Fetch(request);
    EXPECT_EQ(request->State(), RequestOutcome::Error);
    EXPECT_THAT(request->ErrorText(),
                HasSubstr(std::string(c.path) + " failed: the response is larger than the limit of 100000 bytes"));
    // Too large is a refusal, not a disk failure, so this flag stays false.
    EXPECT_FALSE(request->FailedWritingBody());
    EXPECT_EQ(request->Response(), nullptr);
    const auto left = testing::ReadWholeFile(folder / "part");
    if (c.fileKept) {
      EXPECT_EQ(left, "kept");
    } else {
      EXPECT_LE(left.size(), 100000u) << "never more than the limit on disk";
    }
  }
}

// The body is 256 KiB against a file limit of 16 KiB. Ignoring SIGXFSZ matters: its default action
// would end the process, whereas ignored it lets the write return an error.
TEST_F(HttpClientTest, ABodyFileThatCannotBeWrittenEndsAsAWriteFailure) {
  Routes().Get("/big", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(256 * 1024, 'x'), "application/octet-stream");
  });
  StartServer();
  testing::TestFolder folder;
  auto request = HttpRequest::Create(std::string(kGate) + "/big");
  request->SaveBodyTo({folder / "part", {}, false});
  {
    // Every file of the process stops at 16 KiB: a write beyond fails as on
    // a full disk, through the same call.
    const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limited = previous;
    // Only the soft limit is lowered, so the process may raise it again without privileges.
    limited.rlim_cur = 16 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    // Just the fetch runs under the limit; it is lifted before the checks so that nothing else the
    // process writes is cut.
    Fetch(request);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, previousHandler);
  }
  EXPECT_EQ(request->State(), RequestOutcome::Error);
  EXPECT_TRUE(request->FailedWritingBody());
  EXPECT_THAT(request->ErrorText(), HasSubstr("cannot write " + (folder / "part").string()));
}

}  // namespace
}  // namespace engine
