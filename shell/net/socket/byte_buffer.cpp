/*
 * Encodes and decodes a stream of values over one byte vector. A write checks the mode and any
 * length limit, lays the value out in a fixed byte order and appends it. A read goes through Take,
 * which checks the mode and the bytes left before it moves the shared position, and then assembles
 * the value from the bytes it was given. Length-prefixed reads call Take twice, so they restore
 * the position themselves when the second step fails.
 */
#include "shell/net/socket/byte_buffer.h"

#include <array>
#include <bit>
#include <cstring>
#include <limits>

namespace Kestrel {
namespace {

std::string ModeName(ByteBuffer::Mode mode) {
  switch (mode) {
    case ByteBuffer::Mode::Writing:
      return "open for writing";
    case ByteBuffer::Mode::Reading:
      return "open for reading";
    case ByteBuffer::Mode::Closed:
      return "closed";
  }
  // Reached only if the mode holds a value outside the enumerators; without it such a value would
  // run off the end of the function.
  return "in an unknown state";
}

// Shifts instead of copying memory, so the result does not depend on the host's byte order.
// Negative values become their two's complement pattern first: -2 as a 32-bit integer is
// 0xfffffffe and gives fe ff ff ff.
template <typename T>
std::array<std::uint8_t, sizeof(T)> LittleEndian(T value) {
  using U = std::make_unsigned_t<T>;
  const auto bits = static_cast<U>(value);
  std::array<std::uint8_t, sizeof(T)> out{};
  for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  return out;
}

// `in` must hold at least sizeof(T) bytes, as nothing is checked here; the readers pass a block
// from Take of that very size.
template <typename T>
T LoadLittleEndian(std::span<const std::uint8_t> in) {
  using U = std::make_unsigned_t<T>;
  U bits = 0;
  // The byte is widened to U before the shift: as a plain int it could not be shifted by the 32 to
  // 56 bits an 8-byte value needs. The outer casts bring 16-bit results back from int.
  for (std::size_t i = 0; i < sizeof(T); ++i) bits = static_cast<U>(bits | static_cast<U>(U{in[i]} << (8 * i)));
  return static_cast<T>(bits);
}

// Float and Bits must have the same size, or the bit_cast does not compile. The highest byte goes
// first: 1.0f is 0x3f800000, so the first shift is by 24 and gives 3f.
template <typename Float, typename Bits>
std::array<std::uint8_t, sizeof(Bits)> BigEndian(Float value) {
  const auto bits = std::bit_cast<Bits>(value);
  std::array<std::uint8_t, sizeof(Bits)> out{};
  for (std::size_t i = 0; i < sizeof(Bits); ++i)
    out[i] = static_cast<std::uint8_t>(bits >> (8 * (sizeof(Bits) - 1 - i)));
  return out;
}

template <typename Float, typename Bits>
Float LoadBigEndian(std::span<const std::uint8_t> in) {
  Bits bits = 0;
  // Each step moves the earlier bytes up by eight bits: 3f 80 00 00 grows from 0x3f through 0x3f80
  // and 0x3f8000 to 0x3f800000.
  for (std::size_t i = 0; i < sizeof(Bits); ++i) bits = static_cast<Bits>((bits << 8) | in[i]);
  return std::bit_cast<Float>(bits);
}

}  // namespace

ByteBuffer::ByteBuffer(std::span<const std::uint8_t> bytes)
    : mode_(Mode::Reading), bytes_(bytes.begin(), bytes.end()) {}

ByteBuffer::ByteBuffer(std::string_view bytes)
    : ByteBuffer(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())) {}

void ByteBuffer::Require(Mode mode, std::string_view operation) const {
  if (mode_ == mode) return;
  const std::string prefix = "ByteBuffer." + std::string(operation) + ": the buffer is ";
  // A closed buffer gets the same wording as in RequireOpen, whichever mode the operation wanted.
  if (mode_ == Mode::Closed) throw ByteBufferError(prefix + "closed");
  throw ByteBufferError(prefix + ModeName(mode_) + ", not " + ModeName(mode));
}

void ByteBuffer::RequireOpen(std::string_view operation) const {
  if (mode_ == Mode::Closed) throw ByteBufferError("ByteBuffer." + std::string(operation) + ": the buffer is closed");
}

template <std::size_t N>
void ByteBuffer::Append(const std::array<std::uint8_t, N>& bytes) {
  Append(bytes.data(), N);
}

// Checks no mode, so callers must call Require first. `data` must not point into this buffer's own
// bytes, because the insert may move them.
void ByteBuffer::Append(const void* data, std::size_t size) {
  const auto* first = static_cast<const std::uint8_t*>(data);
  bytes_.insert(bytes_.end(), first, first + size);
}

// The returned span points into the buffer's own storage, so callers copy or decode it before they
// return.
std::span<const std::uint8_t> ByteBuffer::Take(std::size_t size, std::string_view operation) {
  Require(Mode::Reading, operation);
  // Compared with what remains, not by adding to the position: the position never exceeds the
  // size, so the subtraction cannot wrap, while a sum with a huge size could.
  if (size > Remaining()) {
    throw ByteBufferError("ByteBuffer." + std::string(operation) + ": needs " + std::to_string(size) +
                          " bytes at position " + std::to_string(position_) + ", " + std::to_string(Remaining()) +
                          " remain");
  }
  const auto taken = std::span(bytes_).subspan(position_, size);
  position_ += size;
  return taken;
}

