#include "shell/update/background_digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "shell/core/file_descriptor.h"
#include "shell/crypto/md5.h"

namespace Kestrel::update {
namespace {

constexpr std::size_t kChunkBytes = 1 << 20;

std::string SystemReason(int code) {
  return std::error_code(code, std::generic_category()).message();
}

}  // namespace

BackgroundDigest::BackgroundDigest(std::filesystem::path file)
    : file_(std::move(file)), thread_([this](std::stop_token stop) { Run(std::move(stop)); }) {}

BackgroundDigest::~BackgroundDigest() = default;  // the thread member stops and joins

void BackgroundDigest::Run(std::stop_token stop) {
  const auto finish = [this] { ready_.store(true, std::memory_order_release); };
  FileDescriptor descriptor(::open(file_.c_str(), O_RDONLY | O_CLOEXEC));
  if (descriptor.Get() < 0) {
    error_ = "cannot read " + file_.string() + ": " + SystemReason(errno);
    return finish();
  }
  const auto opened = StatOf(descriptor.Get());
  Crypto::Md5Digest digest;
  std::vector<std::uint8_t> buffer(kChunkBytes);
  while (!stop.stop_requested()) {
    const ssize_t got = ::read(descriptor.Get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error_ = "cannot read " + file_.string() + ": " + SystemReason(errno);
      return finish();
    }
    if (got == 0) break;
    digest.Update(Crypto::ByteView(buffer.data(), static_cast<std::size_t>(got)));
    size_ += got;
  }
  if (stop.stop_requested()) return finish();
  if (::fsync(descriptor.Get()) != 0) {
    error_ = "cannot flush " + file_.string() + ": " + SystemReason(errno);
    return finish();
  }
  md5_ = digest.FinishHex();
  if (const auto closed = StatOf(descriptor.Get()); opened && closed == opened) stat_ = opened;
  finish();
}

}  // namespace Kestrel::update
