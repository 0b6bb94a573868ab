#include "shell/crypto/data_decode_error.h"

#include "shell/crypto/hex.h"

namespace Kestrel::Crypto {

std::string DescribeInput(ByteView input) {
  constexpr std::size_t shownBytes = 8;
  std::string text = std::to_string(input.size()) + (input.size() == 1 ? " byte" : " bytes");
  if (input.empty()) {
    return text;
  }
  text += " starting";
  const std::string hex = HexEncodeLower(input.first(std::min(input.size(), shownBytes)));
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    text += ' ';
    text.append(hex, i, 2);
  }
  if (input.size() > shownBytes) {
    text += " ...";
  }
  return text;
}

}  // namespace Kestrel::Crypto
