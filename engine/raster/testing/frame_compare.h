#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "engine/raster/image.h"

namespace engine {

// Test failures show pixels as (r, g, b, a).
inline void PrintTo(const Rgba8& colour, std::ostream* out) {
  *out << '(' << int{colour.r} << ", " << int{colour.g} << ", " << int{colour.b} << ", " << int{colour.a} << ')';
}

}  // namespace engine

namespace engine::testing {

// How far a frame may stray from its reference: a pixel differs when any
// channel is off by more than `channel`; the comparison fails when more than
// `pixels` pixels differ (or the sizes differ).
struct FrameTolerance {
  int channel = 0;
  int pixels = 0;
};

// What a comparison found. On a mismatch the message says how many pixels
// differed, the largest difference and the first differing pixel, and names
// the actual frame and the difference image written for a person to look at.
struct FrameComparison {
  bool matched = false;
  std::string message;
  explicit operator bool() const { return matched; }
};

// Compares `actual` with the PNG at `reference`. On a mismatch (or a missing
// or unreadable reference) writes "<name>.actual.png" and, when the sizes
// agree, "<name>.difference.png" into `outputFolder`, where <name> is the
// reference's file name without its extension. The difference image shows the
// frame dimmed to grey with each differing pixel in red, brighter the larger
// the difference.
//
// With the environment variable KESTREL_UPDATE_REFERENCE_FRAMES=1 the actual
// frame is written to `reference` instead and the comparison passes: that is
// how a new reference is made, and a person then looks at it before it is
// checked in.
FrameComparison CompareFrameWithReference(const Image& actual, const std::filesystem::path& reference,
                                          FrameTolerance tolerance, const std::filesystem::path& outputFolder);

// The folder the failure files go to: "frame-differences" under the build folder.
inline std::filesystem::path FrameDifferenceFolder() {
#ifdef KESTREL_BINARY_DIR
  return std::filesystem::path(KESTREL_BINARY_DIR) / "frame-differences";
#else
  return std::filesystem::temp_directory_path() / "kestrel-frame-differences";
#endif
}

// For tests: EXPECT_TRUE(MatchesReferenceFrame(frame, path, {.channel = 2})).
inline ::testing::AssertionResult MatchesReferenceFrame(const Image& actual, const std::filesystem::path& reference,
                                                        FrameTolerance tolerance) {
  FrameComparison comparison = CompareFrameWithReference(actual, reference, tolerance, FrameDifferenceFolder());
  if (comparison) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << comparison.message;
}

}  // namespace engine::testing
