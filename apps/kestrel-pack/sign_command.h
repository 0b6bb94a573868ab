#pragma once

#include <filesystem>
#include <string>

// `kestrel-pack sign`: the index's signature beside it, so a shell whose
// configuration names the public key takes no index the private key did not
// sign.
namespace Kestrel::Pack {

// What signing wrote: the signature file and the public key (64 hex digits)
// that a configuration's indexPublicKey must hold to accept it.
struct SignedIndex {
  std::filesystem::path signatureFile;
  std::string publicKeyHex;
};

// Signs DIR/files.txt with the Ed25519 private key in the PEM file `keyFile`
// into DIR/files.txt.sig (written atomically; files.txt itself unchanged).
// Raises ToolError naming the file at fault, never a byte of the key.
SignedIndex SignIndex(const std::filesystem::path& folder, const std::filesystem::path& keyFile);

}  // namespace Kestrel::Pack
