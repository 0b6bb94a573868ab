#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace engine::testing {

// A throw-away certificate authority and server certificates signed by it, in
// a temporary folder that lives as long as this object. Tests trust the CA
// through `HttpSettings::CaFile`; verification stays on.
class TestCertificates {
 public:
  struct Leaf {
    std::filesystem::path certificate;  // PEM
    std::filesystem::path key;          // PEM, unencrypted
  };

  // One leaf per name, each with that name as its only subject alternative name.
  explicit TestCertificates(const std::vector<std::string>& leafNames = {"gate.kestrel.test", "other.kestrel.test"});
  ~TestCertificates();
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  const std::filesystem::path& CaFile() const { return caFile_; }
  const std::filesystem::path& Folder() const { return folder_; }
  // Throws std::out_of_range for a name not made.
  const Leaf& LeafFor(std::string_view name) const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path caFile_;
  std::map<std::string, Leaf, std::less<>> leaves_;
};

}  // namespace engine::testing
