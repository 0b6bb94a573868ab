#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace Kestrel {

// Reads a file someone named to the shell or a tool (a configuration, a
// network file, a script, a key) whole into `content`. Only a regular file
// of at most `largest` bytes is read; anything else is refused at once with
// the reason, so a FIFO is never waited on and a device (/dev/zero) never
// read for ever:
//
//   "No such file or directory"                     (the system's reason)
//   "Is a directory"
//   "not a regular file (a FIFO)"                   (a character device, ...)
//   "larger than the limit of 1048576 bytes"
//
// The reason fits after "cannot read configuration FILE: ". Opening does not
// block: the file is opened without waiting for a writer, and refused by its
// kind before anything is read. A file that grows past the limit while it is
// read is refused the same way.
std::optional<std::string> ReadRegularFile(const std::filesystem::path& file, std::size_t largest,
                                           std::string& content);

}  // namespace Kestrel
