#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace Kestrel::DevServer {

// A game's source folder and the CDN folder it is packed into, laid out as
// examples/demo and its build script lay them out:
//
//   SRC/lua/...    the scripts       -> CDN/lua/... (encrypted under the script key)
//   SRC/panels/... the bundle assets -> CDN/<bundle>.ravelin (optional)
//   the index of the whole CDN folder  -> CDN/files.txt
struct SourceLayout {
  std::filesystem::path source;
  std::filesystem::path cdn;
  // Where the pack is made before it is put in place; emptied at every
  // repack. Outside the CDN folder, so the index never lists it.
  std::filesystem::path staging;
  std::string scriptKey;
  std::string bundleName;  // "demo" writes CDN/demo.ravelin
};

// Whether a path below the source folder ("/" separators) is packed: it
// lies in SRC/lua or SRC/panels (or is one of them). The rest of the folder
// (a README, the art's sources, the gate file) is not.
bool IsPacked(std::string_view relativePath);

// The bundle name of a source folder: its own name, lower-cased, as the shell
// looks bundles up ("examples/demo" gives "demo").
std::string BundleNameOf(const std::filesystem::path& source);

// What a repack did to the CDN folder.
struct RepackOutcome {
  std::size_t scripts = 0;  // script files packed
  bool bundle = false;      // the bundle was built
  // CDN paths ("/" separators, sorted) written anew or removed: files whose
  // packed bytes did not change are left alone, and without a change the
  // index is not rewritten, so a shell finds nothing new.
  std::vector<std::string> written;
  std::vector<std::string> removed;
  bool indexWritten = false;
  std::size_t indexed = 0;  // files the index lists
};

// Packs `layout.source` into the staging folder and then moves what changed
// into the CDN folder, one file at a time through a temporary name and a
// rename, the index last: a shell never gets half a file, and one that sees
// the new index finds every file it lists. (A shell that fetched the old
// index and downloads meanwhile may get a file newer than its line, which the
// update refuses by its digest; the new index then restarts a --live shell.)
// A script removed from the source leaves CDN/lua too; an editor's swap and
// backup files beside the scripts (the names SourceWatcher takes for no
// edit) are not put on the CDN.
//
// Throws Pack::ToolError (or std::runtime_error) with one line naming the
// file at fault when the source does not pack (no lua folder, a script name
// the packer refuses, a bundle asset that does not read, a template with a
// component type or property the shell's reader does not know); the CDN
// folder is then as it was. Any thread, one repack of a layout at a time.
RepackOutcome Repack(const SourceLayout& layout);

}  // namespace Kestrel::DevServer
