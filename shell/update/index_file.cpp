#include "shell/update/index_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>

#include "shell/core/file_descriptor.h"
#include "shell/crypto/md5.h"
#include "shell/update/replacing_file_writer.h"
#include "shell/update/resource_names.h"

namespace Kestrel::update {
namespace {

// What a file system takes: 255 bytes a part, and a whole path well inside
// 4,096 bytes once the data folder stands before it.
constexpr std::size_t kLongestPart = 255;
constexpr std::size_t kLongestName = 1024;

constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kWhiteSpace);
  return text.substr(first, last - first + 1);
}

std::optional<std::int64_t> ParseSize(std::string_view text) {
  text = Trim(text);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || value < 0) return std::nullopt;
  return value;
}

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      constexpr char kHex[] = "0123456789abcdef";
      quoted += "\\x";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 0xF];
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

bool IsDigest(std::string_view text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// Calls `line(number, text, last)` for every non-empty line; "\r\n" counts
// as "\n"; `last` is set for a final line without a line feed. A call that
// returns false stops the walk.
template <typename LineFunction>
void ForEachLine(std::string_view text, LineFunction&& line) {
  std::size_t number = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view current = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (!current.empty() && current.back() == '\r') current.remove_suffix(1);
    if (!current.empty() && !line(number, current, end == std::string_view::npos)) return;
  }
}

unsigned ThreadCount(unsigned asked, std::size_t work) {
  unsigned threads = asked != 0 ? asked : std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(work, 1)));
}

// What one listed file of the local tree holds.
struct LocalFile {
  bool present = false;                       // a regular file stands at the name
  bool link = false;                          // a link stands at the name: refused, it may lead anywhere
  std::string hashed;                         // the digest read from its bytes; empty when it was not read
  const VerifiedEntry* fromRecord = nullptr;  // the entry that still holds, unread
  std::optional<FileStat> vouching;           // the stat to record with the digest, when it may be
  std::string problem;                        // why a present file could not be read

  // Its digest, empty when it is unknown.
  std::string_view Digest() const { return fromRecord != nullptr ? std::string_view(fromRecord->md5) : hashed; }
};

// Takes the digest from `known` when the file's stat still matches it;
// otherwise reads and hashes the file, keeping the stat when nothing
// changed while it was read and the stat vouches for the bytes.
LocalFile Examine(const std::filesystem::path& path, const VerifiedEntry* known, std::vector<std::uint8_t>& buffer) {
  LocalFile file;
  if (known != nullptr) {
    // One look at the file, which is all a warm start costs per file.
    bool link = false;
    const auto stat = OwnStatOf(path, link);
    if (link) return LocalFile{false, true, {}, nullptr, {}, {}};
    if (stat && *stat == known->stat) return LocalFile{true, false, {}, known, {}, {}};
  }
  const std::int64_t clockBefore = FileClockNow();
  FileDescriptor descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (descriptor.Get() < 0) {
    const int code = errno;
    if (code == ELOOP) return LocalFile{false, true, {}, nullptr, {}, {}};
    file.present = StatOf(path).has_value();
    file.problem = std::error_code(code, std::generic_category()).message();
    return file;
  }
  const auto before = StatOf(descriptor.Get());
  if (!before) return file;  // a folder, or something else that is no file
  file.present = true;
  Crypto::Md5Digest digest;
  for (;;) {
    const ssize_t got = ::read(descriptor.Get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      file.problem = std::error_code(errno, std::generic_category()).message();
      return file;
    }
    if (got == 0) break;
    digest.Update(Crypto::ByteView(buffer.data(), static_cast<std::size_t>(got)));
  }
  file.hashed = digest.FinishHex();
  if (const auto after = StatOf(descriptor.Get()); after == before && Vouches(*before, clockBefore)) {
    file.vouching = before;
  }
  return file;
}

// Examines every file on up to `threads` threads, in any order.
std::vector<LocalFile> ExamineFiles(const std::vector<std::filesystem::path>& files,
                                    const std::vector<const VerifiedEntry*>& known, unsigned threads) {
  std::vector<LocalFile> examined(files.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    std::vector<std::uint8_t> buffer(128 * 1024);
    for (std::size_t i = next++; i < files.size(); i = next++) {
      try {
        examined[i] = Examine(files[i], known[i], buffer);
      } catch (const std::exception& error) {
        examined[i] = LocalFile{true, false, {}, nullptr, std::nullopt, error.what()};
      }
    }
  };
  const unsigned count = ThreadCount(threads, files.size());
  std::vector<std::jthread> workers;
  workers.reserve(count - 1);
  for (unsigned t = 1; t < count; ++t) workers.emplace_back(work);
  work();
  return examined;
}

}  // namespace

