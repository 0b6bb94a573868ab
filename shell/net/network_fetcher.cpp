#include "shell/net/network_fetcher.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/device/application.h"
#include "engine/http/http_request.h"
#include "shell/core/configuration.h"
#include "shell/core/util.h"
#include "shell/crypto/data_decode.h"
#include "shell/net/http_manager.h"
#include "shell/net/request_wait.h"

NetworkFetcher* NetworkFetcher::Instance = nullptr;

namespace {

using Kestrel::Util;

std::vector<std::string> SplitDroppingEmpty(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// "state: TimedOut", with "; status code: 503" when a response came back.
std::string OutcomeText(const engine::HttpRequest& request) {
  std::string text = "state: " + std::string(engine::ToString(request.State()));
  if (const engine::HttpResponse* response = request.Response()) {
    text += "; status code: " + std::to_string(response->StatusCode());
  }
  return text;
}

std::chrono::milliseconds Seconds(int seconds) {
  return std::chrono::seconds(seconds);
}

// The answer of one resolver lookup, shared with the thread that makes it, so
// that a lookup the main thread stopped waiting for finishes harmlessly.
struct LookupState {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::vector<std::string> addresses;
  std::optional<std::string> error;
};

}  // namespace

DPlusAnswer ReadDPlusAnswer(std::string_view body, bool encrypted, std::string_view key) {
  DPlusAnswer answer;
  answer.text = encrypted ? DataDecode::DecryptDNS(body, key) : std::string(body);
  // Only IP literals are candidates: a name here would be resolved by the
  // client behind our back, and a flood of entries is no answer at all.
  for (std::string& entry : SplitDroppingEmpty(answer.text, ';')) {
    if (Global::IsIPAddress(entry)) answer.candidates.push_back(std::move(entry));
  }
  if (answer.candidates.size() > NetworkFetcher::MAX_DPLUS_CANDIDATES) {
    answer.candidates.clear();
    answer.tooMany = true;
  }
  return answer;
}

void NetworkFetcher::ApplyConfiguration(const Kestrel::Configuration& configuration) {
  _dplusAddress = configuration.httpDnsAddress;
  _dplusId = configuration.httpDnsAccountId;
  _dplusKey = configuration.httpDnsKey;
}

void NetworkFetcher::RestoreDefaults() {
  _dplusAddress = "127.0.0.1";
  _dplusId = "24";
  _dplusKey = "Mb4%wq!Z";
  _dplusEncryptEnabled = true;
  _dplusRequestLimit = 1;
}

NetworkFetcher::NetworkFetcher() : NetworkFetcher(Kestrel::SystemHostResolver()) {}

NetworkFetcher::NetworkFetcher(std::shared_ptr<Kestrel::HostResolver> resolver) : resolver_(std::move(resolver)) {}

NetworkFetcher::~NetworkFetcher() {
  if (Instance == this) Instance = nullptr;
}

void NetworkFetcher::OnCreate() {
  Instance = this;
  client_ = engine::BorrowedHttpClient::Current();
  Global::ResetAddress();
}

void NetworkFetcher::OnDestroy() {
  if (Instance == this) Instance = nullptr;
}

void NetworkFetcher::FetchNextNetworkAddress(ServerType serverType, std::string domain, NetworkAddressSource curSource,
                                             FinishCallback finishCallback) {
  _serverType = serverType;
  _serverDomain = std::move(domain);
  _finishCallback = std::move(finishCallback);

  if (_serverDomain.empty() || engine::Application::Reachability() == engine::NetworkReachability::None) {
    Finish("", NetworkAddressSource::None, false);
    return;
  }
  try {
    switch (Global::PeekNextAddressSource(curSource, _serverDomain)) {
      case NetworkAddressSource::DomainIP:
        Global::CleanServerCache(_serverType);
        Finish(_serverDomain, NetworkAddressSource::DomainIP, false);
        return;
      case NetworkAddressSource::Cache:
        RunCacheSource();
        return;
      case NetworkAddressSource::DPlus:
        Global::CleanServerCache(_serverType);
        _dplusRequestCount = 0;
        task_ = StartTask(RunDPlusSource());
        return;
      case NetworkAddressSource::Dns:
        Global::CleanServerCache(_serverType);
        task_ = StartTask(RunLocalDnsSource());
        return;
      case NetworkAddressSource::DomainProxy:
        Global::CleanServerCache(_serverType);
        Finish(_serverDomain, NetworkAddressSource::DomainProxy, false);
        return;
      default:
        return;
    }
  } catch (const std::exception& error) {
    Util::LogError("cannot start the address search for " + _serverDomain + ": " + error.what());
    Finish("", NetworkAddressSource::None, false);
  }
}

void NetworkFetcher::RunCacheSource() {
  const std::string record = Global::GetServerCache(_serverType);
  if (!record.empty()) {
    const std::size_t separator = record.find(';');
    const bool twoParts = separator != std::string::npos && record.find(';', separator + 1) == std::string::npos;
    if (twoParts && record.compare(0, separator, _serverDomain) == 0 && separator + 1 < record.size()) {
      Finish(record.substr(separator + 1), NetworkAddressSource::Cache, false);
      return;
    }
    Global::CleanServerCache(_serverType);
  }
  _dplusRequestCount = 0;
  task_ = StartTask(RunDPlusSource());
}

engine::Task NetworkFetcher::RunDPlusSource() {
  while (true) {
    const std::string url =
        "http://" + _dplusAddress + "/d?dn=" +
        (_dplusEncryptEnabled ? DataDecode::EncryptDNS(_serverDomain, _dplusKey) + "&id=" + _dplusId : _serverDomain);
    const engine::HttpRequestPtr query = engine::HttpRequest::Create(url, engine::HttpMethod::Get);
    query->SetTimeout(Seconds(Kestrel::HttpManager::FetchAddressTimeout));
    query->SetMaxResponseSize(MAX_DPLUS_ANSWER_SIZE);
    co_await Kestrel::SendAndWait(client_, query);
    if (!query->Succeeded()) {
      Util::Log("d+ failed, " + OutcomeText(*query) + (query->ErrorText().empty() ? "" : "; " + query->ErrorText()));
      if (++_dplusRequestCount < _dplusRequestLimit) continue;
      break;
    }
    const engine::HttpResponse& response = *query->Response();
    const DPlusAnswer answer =
        ReadDPlusAnswer(std::string_view(reinterpret_cast<const char*>(response.Body().data()), response.Body().size()),
                        _dplusEncryptEnabled, _dplusKey);
    Util::Log("d+ count:" + std::to_string(_dplusRequestCount + 1) + "; result: " + answer.text);
    if (answer.tooMany)
      Util::LogWarning("d+ answer holds more than " + std::to_string(MAX_DPLUS_CANDIDATES) + " addresses; ignored");
    const std::vector<std::string>& candidates = answer.candidates;
    for (const std::string& candidate : candidates) {
      if (!Global::NeedCheckAddress(_serverType)) {
        Finish(candidate, NetworkAddressSource::DPlus, true);
        co_return;
      }
      const std::string testUrl = Global::GetCheckUrl(_serverType, candidate);
      bool passed = false;
      std::string failure;
      co_await TestCandidate(testUrl, passed, failure);
      if (passed) {
        Util::Log("d+ test url: " + testUrl + "; test successed");
        Finish(candidate, NetworkAddressSource::DPlus, true);
        co_return;
      }
      Util::Log("d+ test url: " + testUrl + "; test failed with " + failure);
    }
    break;
  }
  co_await RunLocalDnsSource();
}

engine::Task NetworkFetcher::RunLocalDnsSource() {
  const std::vector<std::string> addresses = LookUpWithTimeout();
  for (const std::string& address : addresses) {
    if (!Global::NeedCheckAddress(_serverType)) {
      Finish(address, NetworkAddressSource::Dns, true);
      co_return;
    }
    const std::string testUrl = Global::GetCheckUrl(_serverType, address);
    bool passed = false;
    std::string failure;
    co_await TestCandidate(testUrl, passed, failure);
    if (passed) {
      Finish(address, NetworkAddressSource::Dns, true);
      co_return;
    }
    Util::Log("dns test url: " + testUrl + "; test failed with " + failure);
  }
  Finish(_serverDomain, NetworkAddressSource::DomainProxy, false);
}

std::vector<std::string> NetworkFetcher::LookUpWithTimeout() {
  auto state = std::make_shared<LookupState>();
  std::thread([state, resolver = resolver_, domain = _serverDomain] {
    std::vector<std::string> addresses;
    std::optional<std::string> error;
    try {
      addresses = resolver->Lookup(domain);
    } catch (const std::exception& exception) {
      error = exception.what();
    } catch (...) {
      error = "unknown error";
    }
    const std::lock_guard lock(state->mutex);
    state->addresses = std::move(addresses);
    state->error = std::move(error);
    state->finished = true;
    state->done.notify_all();
  }).detach();

  std::unique_lock lock(state->mutex);
  if (!state->done.wait_for(lock, Seconds(Kestrel::HttpManager::FetchAddressTimeout),
                            [&] { return state->finished; })) {
    return {};
  }
  if (state->error) {
    Util::Log("get ip address by local dns, exception: " + *state->error);
    return {};
  }
  return std::move(state->addresses);
}

engine::Task NetworkFetcher::TestCandidate(std::string testUrl, bool& passed, std::string& failure) {
  const engine::HttpRequestPtr test = engine::HttpRequest::Create(
      testUrl, _serverType == ServerType::Resource ? engine::HttpMethod::Get : engine::HttpMethod::Post);
  test->SetTimeout(Seconds(Kestrel::HttpManager::TestAddressTimeout));
  test->AddHeader("Host", _serverDomain);
  co_await Kestrel::SendAndWait(client_, test);
  passed = test->Succeeded();
  if (!passed) failure = OutcomeText(*test);
}

void NetworkFetcher::Finish(std::string address, NetworkAddressSource source, bool cache) {
  if (cache) Global::SetServerCache(_serverType, _serverDomain + ";" + address);
  Global::SetServerAddress(_serverType, address, source);
  if (_finishCallback) _finishCallback(address);
}
