#pragma once

#include <span>
#include <string>
#include <string_view>

#include "shell/crypto/byte_view.h"

// Base64 with the standard alphabet and "=" padding, the text form of every
// ciphertext this subsystem produces. Output has no line breaks; on input,
// spaces, tabs, CR and LF anywhere are skipped, so text broken into lines reads
// the same. Anything else outside the alphabet, data after the padding, or a
// character count (white space aside) that is not a multiple of four raises
// DataDecodeError. Stateless; any thread.
namespace Kestrel::Crypto {

// Appends the Base64 form of `bytes` to `text`. A long input may be encoded in
// pieces by repeated calls as long as every piece but the last is a multiple
// of three bytes long.
void Base64EncodeAppend(ByteView bytes, std::string& text);

std::string Base64Encode(ByteView bytes);

// Characters the Base64 form of `byteCount` bytes takes.
constexpr std::size_t Base64EncodedSize(std::size_t byteCount) {
  return (byteCount + 2) / 3 * 4;
}

// Room that decoding `text` can need; the decoded size is at most this.
constexpr std::size_t Base64DecodedSizeBound(std::size_t textSize) {
  return textSize / 4 * 3 + 3;
}

// Decodes `text` into `out`, which must hold Base64DecodedSizeBound(text.size())
// bytes, and returns how many bytes were written.
std::size_t Base64DecodeInto(std::string_view text, std::span<std::uint8_t> out);

Bytes Base64Decode(std::string_view text);

}  // namespace Kestrel::Crypto