std::optional<std::string> RefusalOfName(std::string_view name) {
  if (name.empty()) return "an empty name";
  if (auto reserved = ReservedNameRefusal(name)) return reserved;
  if (name.size() > kLongestName) return "a name longer than a file system allows";
  if (name.front() == '/') return "an absolute name";
  if (Trim(name).size() != name.size()) return "white space around the name";
  if (name.back() == '/') return "a folder, not a file";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0) return "a NUL in the name";
    if (c == '\\') return "a backslash in the name";
    if (byte < 0x20 || byte == 0x7F) return "a control character in the name";
  }
  std::string_view rest = name;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part.size() > kLongestPart) return "a part of the name longer than a file system allows";
    if (part == "..") return "a \"..\" part in the name";
    if (part == ".") return "a \".\" part in the name";
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  return std::nullopt;
}

ParsedIndex ParseIndex(std::string_view text) {
  ParsedIndex parsed;
  if (static_cast<std::int64_t>(text.size()) > kMostIndexBytes) {
    parsed.damage = "the index has " + std::to_string(text.size()) + " bytes, more than the " +
                    std::to_string(kMostIndexBytes) + " an index may have";
    return parsed;
  }
  if (const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
      lines > kMostIndexLines) {
    parsed.damage = "the index has more than " + std::to_string(kMostIndexLines) + " lines, the most an index may have";
    return parsed;
  }
  parsed.lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  ForEachLine(text, [&](std::size_t number, std::string_view line, bool last) {
    std::string_view fields[3];
    std::size_t count = 0;
    for (std::size_t start = 0;;) {
      const auto bar = line.find('|', start);
      fields[count++] = line.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
      if (bar == std::string_view::npos || count == 3) break;
      start = bar + 1;
    }
    // Built only for a line that is not taken: most lines never need it.
    const auto where = [&] { return "index line " + std::to_string(number) + " " + Quoted(line); };
    const auto damaged = [&](const std::string& why) {
      const std::string cut = last ? " (the last line, without a line feed: the index may be cut)" : "";
      parsed.damage = where() + " is damaged: " + why + cut;
      return false;
    };
    if (count < 3) return damaged("fewer than three fields");
    if (!IsDigest(Trim(fields[1]))) return damaged("the digest " + Quoted(Trim(fields[1])) + " is not 32 hex digits");
    const auto size = ParseSize(fields[2]);
    if (!size) return damaged("the size " + Quoted(fields[2]) + " is not a byte count");
    if (const auto refusal = RefusalOfName(fields[0])) {
      parsed.refused.push_back(where() + " refused: " + *refusal);
      return true;
    }
    parsed.lines.push_back({std::string(fields[0]), std::string(Trim(fields[1])), *size});
    return true;
  });
  if (parsed.damage) {
    parsed.lines.clear();
    parsed.refused.clear();
  }
  return parsed;
}

ParsedIndex ParseExtractNames(std::string_view text) {
  ParsedIndex parsed;
  ForEachLine(text, [&](std::size_t number, std::string_view line, bool) {
    const std::string_view name = line.substr(0, line.find('|'));
    if (const auto refusal = RefusalOfName(name)) {
      parsed.refused.push_back("packaged index line " + std::to_string(number) + " " + Quoted(line) +
                               " refused: " + *refusal);
      return true;
    }
    parsed.lines.push_back({std::string(name), {}, 0});
    return true;
  });
  return parsed;
}

void UpdateList::Put(const std::string& name, std::int64_t size) {
  const auto [position, added] = positions_.try_emplace(name, entries_.size());
  if (added) {
    entries_.emplace_back(name, size);
  } else {
    entries_[position->second].second = size;
  }
}

std::int64_t UpdateList::TotalSize() const {
  std::int64_t total = 0;
  for (const auto& [name, size] : entries_) {
    if (__builtin_add_overflow(total, size, &total)) return std::numeric_limits<std::int64_t>::max();
  }
  return total;
}

