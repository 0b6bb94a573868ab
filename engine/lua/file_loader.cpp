#include "engine/lua/file_loader.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace engine::lua {

bool FileResolver::AddSearchPath(std::string_view directory) {
  std::string pattern(directory);
  pattern += "/?.lua";
  if (std::find(patterns_.begin(), patterns_.end(), pattern) != patterns_.end()) return false;
  patterns_.push_back(std::move(pattern));
  return true;
}

std::string_view FileResolver::StripLuaExtension(std::string_view name) {
  constexpr std::string_view extension = ".lua";
  if (name.size() >= extension.size() && name.substr(name.size() - extension.size()) == extension) {
    name.remove_suffix(extension.size());
  }
  return name;
}

FileResolver::Located FileResolver::Locate(std::string_view name) const {
  const std::string_view stem = StripLuaExtension(name);
  Located located;
  for (const std::string& pattern : patterns_) {
    std::string candidate;
    for (char c : pattern) {
      if (c == '?') {
        candidate.append(stem);
      } else {
        candidate.push_back(c);
      }
    }
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) {
      located.path = std::move(candidate);
      return located;
    }
    located.tried += "\n\tno file '" + candidate + "'";
  }
  return located;
}

std::optional<std::string> FileLoader::ReadFile(std::string_view fileName, std::string* tried) {
  if (bundleMode_) {
    if (tried != nullptr) *tried = "\n\tno script bundle support in this loader";
    return std::nullopt;
  }
  FileResolver::Located located = resolver_.Locate(fileName);
  if (tried != nullptr) *tried = located.tried;
  if (!located.path) return std::nullopt;
  std::ifstream in(*located.path, std::ios::binary);
  if (!in) {
    if (tried != nullptr) *tried += "\n\tcannot read '" + located.path->string() + "'";
    return std::nullopt;
  }
  std::string content;
  char buffer[64 * 1024];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
    content.append(buffer, static_cast<std::size_t>(in.gcount()));
  return content;
}

Result<std::string> FileLoader::DecodeChunk(std::string bytes, std::string_view) {
  return bytes;
}

}  // namespace engine::lua
