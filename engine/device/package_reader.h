#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace engine {

// What a read gave: the file's bytes, or what failed and with which file.
struct PackageReadResult {
  std::string content;
  std::string error;
  explicit operator bool() const { return error.empty(); }
};

// Reads files the way the engine's web request reads the app's own files:
//   "jar:file://<package>!/<entry>"  an entry inside the package archive (a zip),
//                                    e.g. "jar:file:///data/app/base.apk!/assets/files.txt";
//   "file://<path>"                  a plain file;
//   "<path>"                         a plain file.
// Locations are taken literally: no percent-decoding.
//
// The reader keeps the last package it opened, so reading many entries of one
// package opens it once. Threads: one reader per thread; readers share nothing.
class PackageReader {
 public:
  PackageReader();
  ~PackageReader();
  PackageReader(PackageReader&&) noexcept;
  PackageReader& operator=(PackageReader&&) noexcept;
  PackageReader(const PackageReader&) = delete;
  PackageReader& operator=(const PackageReader&) = delete;

  PackageReadResult Read(std::string_view location);

 private:
  struct OpenPackage;

  PackageReadResult ReadEntry(const std::string& package, const std::string& entry);

  std::unique_ptr<OpenPackage> package_;
};

}  // namespace engine
