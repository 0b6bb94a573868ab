#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The `scripts` step of the content pipeline: a source tree becomes the tree
// the shell's script loader reads.
namespace Kestrel::Pack {

struct ScriptTreeResult {
  std::size_t encrypted = 0;               // "*.lua" files, written as encrypted script files
  std::vector<std::string> copiedInClear;  // every other file, copied unchanged ("/" separators)
  std::vector<std::string> skipped;        // version-control folders left out
};

// Called with (files written so far, total) after each file.
using ScriptTreeProgress = std::function<void(std::size_t done, std::size_t total)>;

// Writes every regular file below `source` to the same relative path below
// `output`: each name ending in ".lua" as Base64 text of its AES-CBC
// ciphertext under `key` and the script file IV, anything else unchanged.
//
// The tree is checked whole before anything is written. It is refused, with
// a ToolError naming the path at fault, when `output` lies inside `source` or
// holds it, when a file's name holds ".lua" in any other form (it would ship
// a script source in clear), or when a symbolic link leads outside `source`,
// leads nowhere or loops back into a folder it lies in. Links that stay inside
// are followed, to files and to folders alike. Version-control folders (".git",
// ".svn", ".hg") and links into them are left out. Each file is written
// atomically.
ScriptTreeResult PackScriptTree(const std::filesystem::path& source, const std::filesystem::path& output,
                                std::string_view key, const ScriptTreeProgress& progress);

}  // namespace Kestrel::Pack
