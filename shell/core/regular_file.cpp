#include "shell/core/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "shell/core/file_descriptor.h"

namespace Kestrel {
namespace {

// What a file that is not a regular one is, for the refusal.
const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "of an unknown kind";
}

std::string TooLarge(std::size_t largest) {
  return "larger than the limit of " + std::to_string(largest) + " bytes";
}

}  // namespace

std::optional<std::string> ReadRegularFile(const std::filesystem::path& file, std::size_t largest,
                                           std::string& content) {
  // Without O_NONBLOCK opening a FIFO waits for a writer; the flag changes
  // nothing for the regular files that are read.
  const FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!descriptor.IsOpen()) return std::strerror(errno);
  struct stat status {};
  if (::fstat(descriptor.Get(), &status) != 0) return std::strerror(errno);
  if (S_ISDIR(status.st_mode)) return std::strerror(EISDIR);
  if (!S_ISREG(status.st_mode)) return std::string("not a regular file (") + KindOf(status.st_mode) + ")";
  if (static_cast<std::uintmax_t>(status.st_size) > largest) return TooLarge(largest);

  content.clear();
  content.reserve(static_cast<std::size_t>(status.st_size));
  char chunk[16384];
  while (true) {
    const ssize_t got = ::read(descriptor.Get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::strerror(errno);
    if (got == 0) return std::nullopt;
    if (content.size() + static_cast<std::size_t>(got) > largest) return TooLarge(largest);
    content.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace Kestrel
