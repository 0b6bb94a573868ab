#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

// Input and output of the content tool: whole standard streams, key files and
// the error every step raises to end the run with one line on standard error.
namespace Kestrel::Pack {

// A failure that ends the run: the message names the file or argument at fault
// and fits on one line. main() prints it after "kestrel-pack: " and exits 1.
class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& what) : std::runtime_error(what) {}
};

// All of standard input, byte for byte (no line end is dropped).
std::string ReadStandardInput();

// Writes `bytes` to standard output exactly; raises ToolError when the write fails.
void WriteStandardOutput(std::string_view bytes);

std::string ReadWholeFile(const std::filesystem::path& file);

// The key text a key file holds: its content without one trailing line end
// ("\n" or "\r\n"), which editors add and which is not part of the key.
std::string ReadKeyFile(const std::filesystem::path& file);

// The suffix of the temporary sibling that WriteFileAtomically writes first.
inline constexpr std::string_view TEMPORARY_SUFFIX = ".kestrel-pack-tmp";

// Writes `content` to `file` through a temporary sibling and a rename, so a
// reader never sees half a file and a failed run leaves the old one in place.
void WriteFileAtomically(const std::filesystem::path& file, std::string_view content);

}  // namespace Kestrel::Pack
