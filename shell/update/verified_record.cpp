/*
 * Takes stats of files and readings of the clock they are compared with, and turns a table of
 * names, digests and stats into text and back. Both kinds of stat call end in one conversion that
 * accepts only regular files, so a stat taken by descriptor compares equal to one taken by path.
 * Loading reads the whole file and hands it to the parser, which gives back either the complete
 * table or an empty one with a reason. Saving builds the complete text first and then replaces the
 * file with it.
 */
#include "shell/update/verified_record.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <charconv>
#include <vector>

#include "shell/core/regular_file.h"
#include "shell/update/replacing_file_writer.h"

namespace Kestrel::update {
namespace {

// First line: the format; second: the index the record was made for; then
// one line per file, "name|md5|size|modified|inode|changed" (times in
// nanoseconds); last: "end N" with the number of file lines, so a record cut
// at a line end still reads as damaged.
constexpr std::string_view kFormatLine = "kestrel verified files 1";
constexpr std::string_view kIndexPrefix = "index ";
constexpr std::string_view kEndPrefix = "end ";
// Far above any real tree, as the index itself is bounded.
constexpr std::size_t kMostRecordBytes = 64 << 20;

// Seconds are widened before the multiplication so that it runs in 64 bits: 2 s and 5 ns give
// 2000000005.
std::int64_t Nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::optional<FileStat> FromStat(const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  return FileStat{static_cast<std::int64_t>(info.st_size), Nanoseconds(info.st_mtim),
                  static_cast<std::uint64_t>(info.st_ino), Nanoseconds(info.st_ctim)};
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
  // Parsing stops at the first character that does not fit, so the end must be compared too: "12x"
  // yields 12 but stops at the x and is refused. A value too large for the type sets an error, as
  // does a minus sign for an unsigned one.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool IsLowerDigest(std::string_view text) {
  return text.size() == 32 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Splits `line` at '|' into exactly `count` fields.
bool SplitFields(std::string_view line, std::string_view* fields, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto bar = line.find('|');
    // A bar must follow every field but the last. With a count of 3, "a|b" fails at its second
    // field, which has no bar, and "a|b|c|d" at its third, which has one.
    if ((bar == std::string_view::npos) != (i + 1 == count)) return false;
    fields[i] = line.substr(0, bar);
    if (bar != std::string_view::npos) line.remove_prefix(bar + 1);
  }
  return true;
}

}  // namespace

std::optional<FileStat> StatOf(int descriptor) {
  struct stat info {};
  if (::fstat(descriptor, &info) != 0) return std::nullopt;
  return FromStat(info);
}

std::optional<FileStat> StatOf(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return FromStat(info);
}

std::optional<FileStat> OwnStatOf(const std::filesystem::path& file, bool& link) {
  struct stat info {};
  link = false;
  if (::lstat(file.c_str(), &info) != 0) return std::nullopt;
  // Set before the conversion, which returns none for a link just as for a folder; the flag is
  // what tells the two apart.
  link = S_ISLNK(info.st_mode);
  return FromStat(info);
}

std::int64_t FileClockNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return Nanoseconds(now);
}

bool Vouches(const FileStat& stat, std::int64_t clockBefore) {
  // Equality is refused: with both a stamp and the reading at 100, a later write in the same tick
  // would also be stamped 100 and go unnoticed.
  return stat.changedNs < clockBefore && stat.modifiedNs < clockBefore;
}

