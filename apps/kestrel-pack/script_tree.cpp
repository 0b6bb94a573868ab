#include "apps/kestrel-pack/script_tree.h"

#include <algorithm>
#include <vector>

#include "apps/kestrel-pack/pack_io.h"
#include "shell/crypto/byte_view.h"
#include "shell/crypto/cipher_formats.h"

namespace Kestrel::Pack {
namespace {

bool IsInside(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

std::filesystem::path Resolved(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  return error ? std::filesystem::absolute(path).lexically_normal() : resolved;
}

void CreateParent(const std::filesystem::path& file) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) {
    throw ToolError("cannot create " + file.parent_path().string() + ": " + error.message());
  }
}

}  // namespace

ScriptTreeCounts PackScriptTree(const std::filesystem::path& source, const std::filesystem::path& output,
                                std::string_view key, const ScriptTreeProgress& progress) {
  std::error_code error;
  if (!std::filesystem::is_directory(source, error)) {
    throw ToolError("SRC_DIR " + source.string() + " is not a directory");
  }
  if (IsInside(Resolved(output), Resolved(source))) {
    throw ToolError("OUT_DIR " + output.string() + " lies inside SRC_DIR " + source.string());
  }

  std::vector<std::filesystem::path> files;
  std::filesystem::recursive_directory_iterator walk(source, error);
  for (; !error && walk != std::filesystem::recursive_directory_iterator(); walk.increment(error)) {
    if (walk->is_regular_file()) {
      files.push_back(walk->path().lexically_relative(source));
    }
  }
  if (error) {
    throw ToolError("cannot list " + source.string() + ": " + error.message());
  }
  std::sort(files.begin(), files.end());

  ScriptTreeCounts counts;
  for (const std::filesystem::path& relative : files) {
    const std::filesystem::path from = source / relative;
    const std::filesystem::path to = output / relative;
    CreateParent(to);
    if (relative.extension() == ".lua") {
      const std::string script = ReadWholeFile(from);
      WriteFileAtomically(to, Crypto::EncryptScript(Crypto::AsBytes(script), key));
      ++counts.encrypted;
    } else {
      std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
      if (error) {
        throw ToolError("cannot copy " + from.string() + " to " + to.string() + ": " + error.message());
      }
      ++counts.copied;
    }
    if (progress) {
      progress(counts.encrypted + counts.copied, files.size());
    }
  }
  return counts;
}

}  // namespace Kestrel::Pack
