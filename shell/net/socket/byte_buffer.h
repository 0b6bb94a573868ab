#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Kestrel {

// What a ByteBuffer operation refused: reading past the end, a read on a
// writing buffer or a write on a reading one, any use after Close, a length
// that does not fit its field. The message names the operation, the position
// and the sizes involved.
class ByteBufferError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The body of a game-server message: a growable byte stream with either a
// writer (made empty) or a reader (made over a byte block).
//
// Encodings, fixed by the protocol: integers little-endian, floating-point
// values big-endian (IEEE 754), strings as a 2-byte unsigned little-endian
// byte count and the bytes (UTF-8, no terminator), byte blocks as a 4-byte
// signed little-endian count and the bytes.
//
// Every failing operation throws ByteBufferError and leaves the buffer as it
// was: a read never looks past the last byte, so a short or hostile body
// reaches the caller as an error (a script error from Lua).
//
// Threads: none of its own; one thread at a time uses a buffer (the socket's
// I/O thread until it queues the buffer, the main thread afterwards).
class ByteBuffer {
 public:
  enum class Mode { Writing, Reading, Closed };

  // An empty buffer for writing.
  ByteBuffer() = default;
  // A buffer for reading over a copy of `bytes`, positioned at its start.
  explicit ByteBuffer(std::span<const std::uint8_t> bytes);
  explicit ByteBuffer(std::string_view bytes);

  Mode CurrentMode() const { return mode_; }

  void WriteByte(std::uint8_t value);
  void WriteShort(std::uint16_t value);
  void WriteInt(std::int32_t value);
  void WriteLong(std::int64_t value);
  void WriteFloat(float value);
  void WriteDouble(double value);
  // Throws for text longer than 65535 bytes rather than writing a length
  // that disagrees with the bytes after it.
  void WriteString(std::string_view text);
  void WriteBytes(std::span<const std::uint8_t> bytes);
  // As WriteBytes; the bytes of a script string taken byte for byte.
  void WriteBuffer(std::string_view bytes);

  std::uint8_t ReadByte();
  std::uint16_t ReadShort();
  std::int32_t ReadInt();
  std::int64_t ReadLong();
  float ReadFloat();
  double ReadDouble();
  std::string ReadString();
  std::vector<std::uint8_t> ReadBytes();
  std::string ReadBuffer();

  // Every byte of the stream: what was written so far, or the whole block a
  // reading buffer was made over.
  std::vector<std::uint8_t> ToBytes() const;
  // The same without a copy; valid until the next write or Close.
  std::span<const std::uint8_t> Bytes() const;
  // The writer keeps nothing back, so there is nothing to flush; kept for
  // scripts, and refused after Close like every other operation.
  void Flush() const;
  // Frees the bytes and makes every further operation but Close fail.
  void Close();

  // Reading buffers: where the next read starts and how many bytes follow.
  std::size_t Position() const { return position_; }
  std::size_t Remaining() const { return bytes_.size() - position_; }
  // The bytes held, whatever the mode (none once closed).
  std::size_t Size() const { return bytes_.size(); }

 private:
  // Throws unless the buffer is in `mode`; `operation` names the caller.
  void Require(Mode mode, std::string_view operation) const;
  void RequireOpen(std::string_view operation) const;
  void Append(const void* data, std::size_t size);
  template <std::size_t N>
  void Append(const std::array<std::uint8_t, N>& bytes);
  // The next `size` bytes, after checking that they are there.
  std::span<const std::uint8_t> Take(std::size_t size, std::string_view operation);

  Mode mode_ = Mode::Writing;
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace Kestrel
