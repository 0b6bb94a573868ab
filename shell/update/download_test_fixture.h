#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "shell/net/host_resolver.h"
#include "shell/net/network_fetcher.h"
#include "shell/update/update_test_support.h"

// Fixtures for the tests of the index, the downloads and their recovery:
// each starts from a package already extracted and up to date.
namespace Kestrel::testing {

// What the resource server saw for `name` of this test's version and domain.
inline std::string Request(const std::string& name) {
  return name + "?v=321 Host=res.kestrel.test";
}

// A resolver that answers every name with the addresses the test gives.
class FixedResolver final : public HostResolver {
 public:
  std::vector<std::string> Lookup(const std::string&) override {
    const std::lock_guard lock(mutex_);
    return addresses_;
  }
  void Answer(std::vector<std::string> addresses) {
    const std::lock_guard lock(mutex_);
    addresses_ = std::move(addresses);
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> addresses_;
};

// Starts from an extracted package, so each test begins at the index.
class DownloadTest : public UpdateTest {
 protected:
  DownloadTest() {
    Package(kSmallPackage);
    cdn_.Serve(kSmallPackage);
    Start();
    EXPECT_TRUE(StepUntilState(GameManager::ResourceState::Initialized));
    EndRun();
    cdn_requestsBefore_ = cdn_.Requests().size();
  }
  // The requests of the run under test.
  std::vector<std::string> RunRequests() const {
    const auto all = cdn_.Requests();
    return {all.begin() + static_cast<std::ptrdiff_t>(cdn_requestsBefore_), all.end()};
  }
  std::string Local(const std::string& name) const { return engine::testing::ReadWholeFile(DataFolder() / name); }
  bool LocalExists(const std::string& name) const { return std::filesystem::exists(DataFolder() / name); }

  std::size_t cdn_requestsBefore_ = 0;
};

// Index recovery through the address sources, with a real fetcher.
class IndexRecoveryTest : public DownloadTest {
 protected:
  IndexRecoveryTest() {
    NetworkFetcher::RestoreDefaults();
    NetworkFetcher::_dplusAddress = "127.0.0.1:1";  // nothing listens: the HTTPDNS query fails
    AppConfig::ProxyAddress = "";
    fetcherObject_ = runtime_->CreateObject("NetworkFetcher");
    fetcherObject_->AddComponent<NetworkFetcher>(resolver_);
    // The fetcher's creation reset the address state; the launch left this.
    Global::ResourceHost = ResourceCdn::kDomain;
    Global::ResourceAddress = ResourceCdn::kAddress;
    Global::ResourceAddressSource = NetworkAddressSource::DomainProxy;
    Global::SvnVersion = 321;
  }
  ~IndexRecoveryTest() override {
    runtime_->DestroyNow(fetcherObject_);
    NetworkFetcher::RestoreDefaults();
  }

  std::shared_ptr<FixedResolver> resolver_ = std::make_shared<FixedResolver>();
  engine::ObjectRef fetcherObject_;
};

}  // namespace Kestrel::testing
