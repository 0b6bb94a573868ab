// libFuzzer entry point for the configuration reader. Every input is read as
// a configuration file, once as it is and once with the characters of its
// keys masked; the two answers must be the same, so that no error text and no
// description ever carries a key. A crash, a sanitizer report, an exception
// or a difference stops the run.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "shell/core/configuration.h"
#include "shell/core/configuration_leak_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  try {
    if (const auto problem = Kestrel::testing::FindKeyInReaderOutput(input, &Kestrel::Configuration::LoadTextInto)) {
      std::fprintf(stderr, "%s\n", problem->c_str());
      std::abort();
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "the configuration reader raised: %s\n", error.what());
    std::abort();
  }
  return 0;
}
