#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// The index file of a resource tree: one line per file below the tree's root,
// "relative/path|md5|size", "/" separators, sorted by path in byte order, LF
// line ends; the root's own index file, its signature and the other names the
// update keeps for itself (`update::ReservedNameRefusal`) are not listed.
namespace Kestrel::Pack {

struct IndexEntry {
  std::string path;  // relative to the root, "/" separators
  std::string md5Hex;
  std::uintmax_t size = 0;
};

// Called with (files hashed so far, total) as hashing goes on. It runs on the
// hashing threads, one call at a time, and must not throw.
using IndexProgress = std::function<void(std::size_t done, std::size_t total)>;

// Lists and hashes every regular file below `root` on `threads` threads (0: one
// per core), sorted by path. Raises ToolError naming the file that cannot be
// read or whose name cannot be written in the index (a "|" or a line end in it).
std::vector<IndexEntry> HashTree(const std::filesystem::path& root, unsigned threads, const IndexProgress& progress);

std::string FormatIndex(const std::vector<IndexEntry>& entries);

// "path: why" for each listed name that a CDN may serve under another name
// or that the update refuses (see `update::CdnRiskOf`); the index still
// lists them, as they are.
std::vector<std::string> NamesACdnMayMishandle(const std::vector<IndexEntry>& entries);

// HashTree, then writes root/files.txt in one step. Returns the entries written.
std::vector<IndexEntry> WriteIndex(const std::filesystem::path& root, unsigned threads, const IndexProgress& progress);

}  // namespace Kestrel::Pack
