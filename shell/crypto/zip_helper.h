#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Gzip in a text form: the Base64 (standard alphabet, "=" padding, no line
// breaks) of a gzip stream, for values that must travel as text. Compresses at
// zlib's default level; any valid gzip stream is accepted, so streams from
// DataDecode's gzip routines read here and the other way round.
//
// Data that is not a valid gzip stream, or bad Base64, raises DataDecodeError;
// nothing is logged. Stateless; any thread at any time.
class ZipHelper {
 public:
  using Bytes = std::vector<std::uint8_t>;
  using ByteView = std::span<const std::uint8_t>;

  ZipHelper() = delete;

  // Empty text gives empty text, not the Base64 of an empty gzip stream.
  static std::string GZipCompressString(std::string_view rawString);
  // Empty text gives empty text.
  static std::string GZipDecompressString(std::string_view zippedString);

  static Bytes Compress(ByteView rawData);
  static Bytes Decompress(ByteView zippedData);

  // The same as GZipCompressString(ds).
  static std::string GetStringByDataset(std::string_view ds);
};
