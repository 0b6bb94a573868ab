#include "shell/crypto/hex.h"

#include <array>

#include "shell/crypto/data_decode_error.h"

namespace Kestrel::Crypto {
namespace {

constexpr std::string_view lowerDigits = "0123456789abcdef";

int HexDigitValue(char digit) noexcept {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

std::string ShowCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x21 && byte < 0x7f) {
    return std::string("'") + c + "'";
  }
  return std::string("byte 0x") + lowerDigits[byte >> 4] + lowerDigits[byte & 0xf];
}

}  // namespace

std::string HexEncodeLower(ByteView bytes) {
  std::string text(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    text[2 * i] = lowerDigits[bytes[i] >> 4];
    text[2 * i + 1] = lowerDigits[bytes[i] & 0xf];
  }
  return text;
}

Bytes HexDecodeIgnoringSpaces(std::string_view hexText) {
  Bytes bytes;
  bytes.reserve(hexText.size() / 2);
  int pendingHigh = -1;  // the first digit of a pair, once read
  for (std::size_t offset = 0; offset < hexText.size(); ++offset) {
    const char c = hexText[offset];
    if (c == ' ') {
      continue;
    }
    const int value = HexDigitValue(c);
    if (value < 0) {
      throw DataDecodeError("invalid hex text: " + ShowCharacter(c) + " at offset " + std::to_string(offset) +
                            " is not a hex digit (" + DescribeInput(AsBytes(hexText)) + ")");
    }
    if (pendingHigh < 0) {
      pendingHigh = value;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(pendingHigh << 4 | value));
      pendingHigh = -1;
    }
  }
  if (pendingHigh >= 0) {
    throw DataDecodeError("invalid hex text: odd number of digits (" + DescribeInput(AsBytes(hexText)) + ")");
  }
  return bytes;
}

}  // namespace Kestrel::Crypto
