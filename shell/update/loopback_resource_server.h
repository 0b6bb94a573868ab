#pragma once

#include <string>

#include "engine/http/http_settings.h"
#include "shell/launch/state/global.h"

// For tests, benchmarks and their child processes: the resource server's
// domain and address as the launch would leave them, with the address routed
// to a server on a loopback port whose certificate the test CA signed.
namespace Kestrel::testing {

inline constexpr const char* kResourceDomain = "res.kestrel.test";
inline constexpr const char* kResourceAddress = "127.0.0.21";
inline constexpr int kResourceVersion = 321;

// Sets the address state (from the proxy source, so a failed index shows its
// error at once) and sends the address's connections to `port`.
inline void UseLoopbackResourceServer(int port, const std::string& caFile) {
  engine::HttpSettings::CaFile = caFile;
  engine::HttpSettings::ConnectTo = {std::string(kResourceAddress) + ":443:127.0.0.1:" + std::to_string(port)};
  Global::ResourceHost = kResourceDomain;
  Global::ResourceAddress = kResourceAddress;
  Global::ResourceAddressSource = NetworkAddressSource::DomainProxy;
  Global::SvnVersion = kResourceVersion;
}

}  // namespace Kestrel::testing
