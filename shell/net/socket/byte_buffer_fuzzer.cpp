// Fuzzes ByteBuffer reads over hostile bytes: every read either succeeds
// or throws ByteBufferError leaving the position where it was, never reads
// outside the buffer (the sanitizers watch), and what was read, written
// back with the matching writes, gives the bytes it was read from.
//
// Input: byte 0 picks how many reads (up to 63), one byte per read picks
// the operation, and the rest is the buffer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "shell/net/socket/byte_buffer.h"

namespace {

using Kestrel::ByteBuffer;
using Kestrel::ByteBufferError;

// Reads one value with operation `code` and writes it to `copy`.
void ReadAndCopy(int code, ByteBuffer& reader, ByteBuffer& copy) {
  switch (code) {
    case 0:
      copy.WriteByte(reader.ReadByte());
      break;
    case 1:
      copy.WriteShort(reader.ReadShort());
      break;
    case 2:
      copy.WriteInt(reader.ReadInt());
      break;
    case 3:
      copy.WriteLong(reader.ReadLong());
      break;
    case 4:
      copy.WriteFloat(reader.ReadFloat());
      break;
    case 5:
      copy.WriteDouble(reader.ReadDouble());
      break;
    case 6:
      copy.WriteString(reader.ReadString());
      break;
    case 7:
      copy.WriteBytes(reader.ReadBytes());
      break;
    default:
      copy.WriteBuffer(reader.ReadBuffer());
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t readCount = data[0] % 64;
  if (size < 1 + readCount) return 0;
  const std::span<const std::uint8_t> bytes(data + 1 + readCount, size - 1 - readCount);
  ByteBuffer reader(bytes);
  ByteBuffer copy;
  for (std::size_t i = 0; i < readCount; ++i) {
    const std::size_t before = reader.Position();
    try {
      ReadAndCopy(data[1 + i] % 9, reader, copy);
    } catch (const ByteBufferError&) {
      if (reader.Position() != before) std::abort();
    }
    if (reader.Position() + reader.Remaining() != bytes.size()) std::abort();
  }
  const auto written = copy.Bytes();
  const auto consumed = bytes.first(reader.Position());
  if (written.size() != consumed.size()) std::abort();
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (written[i] != consumed[i]) std::abort();
  }
  return 0;
}
