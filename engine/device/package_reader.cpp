#include "engine/device/package_reader.h"

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>

namespace engine {
namespace {

constexpr std::string_view PACKAGE_PREFIX = "jar:file://";
constexpr std::string_view FILE_PREFIX = "file://";
constexpr std::string_view ENTRY_SEPARATOR = "!/";

// A package opened only for reading: discarded, never written back.
struct ArchiveDiscarder {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDiscarder>;
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

PackageReadResult ReadPlainFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {{}, "cannot read " + path + ": " + std::strerror(errno)};
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return {{}, "cannot read " + path + ": it is a folder"};
  const auto size = std::filesystem::file_size(path, error);
  if (error) return {{}, "cannot read " + path + ": " + error.message()};
  std::string content(static_cast<std::size_t>(size), '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  if (static_cast<std::size_t>(in.gcount()) != content.size()) {
    return {{}, "cannot read " + path + ": the file ended early"};
  }
  return {std::move(content), {}};
}

}  // namespace

struct PackageReader::OpenPackage {
  std::string path;
  Archive archive;
};

PackageReader::PackageReader() = default;
PackageReader::~PackageReader() = default;
PackageReader::PackageReader(PackageReader&&) noexcept = default;
PackageReader& PackageReader::operator=(PackageReader&&) noexcept = default;

PackageReadResult PackageReader::Read(std::string_view location) {
  if (location.starts_with(PACKAGE_PREFIX)) {
    const std::string_view rest = location.substr(PACKAGE_PREFIX.size());
    const auto separator = rest.find(ENTRY_SEPARATOR);
    if (separator == std::string_view::npos || separator == 0) {
      return {{},
              "cannot read " + std::string(location) + ": not a package location (\"" + std::string(PACKAGE_PREFIX) +
                  "<package>!/<entry>\")"};
    }
    return ReadEntry(std::string(rest.substr(0, separator)),
                     std::string(rest.substr(separator + ENTRY_SEPARATOR.size())));
  }
  if (location.starts_with(FILE_PREFIX)) return ReadPlainFile(std::string(location.substr(FILE_PREFIX.size())));
  return ReadPlainFile(std::string(location));
}

PackageReadResult PackageReader::ReadEntry(const std::string& package, const std::string& entry) {
  if (package_ == nullptr || package_->path != package) {
    package_.reset();
    int code = 0;
    Archive archive(zip_open(package.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (archive == nullptr) {
      zip_error_t error;
      zip_error_init_with_code(&error, code);
      std::string reason = zip_error_strerror(&error);
      zip_error_fini(&error);
      return {{}, "cannot open package " + package + ": " + reason};
    }
    package_ = std::make_unique<OpenPackage>(OpenPackage{package, std::move(archive)});
  }
  zip_t* archive = package_->archive.get();
  const std::string where = entry + " in package " + package;

  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat(archive, entry.c_str(), 0, &stat) != 0) {
    return {{}, "cannot read " + where + ": " + zip_strerror(archive)};
  }
  if ((stat.valid & ZIP_STAT_SIZE) == 0) return {{}, "cannot read " + where + ": its size is not recorded"};
  const Entry file(zip_fopen(archive, entry.c_str(), 0));
  if (file == nullptr) return {{}, "cannot read " + where + ": " + zip_strerror(archive)};

  std::string content(static_cast<std::size_t>(stat.size), '\0');
  std::size_t filled = 0;
  while (filled < content.size()) {
    const zip_int64_t got = zip_fread(file.get(), content.data() + filled, content.size() - filled);
    if (got < 0) return {{}, "cannot read " + where + ": " + zip_file_strerror(file.get())};
    if (got == 0) return {{}, "cannot read " + where + ": the entry ended early"};
    filled += static_cast<std::size_t>(got);
  }
  return {std::move(content), {}};
}

}  // namespace engine
