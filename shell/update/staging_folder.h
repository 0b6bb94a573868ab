#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The staging folder, ".staging" inside the data folder (see
// resource_names.h): where the update writes a file before it is renamed
// into place, on the same file system, so no reader and no later start ever
// finds a torn file under a real name.
//
// What lives there (every name ends in ".part": nothing in it is ever a
// resource):
//   <md5>.part            a download in progress of the file whose index
//                         digest is <md5> (lower case), continued at the next
//                         start when it can be
//   <md5>.validator.part  the server's validator for that download (an ETag
//                         or a date), sent with the range request that
//                         continues it
//   <hash>.write.part     a whole file being written (the index, an
//                         extracted file), named from its destination; never
//                         continued
//
// Plain values; any thread, one writer per file at a time.
namespace Kestrel::update {

class StagingFolder {
 public:
  explicit StagingFolder(std::filesystem::path dataRoot);

  const std::filesystem::path& DataRoot() const { return dataRoot_; }
  const std::filesystem::path& Folder() const { return folder_; }
  std::filesystem::path PartOf(std::string_view md5) const;
  std::filesystem::path ValidatorOf(std::string_view md5) const;
  std::filesystem::path TemporaryFor(const std::filesystem::path& destination) const;

  // Creates the folder; what failed otherwise.
  std::optional<std::string> Make() const;
  // Drops the download of `md5`: its part and its validator.
  void Discard(std::string_view md5) const;
  // Removes everything inside.
  void Clear() const;
  // Keeps only downloads that can be continued for the update now listed:
  // a part whose digest `wanted` maps to a size larger than the part, with a
  // validator beside it, or to the part's own size (whole, only its check is
  // left). Everything else goes (a part whose index line changed, one without
  // a validator or grown past its size, a validator alone, every whole-file
  // write). Returns a log line per file removed.
  std::vector<std::string> KeepOnlyResumable(const std::unordered_map<std::string, std::int64_t>& wanted) const;

 private:
  std::filesystem::path dataRoot_;
  std::filesystem::path folder_;
};

}  // namespace Kestrel::update
