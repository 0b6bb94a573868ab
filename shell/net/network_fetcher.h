#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/http/http_client.h"
#include "engine/runtime/component.h"
#include "engine/runtime/task.h"
#include "shell/launch/state/global.h"
#include "shell/net/host_resolver.h"
#include "shell/net/request_wait.h"

namespace Kestrel {
struct Configuration;
}

// What an HTTPDNS answer says: its text (decrypted when `encrypted`; empty
// when it does not decrypt) and the IP literals in it, in order. An answer of
// more than `NetworkFetcher::MAX_DPLUS_CANDIDATES` addresses is no answer: no
// candidates, `tooMany` set.
struct DPlusAnswer {
  std::string text;
  std::vector<std::string> candidates;
  bool tooMany = false;
};
DPlusAnswer ReadDPlusAnswer(std::string_view body, bool encrypted, std::string_view key);

// Finds, for one server domain at a time, an address that really answers. It
// walks the address sources in their fixed order (the domain as an IP
// literal, the cached address, the public HTTPDNS service, the device's
// resolver, the domain behind the proxy), proves each gate and resource
// candidate with a request to that server, caches the winner, records it in
// `Global` and calls back with it. A caller whose request to the address later
// fails asks again with the failing source, and the walk goes on from there.
//
// Candidates are IP addresses; the test request carries "Host" with the domain
// and its TLS certificate is verified for the domain, so an HTTPDNS answer
// pointing at a server that cannot prove the name never wins. An HTTPDNS
// answer that does not decrypt, holds no IP literal, holds more than
// `MAX_DPLUS_CANDIDATES` entries or is longer than `MAX_DPLUS_ANSWER_SIZE`
// bytes (the rest of it is never read) counts as a failed query.
//
// A component of the launch scene; `Instance` is the live one. Resetting the
// address state (`Global::ResetAddress`) happens when it is created.
//
// Threads: main thread only. The local resolver runs on a thread of its own
// while the main thread waits for it, at most `HttpManager::FetchAddressTimeout`
// seconds; a lookup still running then is left to finish and its answer is
// dropped.
//
// Callbacks: `finishCallback` runs exactly once per fetch that tries a source,
// on the main thread, after `Global` holds the address and its source; it may
// run before `FetchNextNetworkAddress` returns. None runs after the component
// is destroyed (its tasks stop with it). A new fetch replaces the state of one
// still running, so callers start one only after the previous has called back.
//
// The HTTP client: the process's, borrowed when the fetcher is created (the
// one current then); its owner updates it, never the fetcher. Without one the
// HTTPDNS query and the candidate tests fail as requests that could not be sent.
class NetworkFetcher : public engine::Component {
 public:
  using FinishCallback = std::function<void(const std::string& address)>;

  static constexpr std::size_t MAX_DPLUS_CANDIDATES = 16;
  // Sixteen IPv6 addresses, encrypted, take under 2 KB.
  static constexpr std::size_t MAX_DPLUS_ANSWER_SIZE = 64 * 1024;

  // The public HTTPDNS service ("host" or "host:port", plain HTTP), its
  // account id and the DES key of its names; from the configuration.
  static inline std::string _dplusAddress = "127.0.0.1";
  static inline std::string _dplusId = "24";
  static inline std::string _dplusKey = "Mb4%wq!Z";
  static inline bool _dplusEncryptEnabled = true;
  static inline int _dplusRequestLimit = 1;

  static NetworkFetcher* Instance;

  // The HTTPDNS settings of `configuration`. Main thread, at start-up.
  static void ApplyConfiguration(const Kestrel::Configuration& configuration);
  // The HTTPDNS settings back to their defaults (for tests).
  static void RestoreDefaults();

  NetworkFetcher();
  explicit NetworkFetcher(std::shared_ptr<Kestrel::HostResolver> resolver);
  ~NetworkFetcher() override;

  void FetchNextNetworkAddress(ServerType serverType, std::string domain, NetworkAddressSource curSource,
                               FinishCallback finishCallback);

  void OnCreate() override;
  void OnDestroy() override;

  // The client the fetcher sends through (from OnCreate on), or none.
  engine::HttpClient* Client() const { return client_.Get(); }

 private:
  void RunCacheSource();
  engine::Task RunDPlusSource();
  engine::Task RunLocalDnsSource();
  // Requests `testUrl` as the candidate test; `failure` gets the log text of a failed one.
  engine::Task TestCandidate(std::string testUrl, bool& passed, std::string& failure);
  std::vector<std::string> LookUpWithTimeout();
  void Finish(std::string address, NetworkAddressSource source, bool cache);

  ServerType _serverType = ServerType::Unknown;
  std::string _serverDomain;
  FinishCallback _finishCallback;
  int _dplusRequestCount = 0;

  std::shared_ptr<Kestrel::HostResolver> resolver_;
  engine::BorrowedHttpClient client_;
  engine::TaskHandle task_;
};
