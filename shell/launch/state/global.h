#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/http/http_request.h"
#include "engine/http/http_types.h"

namespace Kestrel {
struct Configuration;
class GlobalStateScope;
}  // namespace Kestrel

// The three servers of the game.
enum class ServerType : std::int32_t {
  Unknown = -1,
  Gate = 0,
  Game = 1,
  Resource = 2,
};

// Where the current address of a server came from.
enum class NetworkAddressSource : std::int32_t {
  Unknown = -2,     // nothing tried yet
  None = -1,        // no address could be found
  DomainIP = 0,     // the configured domain is itself an IP address
  Cache = 1,        // the address cached from an earlier run
  DPlus = 2,        // the public HTTPDNS service
  Dns = 3,          // the device's resolver
  DomainProxy = 4,  // the domain itself, reached through the proxy
};

// Each code is the index of its text in `Global::HintMessageCN_Hans`.
enum class HintCode : std::int32_t {
  None = 0,
  NoNetwork = 1,
  Gate = 2,
  ResourceServer = 3,
  GameServer = 4,
  RequestError = 5,
  RequestAborted = 6,
  RequestConnectionTimeOut = 7,
  RequestTimedOut = 8,
  RequestStatusCode = 9,
  DownloadLaunchFile = 10,
  DownloadGameFile = 11,
  UpdateLaunchFile = 12,
  UpdateGameFile = 13,
  Retry = 14,
  Upload = 15,
  OutOfDiskSpace = 16,
  GameInitializing = 17,
};

// The process-wide record of where the game's three servers are and what the
// gate server said about them, with the small functions every network caller
// shares: the order of address sources, the URL forms, the proxy decision,
// the cached address per server type, version arithmetic and the hint texts.
//
// The address fetcher writes the addresses and their sources, the launch page
// what the gate returned; the HTTP manager, the resource update and the panel
// manager read it. Scripts may read and write every field at any time.
//
// Threads: main thread only, like the scripts that share it.
class Global {
 public:
  Global() = delete;

  // Flags the panel manager applies to a new panel's UI root.
  static inline bool modifyFit = false;
  static inline bool fitWidth = false;
  static inline bool fitHeight = false;

  // What the gate's package-update entry for this channel says.
  static inline std::string PackageUpdateLink;
  static inline std::string PackageUpdateHint;
  static inline std::string PackageButtonDesc;
  static inline bool EnablePackageUpdateHint = true;

  // What the gate's server set for this platform says.
  static inline std::int32_t SvnVersion = 0;        // the resource version, in resource URLs
  static inline std::int32_t ServerStatus = 0;      // 4: maintenance
  static inline std::int32_t MinServerVersion = 0;  // oldest app (big) version allowed
  static inline std::int32_t MaxServerVersion = 0;  // newest app version the live servers serve
  static inline std::int32_t CheckServerVersion = 0;
  static inline std::string BD;  // device identifiers let in during maintenance
  static inline std::string SpecialSwitch;
  static inline std::string MaintainDesc;
  static inline std::string ExtraData;

  // Whether scripts' requests may use the game proxy at all.
  static inline bool UseProxy = true;

  static inline std::vector<std::string> HintMessageCN_Hans = {
      "",
      "无法连接到网络",
      "网关",
      "资源服务器",
      "游戏服务器",
      "请求出错",
      "请求被取消",
      "请求连接超时",
      "请求处理超时",
      "请求返回错误码",
      "下载启动文件",
      "下载游戏文件",
      "更新启动文件",
      "更新游戏文件",
      "重试",
      "问题上报",
      "磁盘空间不足，请确保设备有充足的存储空间",
      "飞船正在驶入柚子星系...",
  };

  // Keys of the cached addresses in the device's settings store.
  static inline const std::string GATE_SERVER_KEY = "GateServer";
  static inline const std::string GAME_SERVER_KEY = "GameServer";
  static inline const std::string RESOURCE_SERVER_KEY = "ResourceServer";

  // Hosts, ports and where their addresses came from. A port not above 0
  // means the URL carries none.
  static inline std::string GateHost = "gate.kestrel.test";  // `ApplyConfiguration` sets the build's
  static inline std::int32_t GatePort = -1;
  static inline std::int32_t ProductMode = 3;
  static inline std::string GameHost;
  static inline std::int32_t GamePort = -1;
  static inline std::string ResourceHost;
  static inline std::string ResourcePostfix;
  static inline NetworkAddressSource GateAddressSource = NetworkAddressSource::Unknown;
  static inline std::string GateAddress;
  static inline NetworkAddressSource GameAddressSource = NetworkAddressSource::Unknown;
  static inline std::string GameAddress;
  static inline NetworkAddressSource ResourceAddressSource = NetworkAddressSource::Unknown;
  static inline std::string ResourceAddress;