void ByteBuffer::WriteByte(std::uint8_t value) {
  Require(Mode::Writing, "WriteByte");
  bytes_.push_back(value);
}

void ByteBuffer::WriteShort(std::uint16_t value) {
  Require(Mode::Writing, "WriteShort");
  Append(LittleEndian(value));
}

void ByteBuffer::WriteInt(std::int32_t value) {
  Require(Mode::Writing, "WriteInt");
  Append(LittleEndian(value));
}

void ByteBuffer::WriteLong(std::int64_t value) {
  Require(Mode::Writing, "WriteLong");
  Append(LittleEndian(value));
}

void ByteBuffer::WriteFloat(float value) {
  Require(Mode::Writing, "WriteFloat");
  Append(BigEndian<float, std::uint32_t>(value));
}

void ByteBuffer::WriteDouble(double value) {
  Require(Mode::Writing, "WriteDouble");
  Append(BigEndian<double, std::uint64_t>(value));
}

void ByteBuffer::WriteString(std::string_view text) {
  Require(Mode::Writing, "WriteString");
  // Tested before the length goes out, so refused text leaves no stray prefix. The cast below
  // would turn 65536 into 0.
  if (text.size() > std::numeric_limits<std::uint16_t>::max()) {
    throw ByteBufferError("ByteBuffer.WriteString: " + std::to_string(text.size()) +
                          " bytes do not fit the 2-byte length (at most 65535)");
  }
  Append(LittleEndian(static_cast<std::uint16_t>(text.size())));
  Append(text.data(), text.size());
}

void ByteBuffer::WriteBytes(std::span<const std::uint8_t> bytes) {
  Require(Mode::Writing, "WriteBytes");
  // The count is signed, so a larger one would read back as negative, which ReadBytes refuses.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw ByteBufferError("ByteBuffer.WriteBytes: " + std::to_string(bytes.size()) +
                          " bytes do not fit the 4-byte length");
  }
  Append(LittleEndian(static_cast<std::int32_t>(bytes.size())));
  Append(bytes.data(), bytes.size());
}

// The mode and length checks are those of WriteBytes, so errors carry that name.
void ByteBuffer::WriteBuffer(std::string_view bytes) {
  WriteBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::uint8_t ByteBuffer::ReadByte() {
  return Take(1, "ReadByte")[0];
}

std::uint16_t ByteBuffer::ReadShort() {
  return LoadLittleEndian<std::uint16_t>(Take(2, "ReadShort"));
}

std::int32_t ByteBuffer::ReadInt() {
  return LoadLittleEndian<std::int32_t>(Take(4, "ReadInt"));
}

std::int64_t ByteBuffer::ReadLong() {
  return LoadLittleEndian<std::int64_t>(Take(8, "ReadLong"));
}

float ByteBuffer::ReadFloat() {
  return LoadBigEndian<float, std::uint32_t>(Take(4, "ReadFloat"));
}

double ByteBuffer::ReadDouble() {
  return LoadBigEndian<double, std::uint64_t>(Take(8, "ReadDouble"));
}

std::string ByteBuffer::ReadString() {
  // The length stays consumed only when the text is there too.
  const std::size_t start = position_;
  const auto length = LoadLittleEndian<std::uint16_t>(Take(2, "ReadString"));
  try {
    const auto text = Take(length, "ReadString");
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
  } catch (const ByteBufferError&) {
    // Steps back over the two length bytes. The message still gives the inner position: for 05 00
    // 61 62 it says 5 bytes are needed at position 2.
    position_ = start;
    throw;
  }
}

std::vector<std::uint8_t> ByteBuffer::ReadBytes() {
  const std::size_t start = position_;
  const auto length = LoadLittleEndian<std::int32_t>(Take(4, "ReadBytes"));
  // Tested before the cast to an unsigned size, so that the error can name the length as -1 and
  // not as an enormous count.
  if (length < 0) {
    position_ = start;
    throw ByteBufferError("ByteBuffer.ReadBytes: length " + std::to_string(length) + " at position " +
                          std::to_string(start) + " is negative");
  }
  try {
    // The vector is built only after Take has found the bytes, so a huge count with nothing behind
    // it allocates no block of that size.
    const auto bytes = Take(static_cast<std::size_t>(length), "ReadBytes");
    return {bytes.begin(), bytes.end()};
  } catch (const ByteBufferError&) {
    position_ = start;
    throw;
  }
}

std::string ByteBuffer::ReadBuffer() {
  const auto bytes = ReadBytes();
  return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> ByteBuffer::ToBytes() const {
  const auto bytes = Bytes();
  return {bytes.begin(), bytes.end()};
}

std::span<const std::uint8_t> ByteBuffer::Bytes() const {
  RequireOpen("ToBytes");
  return bytes_;
}

void ByteBuffer::Flush() const {
  RequireOpen("Flush");
}

void ByteBuffer::Close() {
  mode_ = Mode::Closed;
  // Swapping with a temporary releases the storage, where clear() would keep the capacity. The
  // position must go to zero as well, or Remaining would wrap below zero.
  std::vector<std::uint8_t>().swap(bytes_);
  position_ = 0;
}

}  // namespace Kestrel
