#include "apps/kestrel-pack/file_index.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "apps/kestrel-pack/pack_io.h"
#include "shell/core/app_const.h"
#include "shell/crypto/md5.h"
#include "shell/update/resource_names.h"

namespace Kestrel::Pack {
namespace {

std::vector<std::string> ListFiles(const std::filesystem::path& root) {
  std::error_code error;
  if (!std::filesystem::is_directory(root, error)) {
    throw ToolError("cannot index " + root.string() + ": not a directory");
  }
  const std::string indexName = AppConst::FILE_LIST_NAME;
  const std::string leftover = indexName + std::string(TEMPORARY_SUFFIX);
  std::vector<std::string> paths;
  std::filesystem::recursive_directory_iterator walk(root, error);
  for (; !error && walk != std::filesystem::recursive_directory_iterator(); walk.increment(error)) {
    if (!walk->is_regular_file()) {
      continue;
    }
    std::string relative = walk->path().lexically_relative(root).generic_string();
    // The index, its signature and whatever else the update keeps for
    // itself are never resources of the tree.
    if (relative == indexName || relative == leftover || update::ReservedNameRefusal(relative)) {
      continue;
    }
    if (relative.find_first_of("|\r\n") != std::string::npos) {
      throw ToolError("cannot index " + walk->path().string() +
                      ": its name holds '|' or a line end, which the index file cannot carry");
    }
    paths.push_back(std::move(relative));
  }
  if (error) {
    throw ToolError("cannot list " + root.string() + ": " + error.message());
  }
  std::sort(paths.begin(), paths.end());  // std::string compares bytes as unsigned: byte order
  return paths;
}

}  // namespace

std::vector<IndexEntry> HashTree(const std::filesystem::path& root, unsigned threads, const IndexProgress& progress) {
  const std::vector<std::string> paths = ListFiles(root);
  std::vector<IndexEntry> entries(paths.size());
  if (threads == 0) {
    threads = std::max(1u, std::thread::hardware_concurrency());
  }
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(paths.size(), 1)));

  std::atomic<std::size_t> next = 0;
  std::atomic<bool> failed = false;
  std::mutex reportMutex;  // guards firstError and the progress calls
  std::size_t done = 0;
  std::optional<std::string> firstError;
  auto work = [&] {
    while (!failed.load(std::memory_order_relaxed)) {
      const std::size_t at = next.fetch_add(1, std::memory_order_relaxed);
      if (at >= paths.size()) {
        return;
      }
      try {
        const Crypto::FileDigest digest = Crypto::Md5OfFile(root / paths[at]);
        entries[at] = IndexEntry{paths[at], digest.md5Hex, digest.size};
      } catch (const std::exception& error) {
        const std::lock_guard lock(reportMutex);
        if (!firstError) {
          firstError = error.what();
        }
        failed = true;
        return;
      }
      if (progress) {
        const std::lock_guard lock(reportMutex);
        progress(++done, paths.size());
      }
    }
  };
  std::vector<std::jthread> workers;
  for (unsigned i = 1; i < threads; ++i) {
    workers.emplace_back(work);
  }
  work();
  workers.clear();  // joins
  if (firstError) {
    throw ToolError(*firstError);
  }
  return entries;
}

std::string FormatIndex(const std::vector<IndexEntry>& entries) {
  std::string text;
  text.reserve(entries.size() * 64);
  for (const IndexEntry& entry : entries) {
    text += entry.path;
    text += '|';
    text += entry.md5Hex;
    text += '|';
    text += std::to_string(entry.size);
    text += '\n';
  }
  return text;
}

std::vector<std::string> NamesACdnMayMishandle(const std::vector<IndexEntry>& entries) {
  std::vector<std::string> warnings;
  for (const IndexEntry& entry : entries) {
    if (const auto risk = update::CdnRiskOf(entry.path)) warnings.push_back(entry.path + ": " + *risk);
  }
  return warnings;
}

std::vector<IndexEntry> WriteIndex(const std::filesystem::path& root, unsigned threads, const IndexProgress& progress) {
  std::vector<IndexEntry> entries = HashTree(root, threads, progress);
  WriteFileAtomically(root / AppConst::FILE_LIST_NAME, FormatIndex(entries));
  return entries;
}

}  // namespace Kestrel::Pack
