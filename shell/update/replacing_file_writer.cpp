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

namespace {

// Whether `path` is `root` itself (when `orEqual`) or lies below it; both
// already resolved.
bool IsBelow(const std::filesystem::path& root, const std::filesystem::path& path, bool orEqual) {
  auto pathParts = path.begin();
  for (auto rootPart = root.begin(); rootPart != root.end(); ++rootPart) {
    if (rootPart->empty()) continue;  // the empty last part of a root ending with "/"
    if (pathParts == path.end() || *pathParts != *rootPart) return false;
    ++pathParts;
  }
  while (pathParts != path.end() && pathParts->empty()) ++pathParts;
  return pathParts != path.end() || orEqual;
}

}  // namespace

bool StaysInside(const std::filesystem::path& root, const std::filesystem::path& file) {
  std::error_code error;
  // A resource is a plain file; a link in its place may point anywhere, even
  // at nothing yet.
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(file, error))) return false;
  const auto realRoot = std::filesystem::weakly_canonical(root, error);
  if (error) return false;
  const auto realFile = std::filesystem::weakly_canonical(file, error);
  if (error) return false;
  return IsBelow(realRoot, realFile, false);
}

InsideCheck::InsideCheck(std::filesystem::path root) : root_(std::move(root)) {
  std::error_code error;
  auto realRoot = std::filesystem::weakly_canonical(root_, error);
  if (!error) realRoot_ = std::move(realRoot);
}

bool InsideCheck::operator()(const std::filesystem::path& file) {
  if (!realRoot_ || !file.has_filename() || file.filename() == "." || file.filename() == "..") return false;
  std::error_code error;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(file, error))) return false;
  const std::string folder = file.parent_path().string();
  const auto known = folders_.find(folder);
  if (known != folders_.end()) return known->second;
  const auto realFolder = std::filesystem::weakly_canonical(file.parent_path(), error);
  const bool inside = !error && IsBelow(*realRoot_, realFolder, true);
  folders_.emplace(folder, inside);
  return inside;
}

}  // namespace Kestrel::update
