#include "apps/kestrel-pack/sign_command.h"

#include "apps/kestrel-pack/pack_io.h"
#include "shell/core/app_const.h"
#include "shell/crypto/index_signature.h"

namespace Kestrel::Pack {

namespace {

// An index far past any real tree's, and a PEM key of a few hundred bytes.
constexpr std::size_t kLargestIndex = std::size_t{256} << 20;

}  // namespace

SignedIndex SignIndex(const std::filesystem::path& folder, const std::filesystem::path& keyFile) {
  const auto index = folder / AppConst::FILE_LIST_NAME;
  const std::string indexText = ReadWholeFile(index, kLargestIndex);
  const std::string keyText = ReadWholeFile(keyFile, MAX_KEY_FILE_SIZE);
  Crypto::Signed signedIndex;
  try {
    signedIndex = Crypto::SignWithPrivateKey(keyText, keyFile.string(), Crypto::AsBytes(indexText));
  } catch (const Crypto::SigningKeyError& error) {
    throw ToolError(error.what());
  }
  const auto signature = folder / (AppConst::FILE_LIST_NAME + ".sig");
  WriteFileAtomically(signature, signedIndex.signatureText);
  return {signature, signedIndex.publicKeyHex};
}

}  // namespace Kestrel::Pack
