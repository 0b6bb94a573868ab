#include "apps/kestrel-pack/codec_command.h"

#include "apps/kestrel-pack/pack_io.h"
#include "shell/crypto/block_cipher.h"
#include "shell/crypto/byte_view.h"
#include "shell/crypto/cipher_formats.h"
#include "shell/crypto/data_decode.h"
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
    throw ToolError("--iv-hex: the DES-CBC IV must be 8 bytes (16 hex digits), got " + std::to_string(iv.size()) +
                    " bytes");
  }
}

Crypto::Bytes DesIv(const CodecRequest& request) {
  if (!request.ivHex) {
    const Crypto::ByteView configured = DataDecode::Keys();
    return Crypto::Bytes(configured.begin(), configured.end());
  }
  try {
    return Crypto::HexDecodeIgnoringSpaces(*request.ivHex);
  } catch (const DataDecodeError& error) {
    throw ToolError(std::string("--iv-hex: ") + error.what());
  }
}

std::string Transform(const CodecRequest& request, const std::string& input, Crypto::ByteView iv) {
  const std::string& key = request.key;
  switch (request.codec) {
    case Codec::Script:
      return request.encrypt ? Crypto::EncryptScript(Crypto::AsBytes(input), key) + "\n"
                             : Crypto::ToText(Crypto::DecryptScript(Crypto::AsBytes(input), key));
    case Codec::Proto:
      return (request.encrypt ? Crypto::EncryptProto(input, request.gzip, key)
                              : Crypto::DecryptProto(input, request.gzip, key)) +
             "\n";
    case Codec::Dns:
      return (request.encrypt ? Crypto::EncryptDns(input, key) : Crypto::DecryptDns(input, key)) + "\n";
    case Codec::Des:
      return (request.encrypt ? Crypto::EncryptDesCbc(input, key, iv) : Crypto::DecryptDesCbc(input, key, iv)) + "\n";
  }
  return {};
}

}  // namespace

void RunCodec(const CodecRequest& request) {
  const Crypto::Bytes iv = request.codec == Codec::Des ? DesIv(request) : Crypto::Bytes{};
  CheckKeyAndIv(request, iv);
  const std::string input = ReadStandardInput();
  std::string output;
  try {
    output = Transform(request, input, iv);
  } catch (const DataDecodeError& error) {
    throw ToolError("standard input: " + std::string(error.what()));
  }
  WriteStandardOutput(output);
}

}  // namespace Kestrel::Pack