Comparison CompareWithLocalTree(const std::vector<IndexLine>& lines, const std::filesystem::path& dataRoot,
                                unsigned threads, const VerifiedRecord* record) {
  // Examine every distinct file once, all at the same time; the walk below
  // then decides line by line as a sequential pass would.
  std::unordered_map<std::string_view, std::size_t> position;
  std::vector<std::filesystem::path> files;
  std::vector<const VerifiedEntry*> known;
  std::vector<const std::string*> names;
  position.reserve(lines.size());
  files.reserve(lines.size());
  known.reserve(lines.size());
  names.reserve(lines.size());
  for (const auto& line : lines) {
    if (!position.emplace(line.name, files.size()).second) continue;
    files.push_back(dataRoot / line.name);
    known.push_back(record != nullptr ? record->Find(line.name) : nullptr);
    names.push_back(&line.name);
  }
  const auto examined = ExamineFiles(files, known, threads);

  Comparison comparison;
  comparison.verified = VerifiedRecord(record != nullptr ? record->IndexMd5() : std::string());
  for (std::size_t i = 0; i < examined.size(); ++i) {
    const LocalFile& file = examined[i];
    if (!file.present) continue;
    ++(file.fromRecord != nullptr ? comparison.fromRecord : comparison.hashed);
    if (file.fromRecord != nullptr) {
      comparison.verified.Put(*names[i], *file.fromRecord);
    } else if (!file.hashed.empty() && file.vouching) {
      comparison.verified.Put(*names[i], {file.hashed, *file.vouching});
    }
  }
  for (const auto& line : lines) {
    const std::size_t at = position.at(line.name);
    const LocalFile& file = examined[at];
    if (file.link) {
      comparison.problems.push_back("index name " + Quoted(line.name) + " refused: a link stands in its place");
      continue;
    }
    if (file.present) {
      if (!file.Digest().empty() && file.Digest() == line.md5) continue;
      if (file.Digest().empty()) {
        comparison.problems.push_back("cannot read " + files[at].string() + " for its digest (" + file.problem +
                                      "); listed again");
      }
      comparison.differing.push_back(line.name);
    }
    comparison.updateList.Put(line.name, line.size);
    comparison.expectedMd5[line.name] = line.md5;
  }
  return comparison;
}

Comparison CompareIndexText(std::string_view indexText, const std::filesystem::path& dataRoot, unsigned threads,
                            const VerifiedRecord* record) {
  return CompareParsedIndex(ParseIndex(indexText), dataRoot, threads, record);
}

Comparison CompareParsedIndex(ParsedIndex index, const std::filesystem::path& dataRoot, unsigned threads,
                              const VerifiedRecord* record) {
  if (index.damage) {
    Comparison damaged;
    damaged.damage = std::move(index.damage);
    return damaged;
  }
  std::vector<IndexLine> inside;
  inside.reserve(index.lines.size());
  InsideCheck staysInside(dataRoot);
  for (auto& line : index.lines) {
    // A link in the file's own place is refused by the comparison, which
    // looks at every file anyway.
    if (staysInside.FoldersStayInside(dataRoot / line.name)) {
      inside.push_back(std::move(line));
    } else {
      index.refused.push_back("index name " + Quoted(line.name) + " refused: it leads outside " + dataRoot.string());
    }
  }
  Comparison comparison = CompareWithLocalTree(inside, dataRoot, threads, record);
  comparison.problems.insert(comparison.problems.begin(), index.refused.begin(), index.refused.end());
  return comparison;
}

Comparison CompareThroughRecord(ParsedIndex index, std::string_view indexText, const std::filesystem::path& dataRoot,
                                bool readRecord, unsigned threads) {
  const std::string indexMd5 =
      Crypto::Md5Hex(Crypto::ByteView(reinterpret_cast<const std::uint8_t*>(indexText.data()), indexText.size()));
  const std::filesystem::path file = dataRoot / std::string(kVerifiedRecordName);
  std::string whyIgnored;
  // Read even when it is not used, so a full check that finds what it holds
  // does not write it again.
  const VerifiedRecord record = VerifiedRecord::Load(file, indexMd5, &whyIgnored);
  const VerifiedRecord none(indexMd5);
  Comparison comparison = CompareParsedIndex(std::move(index), dataRoot, threads, readRecord ? &record : &none);
  if (comparison.damage) return comparison;
  if (readRecord && !whyIgnored.empty()) {
    comparison.problems.push_back("the record of verified files " + file.string() + " is not used: " + whyIgnored);
  }
  if (!(comparison.verified == record)) {
    if (const auto failed = comparison.verified.Save(StagingFolder(dataRoot), file)) {
      // Only a cost: the next start hashes what this one verified.
      comparison.problems.push_back("the record of verified files is not written: " + *failed);
    }
  }
  return comparison;
}

std::string MegabyteText(std::int64_t bytes) {
  float megabytes = static_cast<float>(bytes);
  megabytes *= 0.0009765625f;
  megabytes *= 0.0009765625f;
  double rounded = std::nearbyint(static_cast<double>(megabytes) * 100.0) / 100.0;
  rounded = std::max(rounded, 0.01);
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, rounded);
  return error == std::errc() ? std::string(text, end) : std::to_string(rounded);
}

}  // namespace Kestrel::update
