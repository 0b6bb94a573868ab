#include "apps/kestrel-pack/codec_command.h"

#include "apps/kestrel-pack/pack_io.h"
#include "shell/crypto/block_cipher.h"
#include "shell/crypto/byte_view.h"
#include "shell/crypto/cipher_formats.h"
#include "shell/crypto/data_decode_error.h"
#include "shell/crypto/hex.h"

namespace Kestrel::Pack {
namespace {

Crypto::CipherAlgorithm AlgorithmOf(Codec codec) {
  switch (codec) {
    case Codec::Script:
    case Codec::Proto:
      return Crypto::CipherAlgorithm::AesCbc;
    case Codec::Dns:
      return Crypto::CipherAlgorithm::DesEcb;
    case Codec::Des:
      return Crypto::CipherAlgorithm::DesCbc;
  }
  return Crypto::CipherAlgorithm::AesCbc;
}

// Setting up a cipher checks the key length, and the IV's for DES-CBC, so a
// bad argument is reported as such before standard input is read.
void CheckKeyAndIv(const CodecRequest& request, Crypto::ByteView iv) {
  const Crypto::CipherAlgorithm algorithm = AlgorithmOf(request.codec);
  const Crypto::Bytes placeholderIv(algorithm == Crypto::CipherAlgorithm::AesCbc ? 16 : 8);
  try {
    Crypto::BlockCipher check(
        algorithm, Crypto::CipherDirection::Encrypt, Crypto::AsBytes(request.key),
        algorithm == Crypto::CipherAlgorithm::DesEcb ? Crypto::ByteView{} : Crypto::ByteView(placeholderIv));
  } catch (const DataDecodeError& error) {
    throw ToolError(request.keySource + ": " + error.what());
  }
  if (request.codec == Codec::Des && iv.size() != 8) {
    throw ToolError((request.ivHex ? "--iv-hex: the DES-CBC IV must be 8 bytes (16 hex digits), got "
                                   : request.ivSource + ": the DES-CBC IV must be 8 bytes, got ") +
                    std::to_string(iv.size()) + " bytes");
  }
}

Crypto::Bytes DesIv(const CodecRequest& request) {
  if (!request.ivHex) {
    return Crypto::ToBytes(request.configuredIv);
  }
  try {
    return Crypto::HexDecodeIgnoringSpaces(*request.ivHex);
  } catch (const DataDecodeError& error) {
    throw ToolError(std::string("--iv-hex: ") + error.what());
  }
}

std::string Encrypt(const CodecRequest& request, const std::string& input, Crypto::ByteView iv) {
  const std::string& key = request.key;
  switch (request.codec) {
    case Codec::Script:
      return Crypto::EncryptScript(Crypto::AsBytes(input), key);
    case Codec::Proto:
      return Crypto::EncryptProto(input, request.gzip, key);
    case Codec::Dns:
      return Crypto::EncryptDns(input, key);
    case Codec::Des:
      return Crypto::EncryptDesCbc(input, key, iv);
  }
  return {};
}

std::string Decrypt(const CodecRequest& request, std::string_view input, Crypto::ByteView iv) {
  const std::string& key = request.key;
  switch (request.codec) {
    case Codec::Script:
      return Crypto::ToText(Crypto::DecryptScript(Crypto::AsBytes(input), key));
    case Codec::Proto:
      return Crypto::DecryptProto(input, request.gzip, key);
    case Codec::Dns:
      return Crypto::DecryptDns(input, key);
    case Codec::Des:
      return Crypto::DecryptDesCbc(input, key, iv);
  }
  return {};
}

// The line ends an encrypt command printed, or an editor or `echo` added;
// hex text would not read with them.
std::string_view WithoutTrailingLineEnds(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

void RunCodec(const CodecRequest& request) {
  const Crypto::Bytes iv = request.codec == Codec::Des ? DesIv(request) : Crypto::Bytes{};
  CheckKeyAndIv(request, iv);
  const std::size_t largest = Crypto::LargestPayload(request.codec == Codec::Proto && request.gzip);
  const std::string input =
      request.encrypt ? ReadStandardInput(largest, Crypto::PayloadTooLargeText(largest)) : ReadStandardInput();
  std::string output;
  try {
    output =
        request.encrypt ? Encrypt(request, input, iv) + "\n" : Decrypt(request, WithoutTrailingLineEnds(input), iv);
  } catch (const DataDecodeError& error) {
    throw ToolError("standard input: " + std::string(error.what()));
  }
  WriteStandardOutput(output);
}

}  // namespace Kestrel::Pack
