#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "shell/core/configuration.h"

namespace Kestrel::DevServer {

// Where this run's services listen and under which names and loopback
// addresses the shell should reach them.
struct ServiceMap {
  std::string gateHost;
  std::string gateAddress;  // what the HTTPDNS service answers for gateHost
  int gatePort = 0;
  std::string cdnHost;
  std::string cdnAddress;  // what the HTTPDNS service answers for cdnHost
  int cdnPort = 0;
  int httpDnsPort = 0;
  int gamePort = 0;
};

// The connection overrides that send the shell's HTTPS requests (port 443 by
// host name or by the HTTPDNS answer) to the ports of this run, in the form
// "HOST:PORT:ADDR:PORT".
std::vector<std::string> ConnectToRules(const ServiceMap& services);

// Writes the shell's configuration file: the build identity and keys of
// `base`, the gate host and the HTTPDNS service of this run. It loads with
// Configuration::LoadInto. Owner-only, since it holds the keys.
void WriteHostConfiguration(const std::filesystem::path& file, const Configuration& base, const ServiceMap& services);

// Signs the CDN folder's files.txt with the Ed25519 private key in `keyFile`
// into files.txt.sig beside it and returns the public key (64 hex digits),
// which the shell's configuration then names. Throws std::runtime_error
// naming the file at fault, never a byte of the key.
std::string SignCdnIndex(const std::filesystem::path& cdnFolder, const std::filesystem::path& keyFile);

// Writes the network overrides the configuration file has no members for:
// {"caFile": ..., "connectTo": [...], "services": {...}}.
void WriteNetworkOverrides(const std::filesystem::path& file, const std::filesystem::path& caFile,
                           const ServiceMap& services);

}  // namespace Kestrel::DevServer
