#include "engine/raster/testing/frame_compare.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/testing/test_folder.h"

namespace engine::testing {
namespace {

constexpr Rgba8 kGrey{100, 100, 100, 255};

class FrameCompareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("KESTREL_UPDATE_REFERENCE_FRAMES");
    ASSERT_TRUE(reference_.SavePng(ReferencePath()));
  }
  void TearDown() override { ::unsetenv("KESTREL_UPDATE_REFERENCE_FRAMES"); }

  std::filesystem::path ReferencePath() const { return folder_ / "labels.png"; }
  std::filesystem::path Output() const { return folder_ / "out"; }

  TestFolder folder_;
  Image reference_{8, 6, kGrey};
};

TEST_F(FrameCompareTest, ToleranceBoundsChannelsAndPixelCount) {
  Image twoOff = reference_;
  twoOff.Set(1, 1, {102, 100, 98, 255});
  twoOff.Set(5, 4, {100, 103, 100, 255});
  struct Case {
    FrameTolerance tolerance;
    bool matched;
  };
  const Case cases[] = {
      {{0, 0}, false}, {{2, 0}, false},  // the second pixel is off by 3
      {{3, 0}, true},  {{2, 1}, true},  {{0, 1}, false}, {{0, 2}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("channel " + std::to_string(c.tolerance.channel) + ", pixels " + std::to_string(c.tolerance.pixels));
    EXPECT_EQ(CompareFrameWithReference(twoOff, ReferencePath(), c.tolerance, Output()).matched, c.matched);
  }
  EXPECT_TRUE(CompareFrameWithReference(reference_, ReferencePath(), {}, Output()));
}

TEST_F(FrameCompareTest, MismatchWritesTheActualFrameAndTheDifference) {
  Image actual = reference_;
  actual.Set(3, 2, {100, 100, 180, 255});
  const FrameComparison comparison = CompareFrameWithReference(actual, ReferencePath(), {.channel = 4}, Output());
  ASSERT_FALSE(comparison);
  const auto actualFile = Output() / "labels.actual.png";
  const auto differenceFile = Output() / "labels.difference.png";
  EXPECT_NE(comparison.message.find("1 pixels differ"), std::string::npos) << comparison.message;
  EXPECT_NE(comparison.message.find("first at (3, 2): (100, 100, 180, 255) instead of (100, 100, 100, 255)"),
            std::string::npos)
      << comparison.message;
  EXPECT_NE(comparison.message.find(actualFile.string()), std::string::npos) << comparison.message;
  EXPECT_NE(comparison.message.find(differenceFile.string()), std::string::npos) << comparison.message;

  auto written = Image::LoadPng(actualFile);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, actual);
  auto difference = Image::LoadPng(differenceFile);
  ASSERT_TRUE(difference) << difference.error();
  const Rgba8 marked = difference->At(3, 2);
  const Rgba8 same = difference->At(0, 0);
  EXPECT_EQ(marked, (Rgba8{208, 0, 0, 255}));  // 128 + the difference of 80, in red
  EXPECT_EQ(same.r, same.g);
  EXPECT_EQ(same.g, same.b);
}

TEST_F(FrameCompareTest, SizeMismatchAndMissingReferenceFail) {
  const FrameComparison smaller = CompareFrameWithReference(Image(4, 6, kGrey), ReferencePath(), {}, Output());
  ASSERT_FALSE(smaller);
  EXPECT_NE(smaller.message.find("frame is 4x6 but reference " + ReferencePath().string() + " is 8x6"),
            std::string::npos)
      << smaller.message;
  EXPECT_TRUE(std::filesystem::exists(Output() / "labels.actual.png"));

  const FrameComparison missing = CompareFrameWithReference(reference_, folder_ / "nothing.png", {}, Output());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.message.find("KESTREL_UPDATE_REFERENCE_FRAMES=1"), std::string::npos) << missing.message;
  EXPECT_TRUE(std::filesystem::exists(Output() / "nothing.actual.png"));
}

TEST_F(FrameCompareTest, UpdateModeWritesTheReference) {
  ::setenv("KESTREL_UPDATE_REFERENCE_FRAMES", "1", 1);
  const Image fresh(5, 5, {9, 8, 7, 255});
  const auto path = folder_ / "new" / "sprites.png";
  ASSERT_TRUE(CompareFrameWithReference(fresh, path, {}, Output()));
  ::unsetenv("KESTREL_UPDATE_REFERENCE_FRAMES");
  auto written = Image::LoadPng(path);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, fresh);
  EXPECT_TRUE(CompareFrameWithReference(fresh, path, {}, Output()));
}

}  // namespace
}  // namespace engine::testing
