#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

// The `scripts` step of the content pipeline: a source tree becomes the tree
// the shell's script loader reads.
namespace Kestrel::Pack {

struct ScriptTreeCounts {
  std::size_t encrypted = 0;  // "*.lua" files, written as encrypted script files
  std::size_t copied = 0;     // every other file, copied unchanged
};

// Called with (files written so far, total) after each file.
using ScriptTreeProgress = std::function<void(std::size_t done, std::size_t total)>;

// Writes every regular file below `source` to the same relative path below
// `output`: each "*.lua" as Base64 text of its AES-CBC ciphertext under `key`
// and the script file IV, anything else unchanged. Raises ToolError naming the
// file or folder at fault, or when `output` lies inside `source`.
ScriptTreeCounts PackScriptTree(const std::filesystem::path& source, const std::filesystem::path& output,
                                std::string_view key, const ScriptTreeProgress& progress);

}  // namespace Kestrel::Pack
