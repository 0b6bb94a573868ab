#include "engine/raster/testing/frame_compare.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace engine::testing {
namespace {

bool UpdateRequested() {
  const char* value = std::getenv("KESTREL_UPDATE_REFERENCE_FRAMES");
  return value != nullptr && std::string_view(value) == "1";
}

int LargestChannelDifference(Rgba8 a, Rgba8 b) {
  const auto difference = [](int x, int y) { return x > y ? x - y : y - x; };
  return std::max({difference(a.r, b.r), difference(a.g, b.g), difference(a.b, b.b), difference(a.a, b.a)});
}

std::string Describe(Rgba8 colour) {
  return "(" + std::to_string(colour.r) + ", " + std::to_string(colour.g) + ", " + std::to_string(colour.b) + ", " +
         std::to_string(colour.a) + ")";
}

// Writes the failure files and returns the sentence that names them.
std::string WriteFailureFiles(const Image& actual, const Image* difference, const std::filesystem::path& reference,
                              const std::filesystem::path& outputFolder) {
  std::error_code error;
  std::filesystem::create_directories(outputFolder, error);
  const std::string name = reference.stem().string();
  std::string note;
  const auto save = [&](const Image& image, const std::filesystem::path& file, std::string_view what) {
    if (auto saved = image.SavePng(file)) {
      note += std::string(note.empty() ? "" : "; ") + std::string(what) + " written to " + file.string();
    } else {
      note += std::string(note.empty() ? "" : "; ") + saved.error();
    }
  };
  save(actual, outputFolder / (name + ".actual.png"), "actual frame");
  if (difference != nullptr) save(*difference, outputFolder / (name + ".difference.png"), "difference image");
  return note;
}

}  // namespace

FrameComparison CompareFrameWithReference(const Image& actual, const std::filesystem::path& reference,
                                          FrameTolerance tolerance, const std::filesystem::path& outputFolder) {
  if (UpdateRequested()) {
    std::error_code error;
    std::filesystem::create_directories(reference.parent_path(), error);
    if (auto saved = actual.SavePng(reference); !saved) return {false, saved.error()};
    return {true, "reference written to " + reference.string() + "; look at it before checking it in"};
  }
  auto expected = Image::LoadPng(reference);
  if (!expected) {
    return {false, "no reference frame: " + expected.error() + " (" +
                       WriteFailureFiles(actual, nullptr, reference, outputFolder) +
                       "; run with KESTREL_UPDATE_REFERENCE_FRAMES=1 to make one)"};
  }
  if (expected->Width() != actual.Width() || expected->Height() != actual.Height()) {
    return {false, "frame is " + std::to_string(actual.Width()) + "x" + std::to_string(actual.Height()) +
                       " but reference " + reference.string() + " is " + std::to_string(expected->Width()) + "x" +
                       std::to_string(expected->Height()) + " (" +
                       WriteFailureFiles(actual, nullptr, reference, outputFolder) + ")"};
  }

  Image difference(actual.Width(), actual.Height());
  int differing = 0;
  int largest = 0;
  int firstX = -1;
  int firstY = -1;
  for (int y = 0; y < actual.Height(); ++y) {
    for (int x = 0; x < actual.Width(); ++x) {
      const Rgba8 got = actual.At(x, y);
      const Rgba8 want = expected->At(x, y);
      const int off = LargestChannelDifference(got, want);
      largest = std::max(largest, off);
      if (off > tolerance.channel) {
        if (differing == 0) {
          firstX = x;
          firstY = y;
        }
        ++differing;
        difference.Set(x, y, {static_cast<std::uint8_t>(std::min(255, 128 + off)), 0, 0, 255});
      } else {
        const auto grey = static_cast<std::uint8_t>((got.r + got.g + got.b) / 3 / 4 + 32);
        difference.Set(x, y, {grey, grey, grey, 255});
      }
    }
  }
  if (differing <= tolerance.pixels) return {true, {}};
  return {false, std::to_string(differing) + " pixels differ from " + reference.string() + " by more than " +
                     std::to_string(tolerance.channel) + " (at most " + std::to_string(tolerance.pixels) +
                     " allowed); largest difference " + std::to_string(largest) + "; first at (" +
                     std::to_string(firstX) + ", " + std::to_string(firstY) + "): " +
                     Describe(actual.At(firstX, firstY)) + " instead of " + Describe(expected->At(firstX, firstY)) +
                     " (" + WriteFailureFiles(actual, &difference, reference, outputFolder) + ")"};
}

}  // namespace engine::testing
