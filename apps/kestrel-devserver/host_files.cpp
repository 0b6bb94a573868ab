#include "apps/kestrel-devserver/host_files.h"

#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "apps/kestrel-pack/sign_command.h"

namespace Kestrel::DevServer {
namespace {

std::string Rule(const std::string& host, const std::string& address, int port) {
  // IPv6 literals go in brackets in a rule; the services only use IPv4.
  return host + ":443:" + (address.find(':') == std::string::npos ? address : "[" + address + "]") + ":" +
         std::to_string(port);
}

// Written next to the target and renamed over it, so a shell that reads the
// file while the server starts sees the old file or the new one.
void WriteAtomically(const std::filesystem::path& file, const std::string& text, bool ownerOnly) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  const auto temporary = std::filesystem::path(file.string() + ".tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + temporary.string());
    if (ownerOnly) {
      std::filesystem::permissions(temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + temporary.string());
  }
  std::filesystem::rename(temporary, file);
}

}  // namespace

std::vector<std::string> ConnectToRules(const ServiceMap& services) {
  return {
      Rule(services.gateHost, "127.0.0.1", services.gatePort),
      Rule(services.gateAddress, "127.0.0.1", services.gatePort),
      Rule(services.cdnHost, "127.0.0.1", services.cdnPort),
      Rule(services.cdnAddress, "127.0.0.1", services.cdnPort),
  };
}

void WriteHostConfiguration(const std::filesystem::path& file, const Configuration& base, const ServiceMap& services) {
  const nlohmann::ordered_json document = {
      {"channelId", base.channelId},
      {"majorVersion", base.majorVersion},
      {"minorVersion", base.minorVersion},
      {"gateHost", services.gateHost},
      {"httpDnsAddress", "127.0.0.1:" + std::to_string(services.httpDnsPort)},
      {"httpDnsAccountId", base.httpDnsAccountId},
      {"httpDnsKey", base.httpDnsKey},
      {"entryL", base.entryL},
      {"entryP", base.entryP},
      {"entryG", base.entryG},
      {"keysIv", base.keysIv},
  };
  nlohmann::ordered_json signedDocument = document;
  if (!base.indexPublicKey.empty()) signedDocument["indexPublicKey"] = base.indexPublicKey;
  WriteAtomically(file, signedDocument.dump(2) + "\n", true);
}

void WriteNetworkOverrides(const std::filesystem::path& file, const std::filesystem::path& caFile,
                           const ServiceMap& services) {
  const nlohmann::ordered_json document = {
      {"caFile", std::filesystem::absolute(caFile).string()},
      {"connectTo", ConnectToRules(services)},
      {"services",
       {{"gate", "https://127.0.0.1:" + std::to_string(services.gatePort) + "/"},
        {"cdn", "https://127.0.0.1:" + std::to_string(services.cdnPort) + "/"},
        {"httpdns", "http://127.0.0.1:" + std::to_string(services.httpDnsPort) + "/"},
        {"game", "127.0.0.1:" + std::to_string(services.gamePort)}}},
  };
  WriteAtomically(file, document.dump(2) + "\n", false);
}

std::string SignCdnIndex(const std::filesystem::path& cdnFolder, const std::filesystem::path& keyFile) {
  return Pack::SignIndex(cdnFolder, keyFile).publicKeyHex;
}

}  // namespace Kestrel::DevServer
