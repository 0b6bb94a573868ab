#pragma once

#include <filesystem>
#include <string>

#include "shell/core/util.h"

// The data folder as a path, for the update's files. Main thread (it reads
// the folder rules).
namespace Kestrel::update {

// `folderWithSlash` without its trailing separators ("/data/kestrel/" is
// "/data/kestrel").
inline std::filesystem::path FolderOf(const std::string& folderWithSlash) {
  std::string folder = folderWithSlash;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// `Util::DataPath()` as a folder.
inline std::filesystem::path DataRoot() {
  return FolderOf(Util::DataPath());
}

}  // namespace Kestrel::update
