#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace engine::testing {

// The emulator that runs this test binary, or nullptr when it runs natively.
// A cross-built suite runs every test program under an emulator, and the
// build tells its tests which one through KESTREL_TEST_EMULATOR.
inline const char* TestEmulator() {
  const char* emulator = std::getenv("KESTREL_TEST_EMULATOR");
  return emulator != nullptr && *emulator != '\0' ? emulator : nullptr;
}

// qemu-user runs the child of posix_spawn as a plain fork, so an exec that
// fails there is not reported to the parent: posix_spawn returns 0 and the
// child exits with 127, which POSIX allows as well.
inline constexpr const char* kExecFailureNotReported =
    "qemu-user runs posix_spawn's child as a plain fork, so an exec that fails in the child is not reported to the "
    "parent (posix_spawn returns 0 and the child exits with 127)";

}  // namespace engine::testing

// Skips the test when it runs under an emulator that cannot give what the
// test checks, saying so: ctest lists it as not run and scripts/test prints
// the reason. Only for a behaviour the emulator lacks, never for a fault.
#define KESTREL_SKIP_UNDER_EMULATOR(reason)                                                  \
  do {                                                                                       \
    if (const char* kestrelEmulator = ::engine::testing::TestEmulator()) {                   \
      GTEST_SKIP() << "cannot run under the emulator " << kestrelEmulator << ": " << reason; \
    }                                                                                        \
  } while (false)
