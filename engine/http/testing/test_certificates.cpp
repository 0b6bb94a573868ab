#include "engine/http/testing/test_certificates.h"

#include <unistd.h>
#include <atomic>
#include <random>
#include <stdexcept>

#include "engine/http/certificates/certificate_authority.h"

namespace engine::testing {
namespace {

constexpr std::chrono::seconds kLifetime{30L * 24 * 3600};

std::filesystem::path MakeFolder() {
  static std::atomic<int> counter{0};
  std::random_device random;
  const auto folder =
      std::filesystem::temp_directory_path() /
      ("kestrel-certs-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(random()));
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace

TestCertificates::TestCertificates(const std::vector<std::string>& leafNames) : folder_(MakeFolder()) {
  const CertificateAuthority ca("Kestrel tests", "Kestrel Test CA", kLifetime);
  caFile_ = folder_ / "ca.pem";
  ca.Save(caFile_, folder_ / "ca.key");
  for (const auto& name : leafNames) {
    Leaf files{folder_ / (name + ".pem"), folder_ / (name + ".key")};
    ca.Issue({{name}, {}}, kLifetime, files.certificate, files.key);
    leaves_.emplace(name, std::move(files));
  }
}

TestCertificates::~TestCertificates() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

const TestCertificates::Leaf& TestCertificates::LeafFor(std::string_view name) const {
  const auto found = leaves_.find(name);
  if (found == leaves_.end()) throw std::out_of_range("no test certificate for " + std::string(name));
  return found->second;
}

}  // namespace engine::testing
