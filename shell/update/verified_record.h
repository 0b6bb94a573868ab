#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "shell/update/staging_folder.h"

// The record of verified files, "files.txt.verified" beside the index (see
// resource_names.h): for each file, the digest the last hash or verified
// download found and what the file system said of the file then (size,
// modification time, inode, change time). At the next start a file whose
// stat is still exactly that is taken to hold that digest without being
// read; any difference, and every file without an entry, is hashed.
//
// Why a matching stat vouches for the bytes: every write, truncation,
// rename or time change of a file moves its change time, which no call can
// set back. A stat is only recorded when both its times lie before a clock
// reading taken before the bytes were read (`Vouches`), so any change
// after that reading carries a later change time than the one recorded,
// even on a file system that stamps times only once a clock tick. A file
// put in place by a download is vouched for by its stat right after its
// rename, taken against a later reading: a change by another process
// inside the staging folder while it is checked, or within the same clock
// tick as the rename, is not seen.
//
// The record belongs to one index (the MD5 of its text): one made for
// another index, or that cannot be read whole, is not used at all.
//
// Plain values; any thread.
namespace Kestrel::update {

// What the file system says of a regular file.
struct FileStat {
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;  // modification time, nanoseconds since the epoch
  std::uint64_t inode = 0;
  std::int64_t changedNs = 0;  // change time
  friend bool operator==(const FileStat&, const FileStat&) = default;
};

// The stat of an open file, or of the file at a path (links followed);
// none when it cannot be read or is no regular file.
std::optional<FileStat> StatOf(int descriptor);
std::optional<FileStat> StatOf(const std::filesystem::path& file);
// The stat of what stands at `file` itself, a link not followed: none for
// anything but a regular file, with `link` set when it is a link.
std::optional<FileStat> OwnStatOf(const std::filesystem::path& file, bool& link);

// The clock the file system stamps files with, as coarse as the kernel
// keeps it, in nanoseconds since the epoch.
std::int64_t FileClockNow();

// Whether `stat` may be recorded for bytes read after it: both its times lie
// before `clockBefore`, read before the stat was taken, so any later change
// stamps a later change time.
bool Vouches(const FileStat& stat, std::int64_t clockBefore);

struct VerifiedEntry {
  std::string md5;  // 32 lower-case hex digits
  FileStat stat;
  friend bool operator==(const VerifiedEntry&, const VerifiedEntry&) = default;
};

class VerifiedRecord {
 public:
  explicit VerifiedRecord(std::string indexMd5 = {}) : indexMd5_(std::move(indexMd5)) {}

  // The record in `text` when it was made for the index `indexMd5`; an
  // empty record for that index otherwise, with `whyIgnored` saying why
  // (damaged where, or made for another index).
  static VerifiedRecord Parse(std::string_view text, const std::string& indexMd5, std::string* whyIgnored);
  // The same from the file; a missing file is an empty record, silently.
  static VerifiedRecord Load(const std::filesystem::path& file, const std::string& indexMd5, std::string* whyIgnored);

  std::string Text() const;
  // Writes the record over `file` through `staging`, flushed; what failed
  // otherwise.
  std::optional<std::string> Save(const StagingFolder& staging, const std::filesystem::path& file) const;

  const std::string& IndexMd5() const { return indexMd5_; }
  const VerifiedEntry* Find(const std::string& name) const;
  void Put(const std::string& name, VerifiedEntry entry) { entries_[name] = std::move(entry); }
  std::size_t Size() const { return entries_.size(); }
  friend bool operator==(const VerifiedRecord& a, const VerifiedRecord& b) {
    return a.indexMd5_ == b.indexMd5_ && a.entries_ == b.entries_;
  }

 private:
  std::string indexMd5_;
  std::unordered_map<std::string, VerifiedEntry> entries_;
};

}  // namespace Kestrel::update
