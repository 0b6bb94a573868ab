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
  Des,     // DES-CBC, Base64, IV from --iv-hex or the configuration's keysIv
};

struct CodecRequest {
  Codec codec = Codec::Proto;
  bool encrypt = true;
  std::string key;
  std::string keySource;  // "--key", "--key-file PATH" or "--config PATH (entryP)", for messages
  bool gzip = false;
  std::optional<std::string> ivHex;  // the DES-CBC IV given on the command line
  std::string configuredIv;          // otherwise: the configuration's keysIv
  std::string ivSource;              // "--config PATH (keysIv)" or the built-in default, for messages
};

// Checks the key (and IV) before reading anything, then reads all of standard
// input and writes the result, so that `encrypt | decrypt` gives back the
// input exactly:
// - encrypt reads its plaintext byte for byte (a line end in it is part of the
//   plaintext), refuses more than Crypto::LargestPayload, and writes the
//   Base64 or hex text followed by one line feed;
// - decrypt drops the line ends that end its input and writes the plaintext
//   byte for byte with nothing added.
// Raises ToolError naming the argument or "standard input" on failure; a
// failed decryption is an error, never an empty or unchanged result.
void RunCodec(const CodecRequest& request);

}  // namespace Kestrel::Pack
