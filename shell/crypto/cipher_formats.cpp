#include "shell/crypto/cipher_formats.h"

#include <algorithm>

#include "shell/crypto/base64.h"
#include "shell/crypto/block_cipher.h"
#include "shell/crypto/data_decode_error.h"
#include "shell/crypto/gzip_stream.h"
#include "shell/crypto/hex.h"

namespace Kestrel::Crypto {
namespace {

constexpr std::size_t largestBlock = 16;  // AES; DES blocks are 8 bytes

void CheckPayloadSize(std::size_t size, std::size_t largest) {
  if (size > largest) {
    throw DataDecodeError("a plaintext of " + std::to_string(size) + " bytes " + PayloadTooLargeText(largest));
  }
}

// Encrypts piece by piece into a small buffer and appends each piece's Base64
// to the output, which is sized once: the text is the only allocation. A piece
// is a multiple of 3 (whole Base64 groups) and of 16 (whole cipher blocks).
std::string EncryptToBase64(CipherAlgorithm algorithm, ByteView key, ByteView iv, ByteView plaintext) {
  constexpr std::size_t piece = 3 * 16 * 256;
  CheckPayloadSize(plaintext.size(), MAX_PAYLOAD_SIZE);
  BlockCipher cipher(algorithm, CipherDirection::Encrypt, key, iv);
  const std::size_t blockSize = cipher.BlockSize();
  const std::size_t ciphertextSize = (plaintext.size() / blockSize + 1) * blockSize;
  std::string text;
  text.reserve(Base64EncodedSize(ciphertextSize));
  std::uint8_t buffer[piece + 2 * largestBlock];  // small enough for any thread's stack
  std::size_t pending = 0;                        // ciphertext bytes in `buffer` not yet encoded
  for (std::size_t at = 0; at < plaintext.size(); at += piece) {
    const ByteView in = plaintext.subspan(at, std::min(piece, plaintext.size() - at));
    pending += cipher.Update(in, std::span(buffer).subspan(pending));
    const std::size_t whole = pending / 3 * 3;
    Base64EncodeAppend(ByteView(buffer, whole), text);
    std::copy(buffer + whole, buffer + pending, buffer);
    pending -= whole;
  }
  pending += cipher.Finish(std::span(buffer).subspan(pending));
  Base64EncodeAppend(ByteView(buffer, pending), text);
  return text;
}

// Base64-decodes into the result and decrypts there in place, so the result
// (Bytes or std::string) is the only allocation.
template <typename Container>
Container DecryptFromBase64(CipherAlgorithm algorithm, ByteView key, ByteView iv, std::string_view text) {
  BlockCipher cipher(algorithm, CipherDirection::Decrypt, key, iv);  // a bad key fails before any decoding
  Container buffer(Base64DecodedSizeBound(text.size()) + largestBlock, '\0');
  const std::span<std::uint8_t> room(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size());
  const std::size_t ciphertextSize = Base64DecodeInto(text, room);
  const std::size_t size = cipher.Update(ByteView(room).first(ciphertextSize), room);
  buffer.resize(size + cipher.Finish(room.subspan(size)));
  return buffer;
}

}  // namespace

std::size_t LargestPayload(bool gzip) {
  return gzip ? std::min(MAX_PAYLOAD_SIZE, GzipSettings::MaxContentSize.load()) : MAX_PAYLOAD_SIZE;
}

std::string PayloadTooLargeText(std::size_t largest) {
  return "is larger than the largest payload that reads back (" + std::to_string(largest) + " bytes)";
}

std::string EncryptScript(ByteView source, std::string_view key) {
  return EncryptToBase64(CipherAlgorithm::AesCbc, AsBytes(key), AsBytes(SCRIPT_FILE_IV), source);
}

Bytes DecryptScript(ByteView encryptedText, std::string_view key) {
  return DecryptFromBase64<Bytes>(CipherAlgorithm::AesCbc, AsBytes(key), AsBytes(SCRIPT_FILE_IV),
                                  AsText(encryptedText));
}

std::string EncryptProto(std::string_view text, bool gzip, std::string_view key) {
  if (!gzip) {
    return EncryptToBase64(CipherAlgorithm::AesCbc, AsBytes(key), AsBytes(PROTOCOL_IV), AsBytes(text));
  }
  CheckPayloadSize(text.size(), LargestPayload(true));
  const Bytes compressed = GzipCompress(AsBytes(text), GZIP_BEST_COMPRESSION);
  return EncryptToBase64(CipherAlgorithm::AesCbc, AsBytes(key), AsBytes(PROTOCOL_IV), compressed);
}

std::string DecryptProto(std::string_view encryptedText, bool gzip, std::string_view key) {
  if (!gzip) {
    return DecryptFromBase64<std::string>(CipherAlgorithm::AesCbc, AsBytes(key), AsBytes(PROTOCOL_IV), encryptedText);
  }
  const Bytes compressed =
      DecryptFromBase64<Bytes>(CipherAlgorithm::AesCbc, AsBytes(key), AsBytes(PROTOCOL_IV), encryptedText);
  return GzipDecompressToText(compressed);
}

std::string EncryptDns(std::string_view text, std::string_view key) {
  CheckPayloadSize(text.size(), MAX_PAYLOAD_SIZE);
  return HexEncodeLower(EncryptBlock(CipherAlgorithm::DesEcb, AsBytes(key), {}, AsBytes(text)));
}

std::string DecryptDns(std::string_view hexText, std::string_view key) {
  const Bytes ciphertext = HexDecodeIgnoringSpaces(hexText);
  std::string text(ciphertext.size() + largestBlock, '\0');
  BlockCipher cipher(CipherAlgorithm::DesEcb, CipherDirection::Decrypt, AsBytes(key), {});
  const std::span<std::uint8_t> room(reinterpret_cast<std::uint8_t*>(text.data()), text.size());
  const std::size_t size = cipher.Update(ciphertext, room);
  text.resize(size + cipher.Finish(room.subspan(size)));
  return text;
}

std::string EncryptDesCbc(std::string_view text, std::string_view key, ByteView iv) {
  return EncryptToBase64(CipherAlgorithm::DesCbc, AsBytes(key), iv, AsBytes(text));
}

std::string DecryptDesCbc(std::string_view encryptedText, std::string_view key, ByteView iv) {
  return DecryptFromBase64<std::string>(CipherAlgorithm::DesCbc, AsBytes(key), iv, encryptedText);
}

}  // namespace Kestrel::Crypto
