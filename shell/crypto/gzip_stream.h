#pragma once

#include <string>

#include "shell/crypto/byte_view.h"

// Whole gzip streams (RFC 1952: header, deflate data, CRC-32 and length
// trailer) in memory over zlib. Stateless; every call builds its own zlib
// stream, so any thread may call at any time.
namespace Kestrel::Crypto {

inline constexpr int GZIP_BEST_COMPRESSION = 9;
inline constexpr int GZIP_DEFAULT_COMPRESSION = -1;  // zlib's default level

// A complete gzip stream of `data`; empty input gives a stream with empty content.
Bytes GzipCompress(ByteView data, int level);

// The content of a gzip stream. Streams of several members (as `cat a.gz b.gz`
// makes) give their contents joined. Raises DataDecodeError when the input does
// not start with a gzip header, its deflate data or trailer is damaged, it ends
// before the trailer, or anything but another gzip member follows a member.
Bytes GzipDecompress(ByteView stream);
std::string GzipDecompressToText(ByteView stream);  // the same, as UTF-8 text

}  // namespace Kestrel::Crypto
