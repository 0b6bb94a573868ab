// libFuzzer entry point for pb.decode: every input gets the checks of
// decode_input_check.h, and a failed check, a crash or a sanitizer report
// stops the run. Seed inputs live in testdata/fuzz_seeds, which the test
// suite replays in every build.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/pb/decode_input_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string failure = engine::pb::testing::CheckDecodeInput({reinterpret_cast<const char*>(data), size});
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