VerifiedRecord VerifiedRecord::Parse(std::string_view text, const std::string& indexMd5, std::string* whyIgnored) {
  VerifiedRecord record(indexMd5);
  // Returns a new empty record, so entries already read from a text that later proves damaged are
  // dropped with it.
  const auto ignore = [&](std::string why) {
    if (whyIgnored != nullptr) *whyIgnored = std::move(why);
    return VerifiedRecord(indexMd5);
  };
  std::size_t number = 0;
  const auto nextLine = [&](std::string_view& line) {
    const auto end = text.find('\n');
    // Text without a closing newline is no line. Otherwise "end 12" cut down to "end 1" could pass
    // for a whole end line.
    if (end == std::string_view::npos) return false;
    line = text.substr(0, end);
    text.remove_prefix(end + 1);
    ++number;
    return true;
  };
  std::string_view line;
  if (!nextLine(line) || line != kFormatLine)
    return ignore("its first line is not \"" + std::string(kFormatLine) + "\"");
  if (!nextLine(line) || !line.starts_with(kIndexPrefix)) return ignore("its second line names no index");
  if (line.substr(kIndexPrefix.size()) != indexMd5) {
    return ignore("it was made for another index (" + std::string(line.substr(kIndexPrefix.size())) + ", not " +
                  indexMd5 + ")");
  }
  while (nextLine(line)) {
    if (line.starts_with(kEndPrefix)) {
      std::size_t count = 0;
      // The count must match the entries gathered so far and nothing may follow, so a lost line or
      // an appended one voids the record.
      if (!ParseNumber(line.substr(kEndPrefix.size()), count) || count != record.entries_.size() || !text.empty()) {
        return ignore("its end line " + std::to_string(number) + " does not close its " +
                      std::to_string(record.entries_.size()) + " file lines");
      }
      return record;
    }
    std::string_view fields[6];
    VerifiedEntry entry;
    if (!SplitFields(line, fields, 6) || fields[0].empty() || !IsLowerDigest(fields[1]) ||
        !ParseNumber(fields[2], entry.stat.size) || !ParseNumber(fields[3], entry.stat.modifiedNs) ||
        !ParseNumber(fields[4], entry.stat.inode) || !ParseNumber(fields[5], entry.stat.changedNs)) {
      return ignore("line " + std::to_string(number) + " is damaged");
    }
    entry.md5 = std::string(fields[1]);
    // Emplacing leaves an existing entry alone and reports false, so a repeated name is caught
    // instead of one digest silently winning.
    if (!record.entries_.emplace(std::string(fields[0]), std::move(entry)).second) {
      return ignore("line " + std::to_string(number) + " names a file a second time");
    }
  }
  return ignore("it ends without its end line");
}

VerifiedRecord VerifiedRecord::Load(const std::filesystem::path& file, const std::string& indexMd5,
                                    std::string* whyIgnored) {
  std::error_code error;
  // The link itself is examined, so a dangling link counts as present and goes on to the read
  // instead of passing for a missing file.
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, error))) return VerifiedRecord(indexMd5);
  std::string content;
  if (const auto failed = ReadRegularFile(file, kMostRecordBytes, content)) {
    if (whyIgnored != nullptr) *whyIgnored = "cannot read it: " + *failed;
    return VerifiedRecord(indexMd5);
  }
  return Parse(content, indexMd5, whyIgnored);
}

std::string VerifiedRecord::Text() const {
  std::vector<const std::pair<const std::string, VerifiedEntry>*> sorted;
  sorted.reserve(entries_.size());
  for (const auto& entry : entries_) sorted.push_back(&entry);
  // The map has no fixed order; sorting by name makes equal records produce identical text.
  std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  std::string text;
  text.reserve(64 + entries_.size() * 120);
  text.append(kFormatLine).append("\n").append(kIndexPrefix).append(indexMd5_).append("\n");
  for (const auto* entry : sorted) {
    const FileStat& stat = entry->second.stat;
    text.append(entry->first).append("|").append(entry->second.md5);
    // The braced list needs one type, so the unsigned inode is appended separately. The change
    // time follows it to keep the field order that parsing expects.
    for (const auto value : {stat.size, stat.modifiedNs}) text.append("|").append(std::to_string(value));
    text.append("|").append(std::to_string(stat.inode)).append("|").append(std::to_string(stat.changedNs));
    text.append("\n");
  }
  text.append(kEndPrefix).append(std::to_string(entries_.size())).append("\n");
  return text;
}

std::optional<std::string> VerifiedRecord::Save(const StagingFolder& staging, const std::filesystem::path& file) const {
  return WriteReplacing(staging, file, Text());
}

const VerifiedEntry* VerifiedRecord::Find(const std::string& name) const {
  const auto found = entries_.find(name);
  // The pointer refers into the map: it survives later insertions, but a Put under the same name
  // changes what it shows, and it must not outlive the record.
  return found == entries_.end() ? nullptr : &found->second;
}

}  // namespace Kestrel::update
