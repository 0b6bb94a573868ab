#include "shell/crypto/block_cipher.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <climits>

#include "shell/crypto/data_decode_error.h"
#include "shell/crypto/openssl_algorithms.h"

namespace Kestrel::Crypto {
namespace {

std::string SizeText(std::size_t size) {
  return std::to_string(size) + (size == 1 ? " byte" : " bytes");
}

const EVP_CIPHER* SelectCipher(CipherAlgorithm algorithm, std::size_t keySize) {
  const OpenSslAlgorithms& algorithms = OpenSslAlgorithms::Get();
  const EVP_CIPHER* cipher = nullptr;
  switch (algorithm) {
    case CipherAlgorithm::DesCbc:
    case CipherAlgorithm::DesEcb:
      if (keySize != 8) {
        throw DataDecodeError(std::string(CipherName(algorithm)) + " key must be 8 bytes, got " + SizeText(keySize));
      }
      cipher = algorithm == CipherAlgorithm::DesCbc ? algorithms.desCbc : algorithms.desEcb;
      break;
    case CipherAlgorithm::AesCbc:
      switch (keySize) {
        case 16:
          cipher = algorithms.aes128Cbc;
          break;
        case 24:
          cipher = algorithms.aes192Cbc;
          break;
        case 32:
          cipher = algorithms.aes256Cbc;
          break;
        default:
          throw DataDecodeError("AES-CBC key must be 16, 24 or 32 bytes, got " + SizeText(keySize));
      }
      break;
  }
  if (cipher == nullptr) {
    throw DataDecodeError(std::string(CipherName(algorithm)) + " is unavailable: " + algorithms.unavailableReason);
  }
  return cipher;
}

int ToInt(std::size_t size) {
  if (size > static_cast<std::size_t>(INT_MAX)) {
    throw DataDecodeError("cipher input of " + SizeText(size) + " is larger than one pass can take");
  }
  return static_cast<int>(size);
}

}  // namespace

std::string_view CipherName(CipherAlgorithm algorithm) {
  switch (algorithm) {
    case CipherAlgorithm::DesCbc:
      return "DES-CBC";
    case CipherAlgorithm::DesEcb:
      return "DES-ECB";
    case CipherAlgorithm::AesCbc:
      return "AES-CBC";
  }
  return "unknown cipher";
}

void BlockCipher::ContextDeleter::operator()(evp_cipher_ctx_st* context) const noexcept {
  EVP_CIPHER_CTX_free(context);
}

BlockCipher::BlockCipher(CipherAlgorithm algorithm, CipherDirection direction, ByteView key, ByteView iv)
    : _algorithm(algorithm), _direction(direction) {
  const EVP_CIPHER* cipher = SelectCipher(algorithm, key.size());
  const std::size_t ivSize = static_cast<std::size_t>(EVP_CIPHER_get_iv_length(cipher));
  if (iv.size() != ivSize) {
    throw DataDecodeError(std::string(CipherName(algorithm)) + " IV must be " + SizeText(ivSize) + ", got " +
                          SizeText(iv.size()));
  }
  _blockSize = static_cast<std::size_t>(EVP_CIPHER_get_block_size(cipher));
  _context.reset(EVP_CIPHER_CTX_new());
  if (!_context) {
    throw DataDecodeError(std::string(CipherName(algorithm)) + ": cannot allocate a cipher context");
  }
  // Padding is PKCS#7, which is the EVP default.
  if (EVP_CipherInit_ex2(_context.get(), cipher, key.data(), ivSize == 0 ? nullptr : iv.data(),
                         direction == CipherDirection::Encrypt ? 1 : 0, nullptr) != 1) {
    ERR_clear_error();
    throw DataDecodeError(std::string(CipherName(algorithm)) + ": cannot set up the cipher");
  }
}

BlockCipher::~BlockCipher() = default;

std::size_t BlockCipher::Update(ByteView in, std::span<std::uint8_t> out) {
  if (out.size() < in.size() + _blockSize) {
    throw DataDecodeError(std::string(CipherName(_algorithm)) + ": output room of " + SizeText(out.size()) +
                          " is too small for " + SizeText(in.size()));
  }
  int written = 0;
  if (EVP_CipherUpdate(_context.get(), out.data(), &written, in.data(), ToInt(in.size())) != 1) {
    ERR_clear_error();
    throw DataDecodeError(std::string(CipherName(_algorithm)) + ": cannot process " + SizeText(in.size()));
  }
  _processed += in.size();
  return static_cast<std::size_t>(written);
}

std::size_t BlockCipher::Finish(std::span<std::uint8_t> out) {
  if (out.size() < _blockSize) {
    throw DataDecodeError(std::string(CipherName(_algorithm)) + ": output room of " + SizeText(out.size()) +
                          " is too small for the last block");
  }
  if (_direction == CipherDirection::Decrypt && (_processed == 0 || _processed % _blockSize != 0)) {
    throw DataDecodeError(std::string(CipherName(_algorithm)) + " ciphertext of " + SizeText(_processed) +
                          " is not a whole number of " + std::to_string(_blockSize) + "-byte blocks");
  }
  int written = 0;
  if (EVP_CipherFinal_ex(_context.get(), out.data(), &written) != 1) {
    ERR_clear_error();
    throw DataDecodeError(std::string(CipherName(_algorithm)) + ": bad padding after decrypting " +
                          SizeText(_processed) + " (wrong key or damaged data)");
  }
  return static_cast<std::size_t>(written);
}

namespace {

Bytes RunWhole(CipherAlgorithm algorithm, CipherDirection direction, ByteView key, ByteView iv, ByteView input) {
  BlockCipher cipher(algorithm, direction, key, iv);
  Bytes output(input.size() + cipher.BlockSize());
  std::size_t size = cipher.Update(input, output);
  size += cipher.Finish(std::span(output).subspan(size));
  output.resize(size);
  return output;
}

}  // namespace

Bytes EncryptBlock(CipherAlgorithm algorithm, ByteView key, ByteView iv, ByteView plaintext) {
  return RunWhole(algorithm, CipherDirection::Encrypt, key, iv, plaintext);
}

Bytes DecryptBlock(CipherAlgorithm algorithm, ByteView key, ByteView iv, ByteView ciphertext) {
  return RunWhole(algorithm, CipherDirection::Decrypt, key, iv, ciphertext);
}

std::size_t DecryptInPlace(CipherAlgorithm algorithm, ByteView key, ByteView iv, std::span<std::uint8_t> buffer,
                           std::size_t ciphertextSize) {
  BlockCipher cipher(algorithm, CipherDirection::Decrypt, key, iv);
  const std::size_t size = cipher.Update(ByteView(buffer).first(ciphertextSize), buffer);
  return size + cipher.Finish(buffer.subspan(size));
}

}  // namespace Kestrel::Crypto
