#include "shell/crypto/data_decode.h"

#include "shell/core/configuration.h"
#include "shell/core/util.h"
#include "shell/crypto/cipher_formats.h"
#include "shell/crypto/data_decode_error.h"
#include "shell/crypto/gzip_stream.h"
#include "shell/crypto/hex.h"

namespace Crypto = Kestrel::Crypto;

namespace {

constexpr std::string_view encryptWarning = "DataDecode: Encrypt - catch exception when do encrypt";
constexpr std::string_view decryptWarning = "DataDecode: Decrypt - catch exception when do decrypt";

}  // namespace

DataDecode::ByteView DataDecode::Keys() {
  // A copy taken once, so a later change to the configuration cannot make data
  // protected earlier in the run unreadable.
  static const std::string keys = Kestrel::Configuration::Active().keysIv;
  return Crypto::AsBytes(keys);
}

std::string DataDecode::EncryptWithKey(std::string_view toE, std::string_view key) {
  try {
    return Crypto::EncryptDesCbc(toE, key, Keys());
  } catch (const DataDecodeError&) {
    Kestrel::Util::LogWarning(encryptWarning);
    throw;
  }
}

std::string DataDecode::DecryptWithKey(std::string_view toD, std::string_view key) {
  try {
    return Crypto::DecryptDesCbc(toD, key, Keys());
  } catch (const DataDecodeError&) {
    Kestrel::Util::LogWarning(decryptWarning);
    return std::string(toD);
  }
}

DataDecode::Bytes DataDecode::DecryptLuaBuffer(ByteView encryptBuffer, std::string_view key) {
  return Crypto::DecryptScript(encryptBuffer, key);
}

std::string DataDecode::EncryptLuaProto(std::string_view srcStr, bool gzip, std::string_view key) {
  return Crypto::EncryptProto(srcStr, gzip, key);
}

std::string DataDecode::DecryptLuaProto(std::string_view encryptStr, bool gzip, std::string_view key) {
  try {
    return Crypto::DecryptProto(encryptStr, gzip, key);
  } catch (const DataDecodeError&) {
    return {};
  }
}

std::string DataDecode::EncryptDNS(std::string_view str, std::string_view key) {
  return Crypto::EncryptDns(str, key);
}

std::string DataDecode::DecryptDNS(std::string_view data, std::string_view key) {
  try {
    return Crypto::DecryptDns(data, key);
  } catch (const DataDecodeError&) {
    return {};
  }
}

DataDecode::Bytes DataDecode::HexStringToBytes(std::string_view hexString) {
  return Crypto::HexDecodeIgnoringSpaces(hexString);
}

DataDecode::Bytes DataDecode::CompressStringUseGZip(std::string_view s) {
  return Crypto::GzipCompress(Crypto::AsBytes(s), Crypto::GZIP_BEST_COMPRESSION);
}

DataDecode::Bytes DataDecode::CompressBufferUseGZip(ByteView b) {
  return Crypto::GzipCompress(b, Crypto::GZIP_BEST_COMPRESSION);
}

std::string DataDecode::UncompressStringUseGZip(ByteView compressed) {
  return Crypto::GzipDecompressToText(compressed);
}

DataDecode::Bytes DataDecode::UncompressBufferUseGZip(ByteView compressed) {
  return Crypto::GzipDecompress(compressed);
}
