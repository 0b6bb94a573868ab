#include "apps/kestrel-pack/pack_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "shell/core/file_descriptor.h"
#include "shell/core/regular_file.h"

namespace Kestrel::Pack {
namespace {

std::string SystemReason(int error) {
  return std::error_code(error, std::generic_category()).message();
}

constexpr std::size_t pieceSize = 64 * 1024;

// Reads until the end, or until more than `largest` bytes have arrived, in
// which case the content returned is longer than `largest`.
std::string ReadAll(int descriptor, const std::string& what, std::size_t largest = SIZE_MAX) {
  std::string content;
  char buffer[pieceSize];
  while (content.size() <= largest) {
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw ToolError("cannot read " + what + ": " + SystemReason(errno));
    }
    if (got == 0) {
      return content;
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

void WriteAll(int descriptor, std::string_view bytes, const std::string& what) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(descriptor, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw ToolError("cannot write " + what + ": " + SystemReason(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

}  // namespace

std::string ReadStandardInput(std::optional<std::size_t> largest, const std::string& refusal) {
  if (!largest) {
    return ReadAll(STDIN_FILENO, "standard input");
  }
  struct stat status {};
  if (::fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode) &&
      static_cast<std::uintmax_t>(status.st_size) > *largest) {
    throw ToolError("standard input of " + std::to_string(status.st_size) + " bytes " + refusal);
  }
  std::string content = ReadAll(STDIN_FILENO, "standard input", *largest);
  if (content.size() > *largest) {
    throw ToolError("standard input " + refusal);
  }
  return content;
}

void WriteStandardOutput(std::string_view bytes) {
  WriteAll(STDOUT_FILENO, bytes, "standard output");
}

std::string ReadWholeFile(const std::filesystem::path& file, std::size_t largest) {
  std::string content;
  if (const auto failure = ReadRegularFile(file, largest, content)) {
    throw ToolError("cannot read " + file.string() + ": " + *failure);
  }
  return content;
}

std::string ReadKeyFile(const std::filesystem::path& file) {
  std::string key = ReadWholeFile(file, MAX_KEY_FILE_SIZE);
  if (key.ends_with("\r\n")) {
    key.resize(key.size() - 2);
  } else if (key.ends_with('\n')) {
    key.pop_back();
  }
  return key;
}

namespace {

// The temporary sibling of an output file: written first, renamed over the
// file by Commit(), removed when it goes without a commit.
class TemporarySibling {
 public:
  TemporarySibling(const std::filesystem::path& file, mode_t mode)
      : _file(file),
        _path(std::filesystem::path(file) += TEMPORARY_SUFFIX),
        _descriptor(::open(_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode)) {
    if (!_descriptor.IsOpen()) {
      throw ToolError("cannot create " + _path.string() + ": " + SystemReason(errno));
    }
    // open() applies the mode only to a file it creates; a leftover keeps its own.
    ::fchmod(_descriptor.Get(), mode);
  }
  ~TemporarySibling() {
    if (!_committed) {
      std::error_code ignored;
      std::filesystem::remove(_path, ignored);
    }
  }
  TemporarySibling(const TemporarySibling&) = delete;
  TemporarySibling& operator=(const TemporarySibling&) = delete;

  void Write(std::string_view bytes) { WriteAll(_descriptor.Get(), bytes, _path.string()); }

  void Commit() {
    if (const int error = _descriptor.Close(); error != 0) {
      throw ToolError("cannot write " + _path.string() + ": " + SystemReason(error));
    }
    std::error_code renameError;
    std::filesystem::rename(_path, _file, renameError);
    if (renameError) {
      throw ToolError("cannot replace " + _file.string() + ": " + renameError.message());
    }
    _committed = true;
  }

 private:
  std::filesystem::path _file;
  std::filesystem::path _path;
  FileDescriptor _descriptor;
  bool _committed = false;
};

}  // namespace

void WriteFileAtomically(const std::filesystem::path& file, std::string_view content, mode_t mode) {
  TemporarySibling temporary(file, mode);
  temporary.Write(content);
  temporary.Commit();
}

void CopyFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to) {
  const FileDescriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (!source.IsOpen() || ::fstat(source.Get(), &status) != 0) {
    throw ToolError("cannot open " + from.string() + ": " + SystemReason(errno));
  }
  TemporarySibling temporary(to, status.st_mode & 0777);
  char buffer[pieceSize];
  for (;;) {
    const ssize_t got = ::read(source.Get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw ToolError("cannot read " + from.string() + ": " + SystemReason(errno));
    }
    if (got == 0) {
      break;
    }
    temporary.Write(std::string_view(buffer, static_cast<std::size_t>(got)));
  }
  temporary.Commit();
}

}  // namespace Kestrel::Pack
