#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lua/script_result.h"

namespace engine::lua {

// The search list for script files: patterns such as "/data/lua/?.lua",
// tried in the order they were added.
class FileResolver {
 public:
  // Adds `directory` + "/?.lua" unless that pattern is already listed;
  // true when it was added.
  bool AddSearchPath(std::string_view directory);
  void ClearSearchPaths() { patterns_.clear(); }
  const std::vector<std::string>& Patterns() const { return patterns_; }

  struct Located {
    std::optional<std::filesystem::path> path;  // the first file that exists
    std::string tried;                          // "\n\tno file '...'" per pattern tried in vain
  };
  // Finds `name` ("Logic/Game", "Main.lua": a trailing ".lua" is dropped)
  // by putting it in place of every "?" of each pattern in turn.
  Located Locate(std::string_view name) const;

  // `name` without a trailing ".lua".
  static std::string_view StripLuaExtension(std::string_view name);

 private:
  std::vector<std::string> patterns_;
};

// The file loader every script read goes through. A host that stores its
// scripts in another form derives from it and overrides `DecodeChunk`.
//
// Ownership: the script state holds its loader (`ScriptState::SetFileLoader`).
// Threads: main thread only.
class FileLoader {
 public:
  virtual ~FileLoader() = default;

  FileResolver& Resolver() { return resolver_; }
  const FileResolver& Resolver() const { return resolver_; }

  // Reading from script bundles instead of files. Not supported by this
  // loader: with the flag on, `ReadFile` finds nothing.
  bool BundleMode() const { return bundleMode_; }
  void SetBundleMode(bool on) { bundleMode_ = on; }

  // The whole content of the first file `fileName` resolves to, or none;
  // `tried` (when given) receives the list of paths tried in vain.
  virtual std::optional<std::string> ReadFile(std::string_view fileName, std::string* tried = nullptr);

  // Turns the bytes read into the Lua chunk to compile (source or
  // precompiled). The base passes them through unchanged; an error stops
  // the load before anything is compiled.
  virtual Result<std::string> DecodeChunk(std::string bytes, std::string_view fileName);

 private:
  FileResolver resolver_;
  bool bundleMode_ = false;
};

}  // namespace engine::lua
