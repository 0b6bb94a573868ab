#include "apps/kestrel-pack/script_tree.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "apps/kestrel-pack/pack_io.h"
#include "shell/crypto/byte_view.h"
#include "shell/crypto/cipher_formats.h"
#include "shell/crypto/data_decode_error.h"

namespace Kestrel::Pack {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view scriptSuffix = ".lua";
constexpr std::array<std::string_view, 3> versionControlFolders = {".git", ".svn", ".hg"};

bool IsVersionControlName(const fs::path& name) {
  return std::find(versionControlFolders.begin(), versionControlFolders.end(), name.string()) !=
         versionControlFolders.end();
}

bool IsInside(const fs::path& inner, const fs::path& outer) {
  return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

fs::path Resolved(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(path, error);
  return error ? fs::absolute(path).lexically_normal() : resolved;
}

void CreateParent(const fs::path& file) {
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (error) {
    throw ToolError("cannot create " + file.parent_path().string() + ": " + error.message());
  }
}

struct SourceFile {
  fs::path relative;  // where it goes below the output, as the tree names it
  fs::path real;      // what is read: the file itself or the end of its links
};

// Walks the source tree in name order, following links by the one rule of
// the tool. `_folders` holds the real folders being walked, from the root to
// the current one: a link to any of them would repeat forever.
class TreeWalk {
 public:
  explicit TreeWalk(const fs::path& source) : _source(source), _root(fs::canonical(source)) {}

  void Walk() { WalkFolder(_root, {}); }

  std::vector<SourceFile> files;
  std::vector<std::string> skipped;

 private:
  void WalkFolder(const fs::path& folder, const fs::path& relative) {
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
      entries.push_back(*it);
    }
    if (error) {
      throw ToolError("cannot list " + (_source / relative).string() + ": " + error.message());
    }
    std::sort(entries.begin(), entries.end());
    _folders.push_back(folder);
    for (const fs::directory_entry& entry : entries) {
      const fs::path name = entry.path().filename();
      const fs::path inTree = relative / name;
      if (IsVersionControlName(name)) {
        skipped.push_back(inTree.generic_string());
        continue;
      }
      fs::path real = entry.path();
      fs::file_status status = entry.symlink_status(error);
      if (!error && fs::is_symlink(status)) {
        real = FollowLink(entry.path(), inTree);
        // A link into a version-control folder is left out with the folder.
        const fs::path withinRoot = real.lexically_relative(_root);
        if (std::any_of(withinRoot.begin(), withinRoot.end(), IsVersionControlName)) {
          skipped.push_back(inTree.generic_string());
          continue;
        }
        status = fs::status(real, error);
      }
      if (error) {
        throw ToolError("cannot read " + (_source / inTree).string() + ": " + error.message());
      }
      if (fs::is_directory(status)) {
        WalkFolder(real, inTree);
      } else if (fs::is_regular_file(status)) {
        files.push_back({inTree, real});
      }
    }
    _folders.pop_back();
  }

  fs::path FollowLink(const fs::path& link, const fs::path& inTree) {
    const std::string named = (_source / inTree).string();
    std::error_code error;
    const fs::path written = fs::read_symlink(link, error);
    const fs::path target = fs::canonical(link, error);
    if (error) {
      throw ToolError("symbolic link " + named + " -> " + written.string() + " leads nowhere: " + error.message());
    }
    if (!IsInside(target, _root)) {
      throw ToolError("symbolic link " + named + " -> " + written.string() + " leads outside SRC_DIR to " +
                      target.string() + "; only links that stay inside SRC_DIR are followed");
    }
    if (std::find(_folders.begin(), _folders.end(), target) != _folders.end()) {
      throw ToolError("symbolic link " + named + " -> " + written.string() +
                      " leads back into a folder it lies in, which would repeat forever");
    }
    return target;
  }

  fs::path _source;
  fs::path _root;
  std::vector<fs::path> _folders;
};

bool IsScript(const fs::path& relative) {
  return relative.filename().string().ends_with(scriptSuffix);
}

// Whether a file that would be copied looks like a script source: ".lua" in
// any letter case follows a dot, as in "Other.LUA", "Main.lua~" or
// "Main.lua.bak", but not ".luacheckrc" or "Game.luac".
bool LooksLikeScriptInClear(std::string_view fileName) {
  if (fileName.ends_with(scriptSuffix)) {
    return false;
  }
  for (std::size_t dot = fileName.find('.'); dot != std::string_view::npos; dot = fileName.find('.', dot + 1)) {
    const std::string_view rest = fileName.substr(dot + 1);
    const bool lua = rest.size() >= 3 && std::tolower(static_cast<unsigned char>(rest[0])) == 'l' &&
                     std::tolower(static_cast<unsigned char>(rest[1])) == 'u' &&
                     std::tolower(static_cast<unsigned char>(rest[2])) == 'a';
    if (lua && (rest.size() == 3 || !std::isalnum(static_cast<unsigned char>(rest[3])))) {
      return true;
    }
  }
  return false;
}

}  // namespace

ScriptTreeResult PackScriptTree(const fs::path& source, const fs::path& output, std::string_view key,
                                const ScriptTreeProgress& progress) {
  std::error_code error;
  if (!fs::is_directory(source, error)) {
    throw ToolError("SRC_DIR " + source.string() + " is not a directory");
  }
  const fs::path resolvedSource = Resolved(source);
  const fs::path resolvedOutput = Resolved(output);
  if (IsInside(resolvedOutput, resolvedSource)) {
    throw ToolError("OUT_DIR " + output.string() + " lies inside SRC_DIR " + source.string());
  }
  if (IsInside(resolvedSource, resolvedOutput)) {
    throw ToolError("OUT_DIR " + output.string() + " holds SRC_DIR " + source.string() +
                    ", whose files it would overwrite");
  }

  TreeWalk walk(source);
  walk.Walk();
  std::sort(walk.files.begin(), walk.files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.relative < b.relative; });
  for (const SourceFile& file : walk.files) {
    if (LooksLikeScriptInClear(file.relative.filename().string())) {
      throw ToolError((source / file.relative).string() +
                      " looks like a script source but would be copied in clear (only names ending in \".lua\" "
                      "are encrypted); rename or remove it");
    }
  }

  ScriptTreeResult result;
  result.skipped = std::move(walk.skipped);
  std::size_t done = 0;
  for (const SourceFile& file : walk.files) {
    const fs::path to = output / file.relative;
    CreateParent(to);
    if (IsScript(file.relative)) {
      const std::string script = ReadWholeFile(file.real, MAX_SCRIPT_SIZE);
      try {
        WriteFileAtomically(to, Crypto::EncryptScript(Crypto::AsBytes(script), key));
      } catch (const DataDecodeError& failure) {
        throw ToolError((source / file.relative).string() + ": " + failure.what());
      }
      ++result.encrypted;
    } else {
      CopyFileAtomically(file.real, to);
      result.copiedInClear.push_back(file.relative.generic_string());
    }
    if (progress) {
      progress(++done, walk.files.size());
    }
  }
  return result;
}

}  // namespace Kestrel::Pack
