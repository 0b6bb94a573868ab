#include "shell/crypto/zip_helper.h"

#include "shell/crypto/base64.h"
#include "shell/crypto/gzip_stream.h"

namespace Crypto = Kestrel::Crypto;

std::string ZipHelper::GZipCompressString(std::string_view rawString) {
  if (rawString.empty()) {
    return {};
  }
  return Crypto::Base64Encode(Compress(Crypto::AsBytes(rawString)));
}

std::string ZipHelper::GZipDecompressString(std::string_view zippedString) {
  if (zippedString.empty()) {
    return {};
  }
  return Crypto::GzipDecompressToText(Crypto::Base64Decode(zippedString));
}

ZipHelper::Bytes ZipHelper::Compress(ByteView rawData) {
  return Crypto::GzipCompress(rawData, Crypto::GZIP_DEFAULT_COMPRESSION);
}

ZipHelper::Bytes ZipHelper::Decompress(ByteView zippedData) {
  return Crypto::GzipDecompress(zippedData);
}

std::string ZipHelper::GetStringByDataset(std::string_view ds) {
  return GZipCompressString(ds);
}
