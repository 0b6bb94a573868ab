#pragma once

#include <string>
#include <string_view>

namespace engine::testing {

// `word` as one word of a POSIX shell's command line, for the tests that run
// a tool through one: the build folder, and so the tool's path, may hold
// spaces or other characters the shell would split on or expand.
inline std::string ShellQuoted(std::string_view word) {
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace engine::testing
