#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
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

// All of standard input, byte for byte (no line end is dropped). With
// `largest`, more input than that raises ToolError "standard input " +
// `refusal`: a regular file is refused by its size before anything is read,
// a pipe as soon as one byte too many arrives.
std::string ReadStandardInput(std::optional<std::size_t> largest = std::nullopt, const std::string& refusal = {});

// Writes `bytes` to standard output exactly; raises ToolError when the write fails.
void WriteStandardOutput(std::string_view bytes);

// The largest key file and script source the tool reads.
inline constexpr std::size_t MAX_KEY_FILE_SIZE = 64 * 1024;
inline constexpr std::size_t MAX_SCRIPT_SIZE = std::size_t{64} << 20;

// The whole of `file`, which must be a regular file of at most `largest`
// bytes; anything else (a FIFO, a device, a folder, a larger file) raises
// ToolError "cannot read FILE: " + the reason, without waiting or reading on.
std::string ReadWholeFile(const std::filesystem::path& file, std::size_t largest);

// The key text a key file holds: its content without one trailing line end
// ("\n" or "\r\n"), which editors add and which is not part of the key.
std::string ReadKeyFile(const std::filesystem::path& file);

// The suffix of the temporary sibling that WriteFileAtomically writes first.
inline constexpr std::string_view TEMPORARY_SUFFIX = ".kestrel-pack-tmp";

// Writes `content` to `file` through a temporary sibling and a rename, so a
// reader never sees half a file and a failed run (a full disk, a write error)
// leaves the old one, or none, in place and no temporary behind.
void WriteFileAtomically(const std::filesystem::path& file, std::string_view content, mode_t mode = 0644);

// Copies `from` to `to` the same way, in pieces, keeping the permission bits.
void CopyFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace Kestrel::Pack
