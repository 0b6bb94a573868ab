#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "shell/crypto/byte_view.h"

// Whole gzip streams (RFC 1952: header, deflate data, CRC-32 and length
// trailer) in memory over zlib. Stateless; every call builds its own zlib
// stream, so any thread may call at any time.
namespace Kestrel::Crypto {

inline constexpr int GZIP_BEST_COMPRESSION = 9;
inline constexpr int GZIP_DEFAULT_COMPRESSION = -1;  // zlib's default level

// The process-wide limit of the gzip routines. A few kilobytes of deflate data
// can expand to gigabytes, so decompression refuses a stream whose content
// passes MaxContentSize the way it refuses damaged data, and compression
// refuses content larger than that, which could not be read back. Any thread
// may read or change it; a change applies to calls that start afterwards.
struct GzipSettings {
  GzipSettings() = delete;
  static constexpr std::size_t DEFAULT_MAX_CONTENT_SIZE = std::size_t{512} << 20;  // 512 MiB
  static inline std::atomic<std::size_t> MaxContentSize = DEFAULT_MAX_CONTENT_SIZE;
};

// A complete gzip stream of `data`; empty input gives a stream with empty
// content. Raises DataDecodeError when `data` is larger than
// GzipSettings::MaxContentSize.
Bytes GzipCompress(ByteView data, int level);

// The content of a gzip stream. Streams of several members (as `cat a.gz b.gz`
// makes) give their contents joined. Raises DataDecodeError when the input does
// not start with a gzip header, its deflate data or trailer is damaged, it ends
// before the trailer, anything but another gzip member follows a member, or the
// content (all members together) would pass GzipSettings::MaxContentSize.
Bytes GzipDecompress(ByteView stream);
std::string GzipDecompressToText(ByteView stream);  // the same, as UTF-8 text

}  // namespace Kestrel::Crypto
