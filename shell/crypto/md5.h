#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "shell/crypto/byte_view.h"

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX

// MD5 digests as the index file "files.txt" records them: 32 lower-case hex
// digits. One Md5Digest is used by one thread; separate objects and the free
// functions may run on any threads at once.
namespace Kestrel::Crypto {

class Md5Digest {
 public:
  Md5Digest();
  ~Md5Digest();
  Md5Digest(const Md5Digest&) = delete;
  Md5Digest& operator=(const Md5Digest&) = delete;

  void Update(ByteView data);
  // The digest of everything given so far, as hex; the object then starts over.
  std::string FinishHex();

 private:
  struct ContextDeleter {
    void operator()(evp_md_ctx_st* context) const noexcept;
  };
  std::unique_ptr<evp_md_ctx_st, ContextDeleter> _context;
};

std::string Md5Hex(ByteView data);

struct FileDigest {
  std::string md5Hex;
  std::uintmax_t size = 0;
};

// Reads the file once; raises std::runtime_error naming the file and the
// system's reason when it cannot be opened or read.
FileDigest Md5OfFile(const std::filesystem::path& file);

}  // namespace Kestrel::Crypto
