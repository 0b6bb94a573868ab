#include "apps/kestrel-devserver/dev_certificates.h"

#include <stdexcept>

#include "engine/http/certificates/certificate_authority.h"

namespace Kestrel::DevServer {
namespace {

constexpr std::chrono::seconds kCaLifetime{10L * 365 * 24 * 3600};
constexpr std::chrono::seconds kLeafLifetime{30L * 24 * 3600};

}  // namespace

DevCertificates::DevCertificates(const std::filesystem::path& folder, const std::vector<LeafRequest>& leaves)
    : caFile_(folder / "ca.pem") {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error)
    throw std::runtime_error("cannot create the certificate folder " + folder.string() + ": " + error.message());
  const auto caKeyFile = folder / "ca.key";
  auto ca = engine::CertificateAuthority::Load(caFile_, caKeyFile);
  if (!ca) {
    ca.emplace("Kestrel development", "Kestrel Development CA", kCaLifetime);
    ca->Save(caFile_, caKeyFile);
    madeNewCa_ = true;
  }
  for (const auto& request : leaves) {
    if (request.dnsNames.empty()) throw std::invalid_argument("a server certificate needs at least one DNS name");
    Leaf files{folder / (request.dnsNames.front() + ".pem"), folder / (request.dnsNames.front() + ".key")};
    ca->Issue({request.dnsNames, request.ipAddresses}, kLeafLifetime, files.certificate, files.key);
    leaves_.push_back(std::move(files));
  }
}

}  // namespace Kestrel::DevServer
