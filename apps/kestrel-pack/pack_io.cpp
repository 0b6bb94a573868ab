#include "apps/kestrel-pack/pack_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "shell/core/file_descriptor.h"

namespace Kestrel::Pack {
namespace {

std::string SystemReason(int error) {
  return std::error_code(error, std::generic_category()).message();
}

std::string ReadAll(int descriptor, const std::string& what) {
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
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

std::string ReadStandardInput() {
  return ReadAll(STDIN_FILENO, "standard input");
}

void WriteStandardOutput(std::string_view bytes) {
  WriteAll(STDOUT_FILENO, bytes, "standard output");
}

std::string ReadWholeFile(const std::filesystem::path& file) {
  const FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (descriptor.Get() < 0) {
    throw ToolError("cannot open " + file.string() + ": " + SystemReason(errno));
  }
  return ReadAll(descriptor.Get(), file.string());
}

std::string ReadKeyFile(const std::filesystem::path& file) {
  std::string key = ReadWholeFile(file);
  if (key.ends_with("\r\n")) {
    key.resize(key.size() - 2);
  } else if (key.ends_with('\n')) {
    key.pop_back();
  }
  return key;
}

void WriteFileAtomically(const std::filesystem::path& file, std::string_view content) {
  std::filesystem::path temporary = file;
  temporary += TEMPORARY_SUFFIX;
  FileDescriptor descriptor(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (descriptor.Get() < 0) {
    throw ToolError("cannot create " + temporary.string() + ": " + SystemReason(errno));
  }
  try {
    WriteAll(descriptor.Get(), content, temporary.string());
    if (const int error = descriptor.Close(); error != 0) {
      throw ToolError("cannot write " + temporary.string() + ": " + SystemReason(error));
    }
    std::error_code renameError;
    std::filesystem::rename(temporary, file, renameError);
    if (renameError) {
      throw ToolError("cannot replace " + file.string() + ": " + renameError.message());
    }
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw;
  }
}

}  // namespace Kestrel::Pack