  static constexpr bool SupportHttps = true;
  static constexpr std::string_view httpPrefix = "https://";
  // The platform whose entry of the gate's server list this client uses.
  static constexpr std::string_view currentPlatform = "android";

  // The device's unique identifier as the engine reports it.
  static std::string deviceIdentifier();
  static std::string GameUrl() { return GameUrlOf(GameHost); }

  // The build's gate host (`gateHost`). Main thread, at start-up.
  static void ApplyConfiguration(const Kestrel::Configuration& configuration);

  // Versions: a big version is major × 10000 + minor (1.10 is 10010), a
  // 32-bit integer. Parts whose big version does not fit 32 bits throw
  // std::out_of_range naming them, rather than wrap round to another version.
  static std::int32_t CurrentBigVersion();
  static std::int32_t GetBigVersion(std::int32_t major, std::int32_t minor);
  // "1.10" is 10010; a text of other than two parts gives 0. A part that is
  // not a decimal integer, or parts too large for the 32-bit form
  // ("214749.0"), throw std::invalid_argument naming the text.
  static std::int32_t GetBigVersion(std::string_view versionString);
  static bool IsGreaterEqualThanVersion(std::int32_t major, std::int32_t minor);
  static bool IsGreaterThanVersion(std::int32_t major, std::int32_t minor);
  static bool IsLessEqualThanVersion(std::int32_t major, std::int32_t minor);
  static bool IsLessThanVersion(std::int32_t major, std::int32_t minor);

  // Entry `code` of the hint table; std::out_of_range outside it.
  static std::string GetHintMessage(HintCode code);
  static std::string GetHintMessage(std::int32_t code);
  // The words for a request's outcome; empty for a success, a request not yet
  // done, or no request.
  static std::string GetHttpHintMessage(const engine::HttpRequest* request);

  // The cached address of a server type, kept in the device's settings store
  // and saved at once when set. Types without a key read as empty and are
  // never written.
  static std::string GetServerCacheKey(ServerType serverType);
  static std::string GetServerCache(ServerType serverType);
  static void SetServerCache(ServerType serverType, std::string_view value);
  static void CleanServerCache(ServerType serverType) { SetServerCache(serverType, ""); }

  // Sets a server's address and its source together; other types are ignored.
  static void SetServerAddress(ServerType serverType, std::string address, NetworkAddressSource addressSource);
  // Forgets the game and resource hosts and every address; the gate's host
  // and port stay.
  static void ResetAddress();

  static bool IsIPAddress(std::string_view text);
  static bool HasNextAddressSource(NetworkAddressSource source);
  static NetworkAddressSource PeekNextAddressSource(NetworkAddressSource source, std::string_view domain);
  // Gate and resource candidates must pass a test request before use.
  static bool NeedCheckAddress(ServerType serverType);
  static std::string GetCheckUrl(ServerType serverType, std::string_view ip);

  // "https://" + host (+ ":" + port or "/" + postfix) + "/". A bare IPv6
  // address goes in brackets, so the URL names the address and not a port.
  static std::string GateUrlOf(std::string_view host);
  static std::string GameUrlOf(std::string_view host);
  static std::string ResourceUrlOf(std::string_view host);

  // The game's HTTP proxy: made on first use from `AppConfig::ProxyAddress`
  // and then kept; none while that is empty.
  static std::optional<engine::HttpProxy> gameProxy();
  static std::optional<engine::HttpProxy> GetProxy();
  static bool ShouldUseProxy();
  static bool CanUseProxy(ServerType serverType);
  static std::optional<engine::HttpProxy> GetProxyOfHost(ServerType serverType);
  // The HTTP client's process-wide default proxy; an empty uri means none.
  static void SetGameProxy(std::string_view uri);

  // Opens a page in the system's browser (the in-app browser of a device), or
  // an app-store link in its store; other schemes (file:, javascript:,
  // intent:, ...) are refused, and a warning "cannot open the page: " says
  // why. The title bar arguments are kept for scripts and have no effect here.
  static void OpenURL(std::string_view url, bool showUrlTitle = true, std::string_view pageTitle = {});

 private:
  friend class Kestrel::GlobalStateScope;
  static inline std::optional<engine::HttpProxy> _gameProxy;
};

namespace Kestrel {

// Keeps every `Global` field as it was when the scope began and puts it back
// when the scope ends, so a test that changes the address state leaves none
// of it behind. Scopes nest, and stack with the other subsystems' scopes.
class GlobalStateScope {
 public:
  GlobalStateScope();
  ~GlobalStateScope();
  GlobalStateScope(const GlobalStateScope&) = delete;
  GlobalStateScope& operator=(const GlobalStateScope&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace Kestrel
