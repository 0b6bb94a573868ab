#pragma once

#include <cstdint>
#include <vector>

namespace Kestrel::testing {

// Image files made in memory for tests. Pixel (x, y) is red x*40, green y*40,
// blue 200, alpha 255.
std::vector<std::uint8_t> MakePng(int width, int height);
std::vector<std::uint8_t> MakeJpeg(int width, int height);

}  // namespace Kestrel::testing
