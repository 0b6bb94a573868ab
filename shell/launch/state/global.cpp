/*
 * Implements the process-wide launch state: version numbers, hint texts, server addresses, their
 * URLs and the proxy choice. An address search steps through the sources with
 * `HasNextAddressSource` and `PeekNextAddressSource`, probes a candidate at `GetCheckUrl`, and
 * stores the outcome with `SetServerAddress`. The stored source then decides in `CanUseProxy`
 * whether requests to a server go through the proxy. The fields are static and carry no locking.
 * `GlobalStateScope` saves them and puts them back when it ends.
 */
#include "shell/launch/state/global.h"

#include <limits>
#include <optional>
#include <stdexcept>
#include <tuple>

#include "engine/device/application.h"
#include "engine/device/settings_store.h"
#include "engine/device/url_launcher.h"
#include "engine/http/http_settings.h"
#include "engine/http/url.h"
#include "shell/core/app_config.h"
#include "shell/core/app_const.h"
#include "shell/core/configuration.h"
#include "shell/core/util.h"
#include "shell/launch/state/text_fields.h"

namespace {

// major × 10000 + minor, or none when that leaves the 32-bit range.
std::optional<std::int32_t> BigVersionOf(std::int64_t major, std::int64_t minor) {
  // Worked out in 64 bits, where two 32-bit parts cannot overflow. 1.10 gives 10010 and 1.9 gives
  // 10009, so versions order by number; this holds while the minor part stays within 0 to 9999.
  const std::int64_t big = major * 10000 + minor;
  // The highest version that fits is 214748.3647, which gives 2147483647. 214749.0 would give
  // 2147490000 and yields none.
  if (big < std::numeric_limits<std::int32_t>::min() || big > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(big);
}

// `whole` serves only the message, which names both the full version and the part that failed.
std::int32_t ParseVersionPart(std::string_view part, std::string_view whole) {
  if (const auto value = Kestrel::ParseDecimalInt32(part)) return *value;
  throw std::invalid_argument("version \"" + std::string(whole) + "\": \"" + std::string(part) +
                              "\" is not a decimal integer");
}

// A bare IPv6 address names a port with its colons unless it is bracketed.
std::string UrlHost(std::string_view host) {
  // The colon test comes first, so `front()` is never called on an empty host. `::1` becomes
  // `[::1]`; a name, an IPv4 address or a host already in brackets passes unchanged.
  if (host.find(':') != std::string_view::npos && host.front() != '[' && engine::IsIpLiteral(host)) {
    return "[" + std::string(host) + "]";
  }
  return std::string(host);
}

std::string UrlWithPort(std::string_view host, std::int32_t port) {
  std::string url = std::string(Global::httpPrefix) + UrlHost(host);
  // A port of 0 or below is left out, so the default -1 gives a URL without one, while 81 gives
  // `host:81/`.
  if (port > 0) url += ":" + std::to_string(port);
  return url + "/";
}

}  // namespace

std::string Global::deviceIdentifier() {
  return engine::Application::DeviceIdentifier();
}

void Global::ApplyConfiguration(const Kestrel::Configuration& configuration) {
  GateHost = configuration.gateHost;
}

std::int32_t Global::CurrentBigVersion() {
  return GetBigVersion(AppConfig::MajorVersion, AppConfig::MinorVersion);
}

// Throws `std::out_of_range`, unlike the text overload, whose failures are all
// `std::invalid_argument`. `ReadServerSet` catches only the latter around its parsing, so the two
// types are not interchangeable.
std::int32_t Global::GetBigVersion(std::int32_t major, std::int32_t minor) {
  if (const auto big = BigVersionOf(major, minor)) return *big;
  throw std::out_of_range("version " + std::to_string(major) + "." + std::to_string(minor) +
                          " is too large for a big version (major × 10000 + minor must fit 32 bits)");
}

std::int32_t Global::GetBigVersion(std::string_view versionString) {
  const std::size_t dot = versionString.find('.');
  // Only text with exactly one dot is parsed. `15` and `1.5.2` both give 0 without an error,
  // whereas `1.x` throws further down.
  if (dot == std::string_view::npos || versionString.find('.', dot + 1) != std::string_view::npos) return 0;
  const std::int32_t major = ParseVersionPart(versionString.substr(0, dot), versionString);
  const std::int32_t minor = ParseVersionPart(versionString.substr(dot + 1), versionString);
  if (const auto big = BigVersionOf(major, minor)) return *big;
  throw std::invalid_argument("version \"" + std::string(versionString) +
                              "\" is too large for a big version (major × 10000 + minor must fit 32 bits)");
}

// This and the three comparisons below put the running app on the left, so the call reads as "the
// app is at least major.minor".
bool Global::IsGreaterEqualThanVersion(std::int32_t major, std::int32_t minor) {
  return CurrentBigVersion() >= GetBigVersion(major, minor);
}
bool Global::IsGreaterThanVersion(std::int32_t major, std::int32_t minor) {
  return CurrentBigVersion() > GetBigVersion(major, minor);
}
bool Global::IsLessEqualThanVersion(std::int32_t major, std::int32_t minor) {
  return CurrentBigVersion() <= GetBigVersion(major, minor);
}
bool Global::IsLessThanVersion(std::int32_t major, std::int32_t minor) {
  return CurrentBigVersion() < GetBigVersion(major, minor);
}

std::string Global::GetHintMessage(HintCode code) {
  return GetHintMessage(static_cast<std::int32_t>(code));
}

std::string Global::GetHintMessage(std::int32_t code) {
  // The sign is tested before the cast, since a negative code would turn into a huge unsigned
  // index.
  if (code < 0 || static_cast<std::size_t>(code) >= HintMessageCN_Hans.size()) {
    throw std::out_of_range("hint code " + std::to_string(code) + " is outside the hint table of " +
                            std::to_string(HintMessageCN_Hans.size()) + " texts");
  }
  return HintMessageCN_Hans[static_cast<std::size_t>(code)];
}

// An empty result means there is nothing to report: no request, a successful response, or a state
// without a text of its own. A finished request counts as a failure when its status is not a
// success, and the code is appended, as in `: 404` after the hint.
std::string Global::GetHttpHintMessage(const engine::HttpRequest* request) {
  if (request == nullptr) return {};
  switch (request->State()) {
    case engine::RequestOutcome::Finished: {
      const engine::HttpResponse* response = request->Response();
      if (response == nullptr || response->IsSuccess()) return {};
      return GetHintMessage(HintCode::RequestStatusCode) + ": " + std::to_string(response->StatusCode());
    }
    case engine::RequestOutcome::Error:
      return GetHintMessage(HintCode::RequestError);
    case engine::RequestOutcome::Aborted:
      return GetHintMessage(HintCode::RequestAborted);
    case engine::RequestOutcome::ConnectionTimedOut:
      return GetHintMessage(HintCode::RequestConnectionTimeOut);
    case engine::RequestOutcome::TimedOut:
      return GetHintMessage(HintCode::RequestTimedOut);
    default:
      return {};
  }
}

// An empty key marks a server type that has no cache entry; `GetServerCache` and `SetServerCache`
// then do nothing.
std::string Global::GetServerCacheKey(ServerType serverType) {
  switch (serverType) {
    case ServerType::Gate:
      return GATE_SERVER_KEY;
    case ServerType::Game:
      return GAME_SERVER_KEY;
    case ServerType::Resource:
      return RESOURCE_SERVER_KEY;
    default:
      return {};
  }
}

std::string Global::GetServerCache(ServerType serverType) {
  const std::string key = GetServerCacheKey(serverType);
  if (key.empty()) return {};
  return engine::SettingsStore::OpenDefault().GetString(key);
}

void Global::SetServerCache(ServerType serverType, std::string_view value) {
  const std::string key = GetServerCacheKey(serverType);
  if (key.empty()) return;
  engine::SettingsStore store = engine::SettingsStore::OpenDefault();
  store.SetString(key, value);
  // A failed save is only logged. The caller is not told, and the launch carries on without the
  // cached address.
  if (const engine::StoreResult saved = store.Save(); !saved) {
    Kestrel::Util::LogError("cannot save the cached address of " + key + ": " + saved.error);
  }
}

// Source and address are set together because they describe one result: with `DomainProxy`, the
// address is a host name and not an IP. Types without an address are ignored.
void Global::SetServerAddress(ServerType serverType, std::string address, NetworkAddressSource addressSource) {
  switch (serverType) {
    case ServerType::Gate:
      GateAddressSource = addressSource, GateAddress = std::move(address);
      break;
    case ServerType::Game:
      GameAddressSource = addressSource, GameAddress = std::move(address);
      break;
    case ServerType::Resource:
      ResourceAddressSource = addressSource, ResourceAddress = std::move(address);
      break;
    default:
      break;
  }
}

// Forgets the hosts from the last reply and the search results. `GateHost` and `GatePort` stay, as
// do the versions and the addresses saved by `SetServerCache`.
void Global::ResetAddress() {
  GameHost.clear();
  ResourceHost.clear();
  ResourcePostfix.clear();
  GamePort = -1;
  GateAddressSource = GameAddressSource = ResourceAddressSource = NetworkAddressSource::Unknown;
  GateAddress.clear();
  GameAddress.clear();
  ResourceAddress.clear();
}

bool Global::IsIPAddress(std::string_view text) {
  return !text.empty() && engine::IsIpLiteral(text);
}

// These three end a search. `DomainIP` does because the host is itself an address, and
// `DomainProxy` because it is the last step of the chain.
bool Global::HasNextAddressSource(NetworkAddressSource source) {
  switch (source) {
    case NetworkAddressSource::None:
    case NetworkAddressSource::DomainIP:
    case NetworkAddressSource::DomainProxy:
      return false;
    default:
      return true;
  }
}

// The order is `Unknown`, `Cache`, `DPlus`, `Dns`, `DomainProxy`. Any other source, the final ones
// included, leads back to `Unknown`, so a loop that does not ask `HasNextAddressSource` first
// would start over.
NetworkAddressSource Global::PeekNextAddressSource(NetworkAddressSource source, std::string_view domain) {
  switch (source) {
    case NetworkAddressSource::Unknown:
      return IsIPAddress(domain) ? NetworkAddressSource::DomainIP : NetworkAddressSource::Cache;
    case NetworkAddressSource::Cache:
      return NetworkAddressSource::DPlus;
    case NetworkAddressSource::DPlus:
      return NetworkAddressSource::Dns;
    case NetworkAddressSource::Dns:
      return NetworkAddressSource::DomainProxy;
    default:
      return NetworkAddressSource::Unknown;
  }
}

// Goes with `GetCheckUrl`, which has a URL for just these two types; a type added here needs one
// there too.
bool Global::NeedCheckAddress(ServerType serverType) {
  return serverType == ServerType::Gate || serverType == ServerType::Resource;
}

std::string Global::GetCheckUrl(ServerType serverType, std::string_view ip) {
  switch (serverType) {
    case ServerType::Resource:
      // Reads `SvnVersion` and, through `ResourceUrlOf`, `ResourcePostfix`. Both come from the
      // gate reply, so it has to be applied first. A version of 345 ends the URL in `?v=345`.
      return ResourceUrlOf(ip) + Kestrel::AppConst::FILE_LIST_NAME + "?v=" + std::to_string(SvnVersion);
    case ServerType::Gate:
      return GateUrlOf(ip) + "Marzipan/ServerInfo";
    default:
      return {};
  }
}

std::string Global::GateUrlOf(std::string_view host) {
  return UrlWithPort(host, GatePort);
}
std::string Global::GameUrlOf(std::string_view host) {
  return UrlWithPort(host, GamePort);
}

std::string Global::ResourceUrlOf(std::string_view host) {
  std::string url = std::string(httpPrefix) + UrlHost(host);
  // The postfix becomes a path segment: `res` gives `host/res/`, and an empty one gives `host/`
  // without a double slash.
  if (!ResourcePostfix.empty()) url += "/" + ResourcePostfix;
  return url + "/";
}

std::optional<engine::HttpProxy> Global::gameProxy() {
  // Built on first use and then kept, so a later change of `ProxyAddress` has no effect while a
  // proxy is stored. With no address nothing is stored, and the next call tries again.
  if (!_gameProxy && !AppConfig::ProxyAddress.empty()) {
    const std::string url = "http://" + AppConfig::ProxyAddress;
    Kestrel::Util::Log("proxy url: " + url);
    _gameProxy = engine::HttpProxy{url};
  }
  return _gameProxy;
}

std::optional<engine::HttpProxy> Global::GetProxy() {
  if (!UseProxy) return std::nullopt;
  return gameProxy();
}

// The game server's own source is not looked at; `CanUseProxy` uses this result to decide for the
// game server.
bool Global::ShouldUseProxy() {
  return ResourceAddressSource == NetworkAddressSource::DomainProxy ||
         GateAddressSource == NetworkAddressSource::DomainProxy;
}

bool Global::CanUseProxy(ServerType serverType) {
  switch (serverType) {
    case ServerType::Gate:
      return GateAddressSource == NetworkAddressSource::DomainProxy;
    case ServerType::Resource:
      return ResourceAddressSource == NetworkAddressSource::DomainProxy;
    case ServerType::Game:
      // The game server follows the other two: it is proxied when either of them is, unless its
      // host is an IP address.
      return !IsIPAddress(GameHost) && ShouldUseProxy();
    default:
      return false;
  }
}

// Two conditions must hold: the server's address allows a proxy, and `UseProxy` is on. Even then
// the result is empty if no proxy address is configured.
std::optional<engine::HttpProxy> Global::GetProxyOfHost(ServerType serverType) {
  if (!CanUseProxy(serverType)) return std::nullopt;
  return GetProxy();
}

// Sets the default of the HTTP library and leaves the proxy kept by `gameProxy` alone. An empty
// `uri` removes the default.
void Global::SetGameProxy(std::string_view uri) {
  if (uri.empty()) {
    engine::HttpSettings::DefaultProxy.reset();
  } else {
    engine::HttpSettings::DefaultProxy = engine::HttpProxy{std::string(uri)};
  }
}

void Global::OpenURL(std::string_view url, bool /*showUrlTitle*/, std::string_view /*pageTitle*/) {
  if (const engine::UrlLaunch launch = engine::UrlLauncher::Open(url); !launch.Accepted()) {
    Kestrel::Util::LogWarning("cannot open the page: " + launch.problem);
  }
}

namespace Kestrel {

namespace {

// A tuple of references to the fields, used both to read and to write them. A new mutable field of
// `Global` has to be added here, or `GlobalStateScope` will not restore it.
auto GlobalFields() {
  return std::tie(Global::modifyFit, Global::fitWidth, Global::fitHeight, Global::PackageUpdateLink,
                  Global::PackageUpdateHint, Global::PackageButtonDesc, Global::EnablePackageUpdateHint,
                  Global::SvnVersion, Global::ServerStatus, Global::MinServerVersion, Global::MaxServerVersion,
                  Global::CheckServerVersion, Global::BD, Global::SpecialSwitch, Global::MaintainDesc,
                  Global::ExtraData, Global::UseProxy, Global::HintMessageCN_Hans, Global::GateHost, Global::GatePort,
                  Global::ProductMode, Global::GameHost, Global::GamePort, Global::ResourceHost,
                  Global::ResourcePostfix, Global::GateAddressSource, Global::GateAddress, Global::GameAddressSource,
                  Global::GameAddress, Global::ResourceAddressSource, Global::ResourceAddress);
}

// Turns the references into values. A saved tuple of references would follow each later change and
// restore nothing.
template <typename... Fields>
std::tuple<std::decay_t<Fields>...> Copied(const std::tuple<Fields&...>& fields) {
  return fields;
}

}  // namespace

struct GlobalStateScope::Saved {
  // The initializers copy the state at the moment a `Saved` is created, which is when the scope is
  // constructed.
  decltype(Copied(GlobalFields())) fields = Copied(GlobalFields());
  std::optional<engine::HttpProxy> gameProxy = Global::_gameProxy;
};

GlobalStateScope::GlobalStateScope() : saved_(std::make_unique<Saved>()) {}

GlobalStateScope::~GlobalStateScope() {
  // Assigning to a tuple of references writes through to the fields themselves. Nested scopes end
  // in reverse order, so each puts back what it found. `AppConfig` values are not part of this.
  GlobalFields() = saved_->fields;
  Global::_gameProxy = saved_->gameProxy;
}

}  // namespace Kestrel
