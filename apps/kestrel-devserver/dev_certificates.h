#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Kestrel::DevServer {

// The development certificate authority and the servers' certificates, kept
// in a state folder. The CA is made on the first start and reused after, so a
// client that trusts it once keeps trusting it; the server certificates are
// made anew on every start, signed by that CA, so names and addresses may
// change between runs. Nothing here is fit for a public server: the CA's key
// lies unencrypted beside its certificate (readable by the owner only).
class DevCertificates {
 public:
  struct Leaf {
    std::filesystem::path certificate;  // PEM
    std::filesystem::path key;          // PEM, unencrypted, owner-only
  };

  // What one server certificate names (DNS names and IP addresses as text);
  // the first DNS name is also the stem of its files.
  struct LeafRequest {
    std::vector<std::string> dnsNames;
    std::vector<std::string> ipAddresses;
  };

  // Loads or makes "ca.pem" and "ca.key" in `folder` (created when missing),
  // then one leaf per request. Throws std::runtime_error naming the file or
  // the step that failed.
  DevCertificates(const std::filesystem::path& folder, const std::vector<LeafRequest>& leaves);

  const std::filesystem::path& CaFile() const { return caFile_; }
  bool MadeNewCa() const { return madeNewCa_; }
  const std::vector<Leaf>& Leaves() const { return leaves_; }

 private:
  std::filesystem::path caFile_;
  bool madeNewCa_ = false;
  std::vector<Leaf> leaves_;
};

}  // namespace Kestrel::DevServer
