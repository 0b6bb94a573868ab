#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace engine::testing {

// `text` on one line of printable ASCII, as a test list shows a case by its
// input: line breaks and tabs written as \n and \t, other bytes outside
// printable ASCII (control bytes, bytes of UTF-8 or of none) as \xNN.
inline std::string OneLineText(std::string_view text) {
  std::string line;
  for (const char c : text) {
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\t') {
      line += "\\t";
    } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(c));
      line += escape;
    } else {
      line += c;
    }
  }
  return line;
}

}  // namespace engine::testing
