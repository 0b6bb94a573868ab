#pragma once

#include <stdexcept>
#include <string>

#include "shell/crypto/byte_view.h"

// The error every routine of this subsystem raises when it cannot do its work:
// a key of the wrong length, bad Base64 or hex, bad padding after decryption,
// data that is not a gzip stream. The message says what failed and with what
// input (its size and first bytes); it never holds a key, only the key's length.
class DataDecodeError : public std::runtime_error {
 public:
  explicit DataDecodeError(const std::string& what) : std::runtime_error(what) {}
};

namespace Kestrel::Crypto {

// "12 bytes starting 1f 8b 08 00 ..." for error messages: at most the first
// eight bytes of the input, so a message never carries a whole payload.
std::string DescribeInput(ByteView input);

}  // namespace Kestrel::Crypto
