#include "shell/crypto/md5.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "shell/core/file_descriptor.h"
#include "shell/crypto/hex.h"
#include "shell/crypto/openssl_algorithms.h"

namespace Kestrel::Crypto {
namespace {

void Check(int result, const char* what) {
  if (result != 1) {
    throw std::runtime_error(std::string("MD5: ") + what + " failed");
  }
}

}  // namespace

void Md5Digest::ContextDeleter::operator()(evp_md_ctx_st* context) const noexcept {
  EVP_MD_CTX_free(context);
}

Md5Digest::Md5Digest() : _context(EVP_MD_CTX_new()) {
  const EVP_MD* md5 = OpenSslAlgorithms::Get().md5;
  if (md5 == nullptr) {
    throw std::runtime_error("MD5 is unavailable: " + OpenSslAlgorithms::Get().unavailableReason);
  }
  if (!_context) {
    throw std::runtime_error("MD5: cannot allocate a digest context");
  }
  Check(EVP_DigestInit_ex2(_context.get(), md5, nullptr), "initialisation");
}

Md5Digest::~Md5Digest() = default;

void Md5Digest::Update(ByteView data) {
  Check(EVP_DigestUpdate(_context.get(), data.data(), data.size()), "update");
}

std::string Md5Digest::FinishHex() {
  std::uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  Check(EVP_DigestFinal_ex(_context.get(), digest, &size), "finish");
  Check(EVP_DigestInit_ex2(_context.get(), nullptr, nullptr), "restart");
  return HexEncodeLower(ByteView(digest, size));
}

std::string Md5Hex(ByteView data) {
  Md5Digest digest;
  digest.Update(data);
  return digest.FinishHex();
}

FileDigest Md5OfFile(const std::filesystem::path& file) {
  const FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (descriptor.Get() < 0) {
    throw std::runtime_error("cannot open " + file.string() + ": " +
                             std::error_code(errno, std::generic_category()).message());
  }
  Md5Digest digest;
  FileDigest result;
  std::vector<std::uint8_t> buffer(64 * 1024);  // below malloc's mmap threshold: cheap per file
  for (;;) {
    const ssize_t got = ::read(descriptor.Get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw std::runtime_error("cannot read " + file.string() + ": " +
                               std::error_code(errno, std::generic_category()).message());
    }
    if (got == 0) {
      break;
    }
    digest.Update(ByteView(buffer.data(), static_cast<std::size_t>(got)));
    result.size += static_cast<std::uintmax_t>(got);
  }
  result.md5Hex = digest.FinishHex();
  return result;
}

}  // namespace Kestrel::Crypto
