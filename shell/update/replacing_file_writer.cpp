#include "shell/update/replacing_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "shell/core/file_descriptor.h"
#include "shell/update/resource_names.h"

namespace Kestrel::update {
namespace {

// Large files go out in pieces, so one call never holds the disk for long.
constexpr std::size_t kChunkBytes = 256 * 1024;

std::string SystemReason(int code) {
  return std::error_code(code, std::generic_category()).message();
}

}  // namespace

std::optional<std::string> FlushToDisk(const std::filesystem::path& path) {
  FileDescriptor descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (descriptor.Get() < 0) return "cannot open " + path.string() + " to flush it: " + SystemReason(errno);
  if (::fsync(descriptor.Get()) != 0) return "cannot flush " + path.string() + ": " + SystemReason(errno);
  return std::nullopt;
}

std::optional<std::string> FlushFileSystemOf(const std::filesystem::path& path) {
  FileDescriptor descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (descriptor.Get() < 0) return "cannot open " + path.string() + " to flush its disk: " + SystemReason(errno);
  if (::syncfs(descriptor.Get()) != 0) return "cannot flush the disk of " + path.string() + ": " + SystemReason(errno);
  return std::nullopt;
}

std::optional<Obstacle> ObstacleFor(const std::filesystem::path& dataRoot, std::string_view name) {
  const std::filesystem::path file = dataRoot / std::string(name);
  std::error_code error;
  const auto status = std::filesystem::symlink_status(file, error);
  if (std::filesystem::is_directory(status)) {
    return Obstacle{file, "the folder " + std::string(name) + " stands where the file goes"};
  }
  // Only a file on the way makes the look-up fail with "not a directory";
  // then find which.
  if (error != std::errc::not_a_directory) return std::nullopt;
  std::filesystem::path at = dataRoot;
  for (const auto& part : std::filesystem::path(std::string(name))) {
    at /= part;
    if (at == file) break;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(at, error))) {
      return Obstacle{at, "the file " + at.lexically_relative(dataRoot).generic_string() +
                              " stands where a folder of the name goes"};
    }
  }
  return std::nullopt;
}

std::vector<std::string> RemoveUnlisted(const std::filesystem::path& dataRoot,
                                        const std::unordered_set<std::string>& listed) {
  std::vector<std::string> problems;
  std::vector<std::filesystem::path> files;
  std::vector<std::filesystem::path> folders;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(dataRoot, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const std::string name = it->path().lexically_relative(dataRoot).generic_string();
    if (ReservedNameRefusal(name)) {
      if (it->is_directory(error) && !it->is_symlink(error)) it.disable_recursion_pending();
      continue;
    }
    std::error_code statError;
    if (it->is_directory(statError) && !it->is_symlink(statError)) {
      folders.push_back(it->path());
    } else if (!listed.contains(name)) {
      files.push_back(it->path());
    }
  }
  if (error) problems.push_back("cannot list " + dataRoot.string() + ": " + error.message());
  for (const auto& file : files) {
    std::error_code removeError;
    if (!std::filesystem::remove(file, removeError) && removeError) {
      problems.push_back("cannot remove " + file.string() + ": " + removeError.message());
    }
  }
  // Deepest first, so a folder emptied by its children goes too.
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
    std::error_code removeError;
    if (std::filesystem::is_empty(*folder, removeError)) std::filesystem::remove(*folder, removeError);
  }
  return problems;
}

std::optional<PlaceFailure> PutInPlace(const std::filesystem::path& staged, const std::filesystem::path& file,
                                       Durability durability) {
  std::error_code error;
  const auto folder = file.parent_path();
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, error);
    if (error) {
      const bool blocked = error == std::errc::not_a_directory || error == std::errc::file_exists;
      return PlaceFailure{"cannot create folder " + folder.string() + ": " + error.message(), blocked};
    }
  }
  if (std::rename(staged.c_str(), file.c_str()) != 0) {
    const int code = errno;
    const bool blocked = code == EISDIR || code == ENOTDIR || code == ENOTEMPTY || code == EEXIST;
    return PlaceFailure{"cannot rename " + staged.string() + " to " + file.string() + ": " + SystemReason(code),
                        blocked};
  }
  if (durability == Durability::Now && !folder.empty()) {
    if (auto failed = FlushToDisk(folder)) return PlaceFailure{std::move(*failed), false};
  }
  return std::nullopt;
}

std::optional<std::string> WriteReplacing(const StagingFolder& staging, const std::filesystem::path& file,
                                          std::string_view bytes, Durability durability) {
  std::error_code error;
  if (auto failed = staging.Make()) return failed;
  const std::filesystem::path partial = staging.TemporaryFor(file);
  const auto fail = [&](const std::string& what) -> std::optional<std::string> {
    std::filesystem::remove(partial, error);
    return what;
  };
  {
    FileDescriptor descriptor(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (descriptor.Get() < 0) return "cannot write " + partial.string() + ": " + SystemReason(errno);
    std::size_t written = 0;
    while (written < bytes.size()) {
      const std::size_t chunk = std::min(bytes.size() - written, kChunkBytes);
      const ssize_t put = ::write(descriptor.Get(), bytes.data() + written, chunk);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return fail("cannot write " + partial.string() + ": " + SystemReason(put < 0 ? errno : ENOSPC));
      written += static_cast<std::size_t>(put);
    }
    if (durability == Durability::Now && ::fsync(descriptor.Get()) != 0) {
      return fail("cannot flush " + partial.string() + ": " + SystemReason(errno));
    }
    if (const int code = descriptor.Close(); code != 0) {
      return fail("cannot write " + partial.string() + ": " + SystemReason(code));
    }
  }
  if (auto failed = PutInPlace(partial, file, durability)) return fail(failed->what);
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
  // Plain text work on the path and one lstat per file: a whole index goes
  // through here at every start.
  const std::string& text = file.native();
  const auto slash = text.rfind('/');
  const std::string_view name =
      slash == std::string::npos ? std::string_view(text) : std::string_view(text).substr(slash + 1);
  if (!realRoot_ || name.empty() || name == "." || name == "..") return false;
  struct stat info {};
  if (::lstat(text.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return false;
  return FoldersStayInside(file);
}

bool InsideCheck::FoldersStayInside(const std::filesystem::path& file) {
  const std::string& text = file.native();
  const auto slash = text.rfind('/');
  const std::string_view name =
      slash == std::string::npos ? std::string_view(text) : std::string_view(text).substr(slash + 1);
  if (!realRoot_ || name.empty() || name == "." || name == "..") return false;
  const std::string_view folder =
      slash == std::string::npos ? std::string_view() : std::string_view(text).substr(0, slash);
  if (const auto known = folders_.find(folder); known != folders_.end()) return known->second;
  std::error_code error;
  const auto realFolder = std::filesystem::weakly_canonical(file.parent_path(), error);
  const bool inside = !error && IsBelow(*realRoot_, realFolder, true);
  folders_.emplace(std::string(folder), inside);
  return inside;
}

}  // namespace Kestrel::update
