#include "shell/crypto/gzip_stream.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "shell/crypto/data_decode_error.h"

namespace Kestrel::Crypto {
namespace {

constexpr int gzipWindowBits = 15 + 16;         // the largest window, with the gzip wrapper
constexpr int memoryLevel = 8;                  // zlib's default
constexpr std::size_t largestPiece = UINT_MAX;  // zlib counts in uInt

// The trailer's length field comes from the input and may lie, so it sizes the
// first allocation only up to this multiple of the input; content that really
// is larger grows the buffer as it arrives. Most real data compresses far less.
constexpr std::size_t largestTrustedRatio = 16;

// Reads the trailer's ISIZE (content length modulo 2^32) as a size hint.
std::size_t ContentSizeHint(ByteView stream) {
  if (stream.size() < 18) {
    return 0;
  }
  const std::size_t at = stream.size() - 4;
  const std::size_t claimed = std::size_t{stream[at]} | std::size_t{stream[at + 1]} << 8 |
                              std::size_t{stream[at + 2]} << 16 | std::size_t{stream[at + 3]} << 24;
  return std::min(claimed, stream.size() * largestTrustedRatio);
}

class InflateStream {
 public:
  InflateStream() {
    if (inflateInit2(&_stream, gzipWindowBits) != Z_OK) {
      throw DataDecodeError("cannot start a gzip decompressor: out of memory");
    }
  }
  ~InflateStream() { inflateEnd(&_stream); }
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;
  z_stream& operator*() { return _stream; }

 private:
  z_stream _stream{};
};

class DeflateStream {
 public:
  explicit DeflateStream(int level) {
    if (deflateInit2(&_stream, level, Z_DEFLATED, gzipWindowBits, memoryLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw DataDecodeError("cannot start a gzip compressor at level " + std::to_string(level));
    }
  }
  ~DeflateStream() { deflateEnd(&_stream); }
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;
  z_stream& operator*() { return _stream; }

 private:
  z_stream _stream{};
};

}  // namespace

Bytes GzipCompress(ByteView data, int level) {
  if (const std::size_t largest = GzipSettings::MaxContentSize.load(); data.size() > largest) {
    throw DataDecodeError("gzip content of " + std::to_string(data.size()) + " bytes is larger than the limit of " +
                          std::to_string(largest) + " bytes that decompression reads back");
  }
  DeflateStream deflater(level);
  z_stream& stream = *deflater;
  // deflateBound covers the gzip wrapper, so one allocation holds the whole
  // stream when the input fits one zlib call; larger inputs grow as needed.
  Bytes compressed(deflateBound(&stream, static_cast<uLong>(std::min(data.size(), largestPiece))));
  std::size_t consumed = 0;
  std::size_t produced = 0;
  for (;;) {
    const std::size_t inPiece = std::min(data.size() - consumed, largestPiece);
    const bool last = consumed + inPiece == data.size();
    if (produced == compressed.size()) {
      compressed.resize(compressed.size() * 2);
    }
    const std::size_t outPiece = std::min(compressed.size() - produced, largestPiece);
    // zlib does not write through next_in; the cast only meets its C interface.
    stream.next_in = const_cast<Bytef*>(data.data() + consumed);
    stream.avail_in = static_cast<uInt>(inPiece);
    stream.next_out = compressed.data() + produced;
    stream.avail_out = static_cast<uInt>(outPiece);
    const int result = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
    consumed += inPiece - stream.avail_in;
    produced += outPiece - stream.avail_out;
    if (result == Z_STREAM_END) {
      break;
    }
    if (result != Z_OK && result != Z_BUF_ERROR) {
      throw DataDecodeError("gzip compression of " + std::to_string(data.size()) + " bytes failed: zlib error " +
                            std::to_string(result));
    }
  }
  compressed.resize(produced);
  return compressed;
}

namespace {

// Inflates into a growable container of single bytes (Bytes or std::string),
// so text callers get their result without a copy.
template <typename Container>
Container Decompress(ByteView input) {
  InflateStream inflater;
  z_stream& stream = *inflater;
  const std::size_t largest = GzipSettings::MaxContentSize.load();
  // The buffer never grows past one byte over the limit: content that fills
  // that byte is too large, and nothing more is inflated.
  const std::size_t room = largest == SIZE_MAX ? largest : largest + 1;
  // One byte past the hint lets an honest stream finish without growing.
  Container content(std::min(std::max<std::size_t>(ContentSizeHint(input) + 1, 1024), room), '\0');
  std::size_t consumed = 0;
  std::size_t produced = 0;
  auto fail = [&](const std::string& reason) -> DataDecodeError {
    return DataDecodeError("not a valid gzip stream: " + reason + " at input offset " + std::to_string(consumed) +
                           " (" + DescribeInput(input) + ")");
  };
  if (input.empty()) {
    throw fail("no data");
  }
  for (;;) {
    if (produced == content.size()) {
      content.resize(content.size() > room / 2 ? room : content.size() * 2);
    }
    const std::size_t inPiece = std::min(input.size() - consumed, largestPiece);
    const std::size_t outPiece = std::min(content.size() - produced, largestPiece);
    // zlib does not write through next_in; the cast only meets its C interface.
    stream.next_in = const_cast<Bytef*>(input.data() + consumed);
    stream.avail_in = static_cast<uInt>(inPiece);
    stream.next_out = reinterpret_cast<Bytef*>(content.data()) + produced;
    stream.avail_out = static_cast<uInt>(outPiece);
    const int result = inflate(&stream, Z_NO_FLUSH);
    consumed += inPiece - stream.avail_in;
    produced += outPiece - stream.avail_out;
    if (produced > largest) {
      throw fail("the content is larger than the limit of " + std::to_string(largest) + " bytes");
    }
    if (result == Z_STREAM_END) {
      if (consumed == input.size()) {
        break;
      }
      inflateReset(&stream);  // another member follows; its header is checked like the first
      continue;
    }
    if (result == Z_DATA_ERROR) {
      throw fail(stream.msg != nullptr ? stream.msg : "damaged data");
    }
    if (result == Z_MEM_ERROR) {
      throw fail("out of memory");
    }
    if (result == Z_BUF_ERROR || result == Z_OK) {
      if (consumed == input.size() && stream.avail_out != 0) {
        throw fail("the stream ends before its trailer");
      }
      continue;
    }
    throw fail("zlib error " + std::to_string(result));
  }
  content.resize(produced);
  return content;
}

}  // namespace

Bytes GzipDecompress(ByteView stream) {
  return Decompress<Bytes>(stream);
}

std::string GzipDecompressToText(ByteView stream) {
  return Decompress<std::string>(stream);
}

}  // namespace Kestrel::Crypto
