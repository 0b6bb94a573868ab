#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "shell/crypto/byte_view.h"

struct evp_cipher_ctx_st;  // OpenSSL's EVP_CIPHER_CTX

// One encryption or decryption pass of DES-CBC, DES-ECB or AES-CBC with PKCS#7
// padding over OpenSSL's EVP interface. Each object is one pass and is used by
// one thread; separate objects may run on any threads at once (the algorithm
// tables they share are fetched once and read-only afterwards).
namespace Kestrel::Crypto {

enum class CipherAlgorithm {
  DesCbc,  // 8-byte key, 8-byte IV
  DesEcb,  // 8-byte key, no IV
  AesCbc,  // 16, 24 or 32-byte key (AES-128, -192, -256), 16-byte IV
};

enum class CipherDirection { Encrypt, Decrypt };

// "DES-CBC", "DES-ECB" or "AES-CBC", for messages.
std::string_view CipherName(CipherAlgorithm algorithm);

class BlockCipher {
 public:
  // Raises DataDecodeError when the key or IV has the wrong length for the
  // algorithm (the message gives the lengths, never the key) or when the
  // algorithm is unavailable in this OpenSSL build.
  BlockCipher(CipherAlgorithm algorithm, CipherDirection direction, ByteView key, ByteView iv);
  ~BlockCipher();
  BlockCipher(const BlockCipher&) = delete;
  BlockCipher& operator=(const BlockCipher&) = delete;

  std::size_t BlockSize() const noexcept { return _blockSize; }

  // Processes `in` and writes to `out`, which needs in.size() + BlockSize()
  // bytes of room; returns the count written. `out` may start at `in` (in place)
  // but must not otherwise overlap it. Decryption in place needs the whole
  // ciphertext in one Update call, since it holds back the last block.
  std::size_t Update(ByteView in, std::span<std::uint8_t> out);

  // Writes the padded last block (encryption) or the rest of the plaintext with
  // the padding removed (decryption) into `out` (BlockSize() bytes of room).
  // Raises DataDecodeError on decryption when the ciphertext is not a whole
  // number of blocks or its padding is wrong, which is how a wrong key usually shows.
  std::size_t Finish(std::span<std::uint8_t> out);

 private:
  struct ContextDeleter {
    void operator()(evp_cipher_ctx_st* context) const noexcept;
  };

  CipherAlgorithm _algorithm;
  CipherDirection _direction;
  std::size_t _blockSize = 0;
  std::size_t _processed = 0;  // input bytes seen, for messages
  std::unique_ptr<evp_cipher_ctx_st, ContextDeleter> _context;
};

// Whole-buffer helpers over one BlockCipher.
Bytes EncryptBlock(CipherAlgorithm algorithm, ByteView key, ByteView iv, ByteView plaintext);
Bytes DecryptBlock(CipherAlgorithm algorithm, ByteView key, ByteView iv, ByteView ciphertext);

// Decrypts the first `ciphertextSize` bytes of `buffer` in place and returns
// the plaintext's length. The pass needs BlockSize() bytes of room past the
// ciphertext (16 bytes serve every algorithm here).
std::size_t DecryptInPlace(CipherAlgorithm algorithm, ByteView key, ByteView iv, std::span<std::uint8_t> buffer,
                           std::size_t ciphertextSize);

}  // namespace Kestrel::Crypto
