#include "shell/crypto/base64.h"

#include <array>
#include <cassert>

#include "shell/crypto/data_decode_error.h"

namespace Kestrel::Crypto {
namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Decoding table: 0-63 are digit values; the markers all have bit 6 or 7 set,
// so one mask test tells a group of four plain digits from anything else.
constexpr std::uint8_t whiteSpace = 0x40;
constexpr std::uint8_t padding = 0x41;
constexpr std::uint8_t invalid = 0xff;
constexpr std::uint8_t markerBits = 0xc0;

constexpr std::array<std::uint8_t, 256> MakeDecodeTable() {
  std::array<std::uint8_t, 256> table{};
  table.fill(invalid);
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  for (const char c : {' ', '\t', '\r', '\n'}) {
    table[static_cast<unsigned char>(c)] = whiteSpace;
  }
  table['='] = padding;
  return table;
}

constexpr std::array<std::uint8_t, 256> decodeTable = MakeDecodeTable();

std::string ShowCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x21 && byte < 0x7f) {
    return std::string("'") + c + "'";
  }
  constexpr std::string_view digits = "0123456789abcdef";
  return std::string("byte 0x") + digits[byte >> 4] + digits[byte & 0xf];
}

[[noreturn]] void Fail(std::string_view text, const std::string& reason) {
  throw DataDecodeError("invalid Base64: " + reason + " (" + DescribeInput(AsBytes(text)) + ")");
}

}  // namespace

void Base64EncodeAppend(ByteView bytes, std::string& text) {
  const std::size_t start = text.size();
  text.resize(start + Base64EncodedSize(bytes.size()));
  char* out = text.data() + start;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    *out++ = alphabet[group >> 18];
    *out++ = alphabet[group >> 12 & 0x3f];
    *out++ = alphabet[group >> 6 & 0x3f];
    *out++ = alphabet[group & 0x3f];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) {
      group |= std::uint32_t{bytes[i + 1]} << 8;
    }
    *out++ = alphabet[group >> 18];
    *out++ = alphabet[group >> 12 & 0x3f];
    *out++ = rest == 2 ? alphabet[group >> 6 & 0x3f] : '=';
    *out++ = '=';
  }
}

std::string Base64Encode(ByteView bytes) {
  std::string text;
  Base64EncodeAppend(bytes, text);
  return text;
}

std::size_t Base64DecodeInto(std::string_view text, std::span<std::uint8_t> out) {
  assert(out.size() >= Base64DecodedSizeBound(text.size()));
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::uint8_t* write = out.data();
  std::uint32_t group = 0;
  int digits = 0;       // digits of the current group read so far
  int paddingSeen = 0;  // "=" characters after the last digit
  std::size_t i = 0;
  while (i < size) {
    if (digits == 0 && paddingSeen == 0) {
      // Most text is unbroken runs of digits: take four at a time.
      while (i + 4 <= size) {
        const std::uint8_t a = decodeTable[in[i]], b = decodeTable[in[i + 1]], c = decodeTable[in[i + 2]],
                           d = decodeTable[in[i + 3]];
        if (((a | b | c | d) & markerBits) != 0) {
          break;
        }
        const std::uint32_t quad = std::uint32_t{a} << 18 | std::uint32_t{b} << 12 | std::uint32_t{c} << 6 | d;
        write[0] = static_cast<std::uint8_t>(quad >> 16);
        write[1] = static_cast<std::uint8_t>(quad >> 8);
        write[2] = static_cast<std::uint8_t>(quad);
        write += 3;
        i += 4;
      }
      if (i >= size) {
        break;
      }
    }
    const char c = text[i];
    const std::uint8_t value = decodeTable[in[i]];
    if (value < 64) {
      if (paddingSeen > 0) {
        Fail(text, ShowCharacter(c) + " at offset " + std::to_string(i) + " follows the padding");
      }
      group = group << 6 | value;
      if (++digits == 4) {
        write[0] = static_cast<std::uint8_t>(group >> 16);
        write[1] = static_cast<std::uint8_t>(group >> 8);
        write[2] = static_cast<std::uint8_t>(group);
        write += 3;
        digits = 0;
        group = 0;
      }
    } else if (value == padding) {
      if (digits < 2 || digits + paddingSeen >= 4) {
        Fail(text, "misplaced '=' at offset " + std::to_string(i));
      }
      ++paddingSeen;
    } else if (value != whiteSpace) {
      Fail(text, ShowCharacter(c) + " at offset " + std::to_string(i) + " is not a Base64 character");
    }
    ++i;
  }
  if (paddingSeen > 0) {
    if (digits + paddingSeen != 4) {
      Fail(text, "incomplete padding at the end");
    }
    group <<= 6 * paddingSeen;
    *write++ = static_cast<std::uint8_t>(group >> 16);
    if (digits == 3) {
      *write++ = static_cast<std::uint8_t>(group >> 8);
    }
  } else if (digits != 0) {
    Fail(text, "the last group has " + std::to_string(digits) + " of 4 characters");
  }
  return static_cast<std::size_t>(write - out.data());
}

Bytes Base64Decode(std::string_view text) {
  Bytes bytes(Base64DecodedSizeBound(text.size()));
  bytes.resize(Base64DecodeInto(text, bytes));
  return bytes;
}

}  // namespace Kestrel::Crypto
