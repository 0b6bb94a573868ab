#include "apps/kestrel-devserver/host_files.h"

#include <nlohmann/json.hpp>

#include "shell/core/regular_file.h"
#include "shell/crypto/index_signature.h"

#include <fstream>
#include <stdexcept>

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
  std::string index;
  std::string key;
  const auto indexFile = cdnFolder / "files.txt";
  if (const auto refused = ReadRegularFile(indexFile, std::size_t{256} << 20, index)) {
    throw std::runtime_error("cannot read " + indexFile.string() + ": " + *refused);
  }
  if (const auto refused = ReadRegularFile(keyFile, 64 * 1024, key)) {
    throw std::runtime_error("cannot read the signing key " + keyFile.string() + ": " + *refused);
  }
  Crypto::Signed signedIndex;
  try {
    signedIndex = Crypto::SignWithPrivateKey(key, keyFile.string(), Crypto::AsBytes(index));
  } catch (const Crypto::SigningKeyError& error) {
    throw std::runtime_error(error.what());
  }
  WriteAtomically(cdnFolder / "files.txt.sig", signedIndex.signatureText, false);
  return signedIndex.publicKeyHex;
}

}  // namespace Kestrel::DevServer
