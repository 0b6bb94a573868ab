#include "shell/update/replacing_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "shell/core/file_descriptor.h"

namespace Kestrel::update {
namespace {

// Large files go out in pieces, so one call never holds the disk for long.
constexpr std::size_t kChunkBytes = 256 * 1024;

std::string SystemReason(int code) {
  return std::error_code(code, std::generic_category()).message();
}

}  // namespace

std::filesystem::path PartialNameOf(const std::filesystem::path& file) {
  std::filesystem::path partial = file;
  partial += ".part";
  return partial;
}

std::optional<std::string> WriteReplacing(const std::filesystem::path& file, std::string_view bytes) {
  std::error_code error;
  const auto folder = file.parent_path();
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, error);
    if (error) return "cannot create folder " + folder.string() + ": " + error.message();
  }
  const std::filesystem::path partial = PartialNameOf(file);
  {
    FileDescriptor descriptor(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (descriptor.Get() < 0) return "cannot write " + partial.string() + ": " + SystemReason(errno);
    std::size_t written = 0;
    while (written < bytes.size()) {
      const std::size_t chunk = std::min(bytes.size() - written, kChunkBytes);
      const ssize_t put = ::write(descriptor.Get(), bytes.data() + written, chunk);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        const int code = put < 0 ? errno : ENOSPC;
        std::filesystem::remove(partial, error);
        return "cannot write " + partial.string() + ": " + SystemReason(code);
      }
      written += static_cast<std::size_t>(put);
    }
    if (const int code = descriptor.Close(); code != 0) {
      std::filesystem::remove(partial, error);
      return "cannot write " + partial.string() + ": " + SystemReason(code);
    }
  }
  if (std::rename(partial.c_str(), file.c_str()) != 0) {
    const int code = errno;
    std::filesystem::remove(partial, error);
    return "cannot rename " + partial.string() + " to " + file.string() + ": " + SystemReason(code);
  }
  return std::nullopt;
}

bool StaysInside(const std::filesystem::path& root, const std::filesystem::path& file) {
  std::error_code error;
  const auto realRoot = std::filesystem::weakly_canonical(root, error);
  if (error) return false;
  const auto realFile = std::filesystem::weakly_canonical(file, error);
  if (error) return false;
  auto fileParts = realFile.begin();
  for (auto rootPart = realRoot.begin(); rootPart != realRoot.end(); ++rootPart, ++fileParts) {
    if (rootPart->empty()) continue;  // the empty last part of a root ending with "/"
    if (fileParts == realFile.end() || *fileParts != *rootPart) return false;
  }
  return fileParts != realFile.end();
}

}  // namespace Kestrel::update
