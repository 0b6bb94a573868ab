/*
 * Turns a game's source folder into the files a shell downloads. Repack first builds everything in
 * the staging folder, the scripts and then the optional bundle, so a source that fails to pack
 * throws before the CDN folder is touched. It then copies over the files whose packed bytes
 * differ, sweeps out scripts with no staged counterpart, and writes the index last. IsPacked and
 * BundleNameOf answer questions about the source layout without packing anything.
 */
#include "apps/kestrel-devserver/source_repack.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include "apps/kestrel-devserver/source_watcher.h"
#include "apps/kestrel-pack/file_index.h"
#include "apps/kestrel-pack/pack_io.h"
#include "apps/kestrel-pack/script_tree.h"
#include "engine/ui/scene_description.h"
#include "shell/core/app_const.h"
#include "shell/script/managers/bundle_builder.h"
#include "shell/script/managers/resource_manager.h"
#include "shell/ui/component_readers.h"

namespace Kestrel::DevServer {
namespace {

namespace fs = std::filesystem;

constexpr const char* kScriptFolder = "lua";
constexpr const char* kBundleFolder = "panels";

// Compares sizes first, so contents are read just for files of equal length. A missing `other` or
// a failed size query counts as different, which makes Repack copy the file.
bool SameBytes(const fs::path& one, const fs::path& other) {
  std::error_code error;
  if (!fs::is_regular_file(other, error) || fs::file_size(one, error) != fs::file_size(other, error) || error) {
    return false;
  }
  std::ifstream a(one, std::ios::binary);
  std::ifstream b(other, std::ios::binary);
  return std::equal(std::istreambuf_iterator<char>(a), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(b), std::istreambuf_iterator<char>());
}

// Whether every part of `relative` is a name an author keeps (not an editor's
// swap file, a backup or a hidden file).
bool IsAuthored(const fs::path& relative) {
  return std::all_of(relative.begin(), relative.end(),
                     [](const fs::path& part) { return SourceWatcher::IsEditName(part.string()); });
}

// Every regular file below `root`, relative, "/" separators.
std::set<std::string> FilesBelow(const fs::path& root) {
  std::set<std::string> files;
  std::error_code error;
  // A folder that does not exist gives an empty set, not an error: CDN/lua may be absent before
  // the first repack.
  if (!fs::is_directory(root, error)) return files;
  for (fs::recursive_directory_iterator it(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->is_regular_file(error)) files.insert(fs::relative(it->path(), root).generic_string());
  }
  // A listing cut short must not pass for a whole one: Repack deletes CDN scripts absent from the
  // staged list, so a partial list would take good scripts with it.
  if (error) throw Pack::ToolError("cannot list " + root.string() + ": " + error.message());
  return files;
}

// `root` itself is not in the list, so it stays even when empty. The descending sort works because
// a parent path is a prefix of its children and sorts below them: "ui/menu" is removed before "ui"
// is tested.
void RemoveEmptyFoldersBelow(const fs::path& root) {
  std::error_code error;
  if (!fs::is_directory(root, error)) return;
  std::vector<fs::path> folders;
  for (fs::recursive_directory_iterator it(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->is_directory(error) && !it->is_symlink(error)) folders.push_back(it->path());
  }
  // Deepest first, so a folder whose only content was an empty folder goes too.
  std::sort(folders.rbegin(), folders.rend());
  for (const auto& folder : folders) {
    if (fs::is_empty(folder, error)) fs::remove(folder, error);
  }
}

}  // namespace

bool IsPacked(std::string_view relativePath) {
  for (const std::string_view folder : {std::string_view(kScriptFolder), std::string_view(kBundleFolder)}) {
    // The separator test keeps a mere prefix out: "lua/main.lua" has '/' at index 3 and passes,
    // "luacheck.txt" has 'c' there and does not. The size test comes first so that this index
    // exists.
    if (relativePath == folder ||
        (relativePath.size() > folder.size() && relativePath.substr(0, folder.size()) == folder &&
         relativePath[folder.size()] == '/')) {
      return true;
    }
  }
  return false;
}

std::string BundleNameOf(const fs::path& source) {
  fs::path name = source.filename();
  // "examples/demo/" has an empty last element and "." names no folder, so the path is resolved
  // first; "." inside examples/demo gives "demo".
  if (name.empty() || name == "." || name == "..") name = fs::weakly_canonical(source).filename();
  return LowerAscii(name.string());
}

RepackOutcome Repack(const SourceLayout& layout) {
  const fs::path scripts = layout.source / kScriptFolder;
  const fs::path panels = layout.source / kBundleFolder;
  std::error_code error;
  if (!fs::is_directory(scripts, error)) {
    throw Pack::ToolError("no " + std::string(kScriptFolder) + " folder in " + layout.source.string() +
                          " (the scripts go in SRC/lua, the bundle's assets in SRC/panels)");
  }
  fs::remove_all(layout.staging, error);
  fs::create_directories(layout.staging, error);
  if (error)
    throw Pack::ToolError("cannot make the staging folder " + layout.staging.string() + ": " + error.message());

  RepackOutcome outcome;
  outcome.scripts = Pack::PackScriptTree(scripts, layout.staging / kScriptFolder, layout.scriptKey, nullptr).encrypted;
  const std::string bundleFile = layout.bundleName + std::string(AppConst::ExtName);
  if (fs::is_directory(panels, error)) {
    // Every template is read as the shell reads it, so a typo stops here.
    engine::SceneDescriptionReader reader;
    RegisterUiComponents(reader);
    const auto built = BuildBundle(panels, layout.staging / bundleFile, reader);
    if (!built) throw Pack::ToolError(built.error());
    outcome.bundle = true;
  }

  // The pack is whole: now into the CDN folder, what changed only.
  std::vector<std::string> staged;
  for (const auto& file : FilesBelow(layout.staging / kScriptFolder)) {
    // Names that are no edit are dropped here, after packing. They are then missing from `kept` as
    // well, so a copy already in CDN/lua is swept below. The parentheses make "/" + file a
    // std::string first; two plain C strings cannot be added.
    if (IsAuthored(file)) staged.push_back(kScriptFolder + ("/" + file));
  }
  if (outcome.bundle) staged.push_back(bundleFile);
  for (const auto& file : staged) {
    if (SameBytes(layout.staging / file, layout.cdn / file)) continue;
    fs::create_directories((layout.cdn / file).parent_path(), error);
    Pack::CopyFileAtomically(layout.staging / file, layout.cdn / file);
    outcome.written.push_back(file);
  }
  // Taken from `staged`, not from `outcome.written`: a script skipped as unchanged must still
  // count as kept, or the sweep would delete it.
  const std::set<std::string> kept(staged.begin(), staged.end());
  for (const auto& file : FilesBelow(layout.cdn / kScriptFolder)) {
    const std::string path = kScriptFolder + ("/" + file);
    if (kept.count(path) != 0) continue;
    fs::remove(layout.cdn / path, error);
    if (error) throw Pack::ToolError("cannot remove " + (layout.cdn / path).string() + ": " + error.message());
    outcome.removed.push_back(path);
  }
  RemoveEmptyFoldersBelow(layout.cdn / kScriptFolder);
  fs::remove_all(layout.staging, error);

  // Tested apart from the changes, because a CDN folder that lost its index needs a new one even
  // when every packed file still matches.
  const bool indexMissing = !fs::is_regular_file(layout.cdn / AppConst::FILE_LIST_NAME, error);
  if (indexMissing || !outcome.written.empty() || !outcome.removed.empty()) {
    // Has to follow the copies and the sweep, since it indexes the CDN folder as it stands.
    // `indexed` stays 0 when this step is skipped.
    outcome.indexed = Pack::WriteIndex(layout.cdn, 0, nullptr).size();
    outcome.indexWritten = true;
  }
  return outcome;
}

}  // namespace Kestrel::DevServer
