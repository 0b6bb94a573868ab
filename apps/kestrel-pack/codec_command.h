#pragma once

#include <optional>
#include <string>

// The one-payload subcommands of the content tool (`script`, `proto`, `dns`,
// `des`): standard input to standard output in exactly the formats the shell
// reads and writes, for building gate replies and inspecting device files.
namespace Kestrel::Pack {

enum class Codec {
  Script,  // AES-CBC, script file IV, Base64; the plaintext is binary
  Proto,   // AES-CBC, protocol IV, Base64, optional gzip
  Dns,     // DES-ECB, lower-case hex
  Des,     // DES-CBC, Base64, IV from the configuration or --iv-hex
};

struct CodecRequest {
  Codec codec = Codec::Proto;
  bool encrypt = true;
  std::string key;
  std::string keySource;  // "--key" or "--key-file PATH", for messages
  bool gzip = false;
  std::optional<std::string> ivHex;
};

// Checks the key (and IV) before reading anything, then reads all of standard
// input byte for byte and writes the result: a decrypted script byte for byte,
// any text (Base64, hex, decrypted text) followed by one line feed. Raises
// ToolError naming the argument or "standard input" on failure; a failed
// decryption is an error, never an empty or unchanged result.
void RunCodec(const CodecRequest& request);

}  // namespace Kestrel::Pack
