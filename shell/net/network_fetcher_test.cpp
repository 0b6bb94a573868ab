#include "shell/net/network_fetcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/device/application.h"
#include "engine/http/http_client_updater.h"
#include "engine/http/http_settings.h"
#include "engine/http/testing/local_https_server.h"
#include "engine/http/testing/test_certificates.h"
#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime.h"
#include "engine/testing/step_until.h"
#include "shell/crypto/data_decode.h"
#include "shell/launch/state/launch_test_support.h"
#include "shell/net/http_manager.h"
#include "shell/net/testing/scripted_resolver.h"

namespace {

using Source = NetworkAddressSource;
using Kestrel::testing::ScriptedResolver;
using ::testing::Contains;
using ::testing::HasSubstr;

constexpr const char* kDomain = "gate.kestrel.test";

// A plain-HTTP HTTPDNS service on 127.0.0.1 whose answer the test sets; it
// counts the queries and keeps the last query's parameters.
class DPlusService {
 public:
  DPlusService() {
    server_.Get("/d", [this](const httplib::Request& request, httplib::Response& response) {
      const std::lock_guard lock(mutex_);
      ++queries_;
      lastName_ = request.get_param_value("dn");
      lastId_ = request.get_param_value("id");
      response.status = status_;
      response.set_content(answer_, "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~DPlusService() {
    server_.stop();
    thread_.join();
  }

  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // The answer in the clear; it goes out encrypted as the service sends it.
  void Answer(const std::string& addresses, int status = 200) {
    AnswerRaw(DataDecode::EncryptDNS(addresses, NetworkFetcher::_dplusKey), status);
  }
  void AnswerRaw(std::string body, int status = 200) {
    const std::lock_guard lock(mutex_);
    answer_ = std::move(body), status_ = status;
  }
  int Queries() const {
    const std::lock_guard lock(mutex_);
    return queries_;
  }
  std::string LastName() const {
    const std::lock_guard lock(mutex_);
    return lastName_;
  }
  std::string LastId() const {
    const std::lock_guard lock(mutex_);
    return lastId_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::string answer_;
  int status_ = 200;
  int queries_ = 0;
  std::string lastName_;
  std::string lastId_;
};

// The fetcher on a fresh runtime, stepped by hand, with three gate servers on
// loopback that candidates are routed to: "good" answers as the gate domain,
// "stalled" never answers, "spoof" answers with a certificate for another
// name. Candidates are loopback addresses the connect rules send to them.
class NetworkFetcherTest : public Kestrel::testing::LaunchTest {
 protected:
  static constexpr const char* kGood = "127.0.0.11";
  static constexpr const char* kStalled = "127.0.0.12";
  static constexpr const char* kSpoof = "127.0.0.13";

  NetworkFetcherTest() {
    engine::UpdateEachFrame(*runtime, *client);
    engine::HttpSettings::RestoreDefaults();
    Kestrel::HttpManager::RestoreDefaults();
    NetworkFetcher::RestoreDefaults();
    engine::HttpSettings::CaFile = certificates.CaFile().string();
    Kestrel::HttpManager::FetchAddressTimeout = 1;
    Kestrel::HttpManager::TestAddressTimeout = 1;
    good.Routes().Post("/Marzipan/ServerInfo", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("ok", "text/plain");
    });
    stalled.Routes().Post("/Marzipan/ServerInfo",
                          [this](const httplib::Request&, httplib::Response&) { stalled.WaitUntilStopped(); });
    spoof.Routes().Post("/Marzipan/ServerInfo", [this](const httplib::Request&, httplib::Response& response) {
      ++spoofAnswered;
      response.set_content("ok", "text/plain");
    });
    good.Start(), stalled.Start(), spoof.Start();
    engine::HttpSettings::ConnectTo = {std::string(kGood) + ":443:127.0.0.1:" + std::to_string(good.Port()),
                                       std::string(kStalled) + ":443:127.0.0.1:" + std::to_string(stalled.Port()),
                                       std::string(kSpoof) + ":443:127.0.0.1:" + std::to_string(spoof.Port())};
    NetworkFetcher::_dplusAddress = dplus.Address();
  }
  ~NetworkFetcherTest() override {
    resolver->Release();
    fetcherObject = {};
    runtime.reset();
    client.reset();
    engine::HttpSettings::RestoreDefaults();
    Kestrel::HttpManager::RestoreDefaults();
    NetworkFetcher::RestoreDefaults();
  }

  NetworkFetcher& Fetcher() { return *fetcher.Get(); }

  // The address and source `Global` holds for a server type.
  static std::pair<std::string, Source> AddressState(ServerType type) {
    switch (type) {
      case ServerType::Gate:
        return {Global::GateAddress, Global::GateAddressSource};
      case ServerType::Game:
        return {Global::GameAddress, Global::GameAddressSource};
      case ServerType::Resource:
        return {Global::ResourceAddress, Global::ResourceAddressSource};
      default:
        return {"", Source::Unknown};
    }
  }

  // Starts a fetch and steps frames until it calls back; the answer, or none
  // when no callback came within the frame limit. The callback must find the
  // address and its source in `Global` already: callers build their next
  // request (and its proxy) from them at once.
  std::optional<std::string> Fetch(ServerType type, const std::string& domain, Source from = Source::Unknown) {
    std::optional<std::string> answer;
    std::pair<std::string, Source> stateAtCallback;
    int calls = 0;
    Fetcher().FetchNextNetworkAddress(type, domain, from, [&](const std::string& address) {
      answer = address;
      stateAtCallback = AddressState(type);
      ++calls;
    });
    engine::testing::StepUntilInRealTime(driver, [&] { return calls > 0; });
    // Exactly one callback: a few more frames must bring no second one.
    for (int frame = 0; frame < 5; ++frame) driver.Step(1.0 / 60);
    EXPECT_LE(calls, 1) << "more than one callback for one fetch";
    if (answer) {
      EXPECT_EQ(stateAtCallback, AddressState(type)) << "the callback ran before the address state was set";
      EXPECT_EQ(stateAtCallback.first, *answer);
    }
    return answer;
  }

  engine::testing::TestCertificates certificates{{kDomain, "other.kestrel.test", "cdn.kestrel.test"}};
  engine::testing::LocalHttpsServer good{certificates.LeafFor(kDomain)};
  engine::testing::LocalHttpsServer stalled{certificates.LeafFor(kDomain)};
  engine::testing::LocalHttpsServer spoof{certificates.LeafFor("other.kestrel.test")};
  std::atomic<int> spoofAnswered{0};
  DPlusService dplus;
  std::shared_ptr<ScriptedResolver> resolver = std::make_shared<ScriptedResolver>();
  std::unique_ptr<engine::HttpClient> client = std::make_unique<engine::HttpClient>();
  std::unique_ptr<engine::Runtime> runtime = std::make_unique<engine::Runtime>();
  engine::ManualDriver driver{*runtime};
  engine::ObjectRef fetcherObject = runtime->CreateObject("NetworkFetcher");
  engine::ComponentRef<NetworkFetcher> fetcher = fetcherObject->AddComponent<NetworkFetcher>(resolver);
};

TEST_F(NetworkFetcherTest, CreationPublishesTheInstanceAndResetsTheAddressState) {
  EXPECT_EQ(NetworkFetcher::Instance, &Fetcher());
  Global::GateAddressSource = Source::Dns;
  runtime->CreateObject("Second")->AddComponent<NetworkFetcher>(resolver);
  EXPECT_EQ(Global::GateAddressSource, Source::Unknown);
}

TEST_F(NetworkFetcherTest, AnIpLiteralDomainIsUsedAsItIsWithoutARequest) {
  Global::SetServerCache(ServerType::Gate, "10.1.2.3;127.0.0.11");
  int calls = 0;
  Fetcher().FetchNextNetworkAddress(ServerType::Gate, "10.1.2.3", Source::Unknown, [&](const std::string& address) {
    EXPECT_EQ(address, "10.1.2.3");
    ++calls;
  });
  EXPECT_EQ(calls, 1) << "called back before the fetch returned";
  EXPECT_EQ(Global::GateAddressSource, Source::DomainIP);
  EXPECT_EQ(Global::GateAddress, "10.1.2.3");
  EXPECT_EQ(Global::GetServerCache(ServerType::Gate), "");
  EXPECT_EQ(dplus.Queries(), 0);
  EXPECT_FALSE(Global::HasNextAddressSource(Global::GateAddressSource));
}

TEST_F(NetworkFetcherTest, AMatchingCacheRecordIsUsedWithoutARequestAndOthersAreCleared) {
  Global::SetServerCache(ServerType::Gate, std::string(kDomain) + ";10.0.0.5");
  EXPECT_EQ(Fetch(ServerType::Gate, kDomain), "10.0.0.5");
  EXPECT_EQ(Global::GateAddressSource, Source::Cache);
  EXPECT_EQ(Global::GetServerCache(ServerType::Gate), std::string(kDomain) + ";10.0.0.5");
  EXPECT_EQ(dplus.Queries(), 0);

  dplus.Answer(kGood);
  for (const std::string& record : {std::string("other.kestrel.test;10.0.0.5"), std::string(kDomain) + ";a;b",
                                    std::string("GATE.KESTREL.TEST;10.0.0.5"), std::string(kDomain) + ";"}) {
    Global::SetServerCache(ServerType::Gate, record);
    const int queriesBefore = dplus.Queries();
    EXPECT_EQ(Fetch(ServerType::Gate, kDomain), kGood) << record;
    EXPECT_EQ(dplus.Queries(), queriesBefore + 1) << record;
    EXPECT_EQ(Global::GetServerCache(ServerType::Gate), std::string(kDomain) + ";" + kGood) << record;
  }
}

TEST_F(NetworkFetcherTest, HttpDnsCandidatesAreTestedInOrderAndTheFirstThatPassesIsCached) {
  dplus.Answer(std::string(kStalled) + ";" + kGood);
  EXPECT_EQ(Fetch(ServerType::Gate, kDomain), kGood);
  EXPECT_EQ(Global::GateAddressSource, Source::DPlus);
  EXPECT_EQ(Global::GetServerCache(ServerType::Gate), std::string(kDomain) + ";" + kGood);
  EXPECT_EQ(dplus.LastName(), DataDecode::EncryptDNS(kDomain, "Mb4%wq!Z"));
  EXPECT_EQ(dplus.LastId(), "24");
  const auto lines = LogLines();
  EXPECT_THAT(lines, Contains("d+ count:1; result: " + std::string(kStalled) + ";" + kGood));
  EXPECT_THAT(lines, Contains("d+ test url: https://" + std::string(kStalled) +
                              "/Marzipan/ServerInfo; test failed with state: TimedOut"));
  EXPECT_THAT(lines, Contains("d+ test url: https://" + std::string(kGood) + "/Marzipan/ServerInfo; test successed"));
  EXPECT_TRUE(resolver->Asked().empty());
}

TEST_F(NetworkFetcherTest, AFailedQueryIsNotRepeatedAndTheResolverTakesOver) {
  dplus.Answer(kGood, 503);
  resolver->Answer({kStalled, kGood});
  EXPECT_EQ(Fetch(ServerType::Gate, kDomain), kGood);
  EXPECT_EQ(dplus.Queries(), 1);
  EXPECT_EQ(Global::GateAddressSource, Source::Dns);
  EXPECT_EQ(Global::GetServerCache(ServerType::Gate), std::string(kDomain) + ";" + kGood);
  const auto lines = LogLines();
  EXPECT_THAT(lines, Contains("d+ failed, state: Finished; status code: 503"));
  EXPECT_THAT(lines, Contains("dns test url: https://" + std::string(kStalled) +
                              "/Marzipan/ServerInfo; test failed with state: TimedOut"));
  EXPECT_THAT(resolver->Asked(), ::testing::ElementsAre(kDomain));
}

TEST_F(NetworkFetcherTest, AnHttpDnsAnswerWithoutUsableAddressesCountsAsAFailedQuery) {
  std::string flood;
  for (int entry = 0; entry < 17; ++entry) flood += std::string(kGood) + ";";
  const struct {
    std::string body;  // as the service sends it
    const char* why;
  } cases[] = {
      {DataDecode::EncryptDNS("", "Mb4%wq!Z"), "decrypts to nothing"},
      {"not hex at all", "does not decrypt"},
      {DataDecode::EncryptDNS(";;;", "Mb4%wq!Z"), "only separators"},
      {DataDecode::EncryptDNS("evil.example.test", "Mb4%wq!Z"), "a name, not an address"},
      {DataDecode::EncryptDNS(flood, "Mb4%wq!Z"), "more addresses than any real answer"},
  };
  for (const auto& answer : cases) {
    Kestrel::GlobalStateScope scope;
    dplus.AnswerRaw(answer.body);
    const std::size_t lookupsBefore = resolver->Asked().size();
    resolver->Answer({kGood});
    // The device's resolver takes over within the same fetch.
    EXPECT_EQ(Fetch(ServerType::Gate, kDomain), kGood) << answer.why;
    EXPECT_EQ(Global::GateAddressSource, Source::Dns) << answer.why;
    EXPECT_EQ(resolver->Asked().size(), lookupsBefore + 1) << answer.why;
    EXPECT_EQ(Global::GetServerCache(ServerType::Gate), std::string(kDomain) + ";" + kGood) << answer.why;

    // With nothing from the resolver either, the domain behind the proxy.
    Global::CleanServerCache(ServerType::Gate);
    resolver->Answer({});
    EXPECT_EQ(Fetch(ServerType::Gate, kDomain), kDomain) << answer.why;
    EXPECT_EQ(Global::GateAddressSource, Source::DomainProxy) << answer.why;
    EXPECT_EQ(Global::GetServerCache(ServerType::Gate), "") << answer.why;
  }
}

// The fault it guards against: an answer of 1 GiB was read whole (2 GB).
TEST_F(NetworkFetcherTest, AnHttpDnsAnswerLongerThanTheLimitIsAFailedQueryNamingTheLimit) {
  const std::string padded = std::string(kGood) + ";" + std::string(NetworkFetcher::MAX_DPLUS_ANSWER_SIZE, ' ');
  dplus.AnswerRaw(DataDecode::EncryptDNS(padded, "Mb4%wq!Z"));
  resolver->Answer({});
  EXPECT_EQ(Fetch(ServerType::Gate, kDomain), kDomain);
  EXPECT_EQ(Global::GateAddressSource, Source::DomainProxy);
  EXPECT_EQ(Global::GetServerCache(ServerType::Gate), "");
  EXPECT_THAT(LogLines(), Contains(HasSubstr("d+ failed, state: Error; GET http://" + dplus.Address() +
                                             "/d?dn=" + DataDecode::EncryptDNS(kDomain, "Mb4%wq!Z") +
                                             "&id=24 failed: the response is larger than the limit of 65536 bytes")));
}

TEST_F(NetworkFetcherTest, ASpoofedAnswerFailsItsCertificateTestAndIsNeverUsedOrCached) {
  dplus.Answer(kSpoof);
  resolver->Answer({});
  EXPECT_EQ(Fetch(ServerType::Gate, kDomain), kDomain);
  EXPECT_EQ(Global::GateAddressSource, Source::DomainProxy);
  EXPECT_EQ(Global::GetServerCache(ServerType::Gate), "");
  EXPECT_EQ(spoofAnswered, 0) << "the request reached a server that cannot prove the name";
  EXPECT_THAT(LogLines(), Contains("d+ test url: https://" + std::string(kSpoof) +
                                   "/Marzipan/ServerInfo; test failed with state: Error"));
}

TEST_F(NetworkFetcherTest, ASlowOrFailingResolverGivesTheDomainBehindTheProxy) {
  dplus.Answer("", 503);
  resolver->Hold();
  EXPECT_EQ(Fetch(ServerType::Resource, "cdn.kestrel.test"), "cdn.kestrel.test");
  EXPECT_EQ(Global::ResourceAddressSource, Source::DomainProxy);
  EXPECT_EQ(Global::GetServerCache(ServerType::Resource), "");
  // The lookup is still running on its own thread; its late answer is dropped.
  resolver->Answer({kGood});
  resolver->Release();
  for (int frame = 0; frame < 5; ++frame) driver.Step(1.0 / 60);
  EXPECT_EQ(Global::ResourceAddressSource, Source::DomainProxy);

  Kestrel::GlobalStateScope scope;
  resolver->Fail("no such host");
  EXPECT_EQ(Fetch(ServerType::Resource, "cdn.kestrel.test"), "cdn.kestrel.test");
  EXPECT_THAT(LogLines(), Contains("get ip address by local dns, exception: no such host"));
}

TEST_F(NetworkFetcherTest, GameServerCandidatesAreTakenUntested) {
  dplus.Answer("127.0.0.99;127.0.0.98");
  EXPECT_EQ(Fetch(ServerType::Game, "game.kestrel.test"), "127.0.0.99");
  EXPECT_EQ(Global::GameAddressSource, Source::DPlus);
  EXPECT_EQ(Global::GetServerCache(ServerType::Game), "game.kestrel.test;127.0.0.99");
}

TEST_F(NetworkFetcherTest, TheWalkGoesOnFromTheSourceThatFailed) {
  EXPECT_EQ(Fetch(ServerType::Gate, kDomain, Source::Dns), kDomain);
  EXPECT_EQ(Global::GateAddressSource, Source::DomainProxy);
  EXPECT_EQ(dplus.Queries(), 0);

  Global::SetServerCache(ServerType::Gate, std::string(kDomain) + ";10.0.0.5");
  dplus.Answer(kGood);
  EXPECT_EQ(Fetch(ServerType::Gate, kDomain, Source::Cache), kGood) << "after the cache comes HTTPDNS";
  EXPECT_EQ(dplus.Queries(), 1);
}

// A fetch that goes on after a failing source forgets the cached address
// before it asks the next one, so a walk that ends without a new address to
// cache leaves no stale record for the next launch.
TEST_F(NetworkFetcherTest, EachSourceAfterTheCacheClearsTheCacheRecord) {
  dplus.Answer("", 503);
  resolver->Answer({});
  const struct {
    Source failed;  // the source of the address that failed
    int queries;    // HTTPDNS queries the walk then makes
    int lookups;    // resolver lookups
  } cases[] = {
      {Source::Cache, 1, 1},  // on to HTTPDNS, the resolver, the proxy
      {Source::DPlus, 0, 1},  // on to the resolver, the proxy
      {Source::Dns, 0, 0},    // on to the proxy
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.failed));
    const int queriesBefore = dplus.Queries();
    const std::size_t lookupsBefore = resolver->Asked().size();
    Global::SetServerCache(ServerType::Gate, std::string(kDomain) + ";10.0.0.5");
    EXPECT_EQ(Fetch(ServerType::Gate, kDomain, c.failed), kDomain);
    EXPECT_EQ(Global::GateAddressSource, Source::DomainProxy);
    EXPECT_EQ(Global::GetServerCache(ServerType::Gate), "");
    EXPECT_EQ(dplus.Queries() - queriesBefore, c.queries);
    EXPECT_EQ(resolver->Asked().size() - lookupsBefore, static_cast<std::size_t>(c.lookups));
  }
}

// A resource candidate is proved by fetching the index file as the update
// will (a GET with the resource version), a gate candidate by a POST to the
// gate's server-info path.
TEST_F(NetworkFetcherTest, AResourceCandidateIsTestedWithAGetOfTheIndexFile) {
  constexpr const char* kCdnDomain = "cdn.kestrel.test";
  constexpr const char* kCdn = "127.0.0.14";
  engine::testing::LocalHttpsServer cdn{certificates.LeafFor(kCdnDomain)};
  std::mutex seenMutex;
  std::vector<std::string> seen;  // method, target and Host of each request
  const auto record = [&](const httplib::Request& request) {
    const std::lock_guard lock(seenMutex);
    seen.push_back(request.method + " " + request.target + " " + request.get_header_value("Host"));
  };
  cdn.Routes().Get("/res/files.txt", [&](const httplib::Request& request, httplib::Response& response) {
    record(request);
    response.set_content("index", "text/plain");
  });
  cdn.Routes().Post("/res/files.txt", [&](const httplib::Request& request, httplib::Response& response) {
    record(request);
    response.status = 405;
  });
  cdn.Start();
  // The server goes with the test body, before the client: no connection of
  // the client's may be left open on it.
  engine::HttpSettings::KeepAlive = false;
  engine::HttpSettings::ConnectTo.push_back(std::string(kCdn) + ":443:127.0.0.1:" + std::to_string(cdn.Port()));
  Global::ResourcePostfix = "res";
  Global::SvnVersion = 345;
  dplus.Answer(kCdn);
  resolver->Answer({});

  EXPECT_EQ(Fetch(ServerType::Resource, kCdnDomain), kCdn);
  EXPECT_EQ(Global::ResourceAddressSource, Source::DPlus);
  const std::lock_guard lock(seenMutex);
  EXPECT_EQ(seen, std::vector<std::string>{"GET /res/files.txt?v=345 cdn.kestrel.test"});
}

TEST_F(NetworkFetcherTest, NoDomainOrNoNetworkGivesNothingAtOnce) {
  EXPECT_EQ(Fetch(ServerType::Gate, ""), "");
  EXPECT_EQ(Global::GateAddressSource, Source::None);
  engine::Application::SetReachability(engine::NetworkReachability::None);
  EXPECT_EQ(Fetch(ServerType::Gate, kDomain), "");
  EXPECT_EQ(Global::GateAddressSource, Source::None);
  EXPECT_EQ(dplus.Queries(), 0);
}

TEST_F(NetworkFetcherTest, ADestroyedFetcherCallsNobodyBack) {
  dplus.Answer(kStalled);
  int calls = 0;
  Fetcher().FetchNextNetworkAddress(ServerType::Gate, kDomain, Source::Unknown, [&](const std::string&) { ++calls; });
  driver.Step(1.0 / 60);
  engine::SceneObject::Destroy(fetcherObject);
  for (int frame = 0; frame < 120; ++frame) {
    driver.Step(1.0 / 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(NetworkFetcher::Instance, nullptr);
}

}  // namespace
