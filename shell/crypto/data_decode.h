#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The cipher and gzip routines that scripts, the script loader, the gate
// request and the address fetcher use, each with a fixed cipher, mode and text
// encoding (see shell/crypto/cipher_formats.h for the formats).
//
// Keys are the UTF-8 bytes of the key text, used as they are: DES needs exactly
// 8 bytes, AES 16, 24 or 32 (AES-128, -192, -256). Text is UTF-8; decrypted and
// decompressed text is returned byte for byte.
//
// Each routine fails in its own fixed way, and callers rely on the difference:
//   DecryptWithKey         logs "DataDecode: Decrypt - catch exception when do decrypt",
//                          returns `toD` unchanged
//   DecryptLuaProto        returns empty text, logs nothing
//   DecryptDNS             returns empty text, logs nothing
//   EncryptWithKey         logs "DataDecode: Encrypt - catch exception when do encrypt",
//                          then raises (never hands back its plaintext as if encrypted)
//   everything else        raises DataDecodeError (shell/crypto/data_decode_error.h)
//
// Threads: every routine is stateless apart from the read-only `Keys` value
// and may be called from any thread at once. Warnings go through
// Kestrel::Util::LogWarning.
class DataDecode {
 public:
  using Bytes = std::vector<std::uint8_t>;
  using ByteView = std::span<const std::uint8_t>;

  DataDecode() = delete;

  // DES-CBC under `key` with the IV `Keys`, as Base64.
  static std::string EncryptWithKey(std::string_view toE, std::string_view key);
  static std::string DecryptWithKey(std::string_view toD, std::string_view key);

  // A script file buffer (Base64 text, line breaks allowed) to the script
  // source: AES-CBC under the script file IV. A leading byte-order mark is
  // not Base64 and raises.
  static Bytes DecryptLuaBuffer(ByteView encryptBuffer, std::string_view key);

  // AES-CBC under the protocol IV as Base64; gzip (level 9) before encryption
  // and after decryption when `gzip` is set.
  static std::string EncryptLuaProto(std::string_view srcStr, bool gzip, std::string_view key);
  static std::string DecryptLuaProto(std::string_view encryptStr, bool gzip, std::string_view key);

  // DES-ECB as lower-case hex, the form the HTTPDNS service expects.
  static std::string EncryptDNS(std::string_view str, std::string_view key);
  static std::string DecryptDNS(std::string_view data, std::string_view key);

  // Hex text to bytes: spaces are dropped, digits of either case accepted;
  // an odd digit count or a non-digit raises.
  static Bytes HexStringToBytes(std::string_view hexString);

  // Gzip streams at level 9; any valid gzip stream is accepted on input.
  static Bytes CompressStringUseGZip(std::string_view s);
  static Bytes CompressBufferUseGZip(ByteView b);
  static std::string UncompressStringUseGZip(ByteView compressed);
  static Bytes UncompressBufferUseGZip(ByteView compressed);

  // The IV of EncryptWithKey and DecryptWithKey: the configuration's `keysIv`
  // (Kestrel::Configuration), read once when the class is first used.
  static ByteView Keys();
};
