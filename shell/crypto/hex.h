#pragma once

#include <string>
#include <string_view>

#include "shell/crypto/byte_view.h"

// Hex text of byte blocks: the form of HTTPDNS names and of MD5 digests.
// Stateless; any thread.
namespace Kestrel::Crypto {

// Two lower-case digits per byte, no separators.
std::string HexEncodeLower(ByteView bytes);

// Reads hex text two digits at a time after dropping every space (U+0020);
// both digit cases are accepted. An odd digit count or any other character
// raises DataDecodeError naming the offending offset.
Bytes HexDecodeIgnoringSpaces(std::string_view hexText);

}  // namespace Kestrel::Crypto
