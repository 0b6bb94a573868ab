#include <string>
#include <string_view>

#include "engine/text/text_layout.h"

namespace engine {

std::u32string DecodeUtf8(std::string_view utf8) {
  constexpr char32_t kReplacement = 0xFFFD;
  std::u32string decoded;
  decoded.reserve(utf8.size());
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  std::size_t i = 0;
  while (i < utf8.size()) {
    const unsigned char lead = byteAt(i);
    if (lead < 0x80) {
      decoded.push_back(lead);
      ++i;
      continue;
    }
    int length = 0;
    char32_t value = 0;
    // The allowed range of the second byte rules out overlong forms,
    // surrogates and values above U+10FFFF.
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      value = lead & 0x0F;
      if (lead == 0xE0) secondLow = 0xA0;
      if (lead == 0xED) secondHigh = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      value = lead & 0x07;
      if (lead == 0xF0) secondLow = 0x90;
      if (lead == 0xF4) secondHigh = 0x8F;
    } else {
      decoded.push_back(kReplacement);
      ++i;
      continue;
    }
    int taken = 1;
    for (; taken < length && i + static_cast<std::size_t>(taken) < utf8.size(); ++taken) {
      const unsigned char next = byteAt(i + static_cast<std::size_t>(taken));
      const unsigned char low = taken == 1 ? secondLow : 0x80;
      const unsigned char high = taken == 1 ? secondHigh : 0xBF;
      if (next < low || next > high) break;
      value = (value << 6) | (next & 0x3F);
    }
    decoded.push_back(taken == length ? value : kReplacement);
    i += static_cast<std::size_t>(taken);
  }
  return decoded;
}

bool IsCjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) ||  // radicals, CJK symbols and punctuation, kana, ideographs
         (c >= 0xAC00 && c <= 0xD7AF) ||  // Hangul syllables
         (c >= 0xF900 && c <= 0xFAFF) ||  // compatibility ideographs
         (c >= 0xFE30 && c <= 0xFE4F) ||  // compatibility forms
         (c >= 0xFF00 && c <= 0xFFEF) ||  // fullwidth forms
         (c >= 0x20000 && c <= 0x3FFFF);  // the supplementary ideograph planes
}

}  // namespace engine
