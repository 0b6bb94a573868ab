#pragma once

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace engine::pb {

// Reads a whole file. On failure returns false with `error` saying why
// ("cannot open 'a.pb': No such file or directory").
inline bool ReadFileBytes(const std::string& path, std::string& bytes, std::string& error) {
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  const std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = "cannot open '" + path + "': " + std::strerror(errno);
    return false;
  }
  bytes.clear();
  char chunk[16384];
  std::size_t read = 0;
  while ((read = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.append(chunk, read);
  if (std::ferror(file.get()) != 0) {
    error = "cannot read '" + path + "': " + std::strerror(errno);
    return false;
  }
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    error = "'" + path + "' is too large (" + std::to_string(bytes.size()) + " bytes)";
    return false;
  }
  return true;
}

}  // namespace engine::pb
