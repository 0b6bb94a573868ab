#include "shell/net/socket/receive_buffer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace Kestrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<Bytes> Feed(ReceiveBuffer& buffer, const Bytes& stream, const std::vector<std::size_t>& cuts) {
  std::vector<Bytes> bodies;
  std::size_t at = 0;
  auto collect = [&](std::span<const std::uint8_t> body) { bodies.emplace_back(body.begin(), body.end()); };
  for (std::size_t cut : cuts) {
    buffer.Append(std::span(stream).subspan(at, cut - at), collect);
    at = cut;
  }
  buffer.Append(std::span(stream).subspan(at), collect);
  return bodies;
}

// Three frames (one of them empty) and the start of a fourth, cut at every
// pair of points: the frames and what stays buffered never depend on where
// the reads ended.
TEST(ReceiveBufferTest, EveryPairOfCutsGivesTheFramesOfTheWholeStream) {
  const Bytes stream{0x03, 0x00, 0x0a, 0x0b, 0x0c, 0x00, 0x00, 0x01, 0x00, 0xff, 0x05, 0x00, 0x01};
  ReceiveBuffer whole;
  const auto expected = Feed(whole, stream, {});
  ASSERT_EQ(expected, (std::vector<Bytes>{{0x0a, 0x0b, 0x0c}, {}, {0xff}}));
  ASSERT_EQ(whole.Buffered(), 3u);
  for (std::size_t first = 0; first <= stream.size(); ++first) {
    for (std::size_t second = first; second <= stream.size(); ++second) {
      ReceiveBuffer cut;
      EXPECT_EQ(Feed(cut, stream, {first, second}), expected) << first << "," << second;
      EXPECT_EQ(cut.Buffered(), whole.Buffered());
    }
  }
}

TEST(ReceiveBufferTest, AFailingFrameLeavesNothingBuffered) {
  ReceiveBuffer buffer;
  const Bytes stream{0x01, 0x00, 0xaa, 0x02, 0x00};
  EXPECT_THROW(buffer.Append(stream, [](std::span<const std::uint8_t>) { throw std::runtime_error("bad frame"); }),
               std::runtime_error);
  EXPECT_EQ(buffer.Buffered(), 0u);
}

}  // namespace
}  // namespace Kestrel
