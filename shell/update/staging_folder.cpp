#include "shell/update/staging_folder.h"

#include <algorithm>
#include <system_error>

#include "shell/crypto/md5.h"
#include "shell/update/resource_names.h"

namespace Kestrel::update {
namespace {

// Every name ends in ".part": nothing here is ever a whole resource.
constexpr std::string_view kPartSuffix = ".part";
constexpr std::string_view kValidatorSuffix = ".validator.part";
constexpr std::string_view kTemporarySuffix = ".write.part";

// "<32 hex digits>.part": a download's body.
bool IsDownload(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  return name.size() == 32 + kPartSuffix.size() && name.ends_with(kPartSuffix) && name.find('.') == 32;
}

}  // namespace

StagingFolder::StagingFolder(std::filesystem::path dataRoot)
    : dataRoot_(std::move(dataRoot)), folder_(dataRoot_ / std::string(kStagingFolderName)) {}

std::filesystem::path StagingFolder::PartOf(std::string_view md5) const {
  return folder_ / (std::string(md5) + std::string(kPartSuffix));
}

std::filesystem::path StagingFolder::ValidatorOf(std::string_view md5) const {
  return folder_ / (std::string(md5) + std::string(kValidatorSuffix));
}

std::filesystem::path StagingFolder::TemporaryFor(const std::filesystem::path& destination) const {
  // Named from the destination, so two files written at once never share
  // one, and a kill's leftover is simply overwritten by the next write.
  const std::string text = destination.lexically_normal().string();
  const std::string hash =
      Crypto::Md5Hex(Crypto::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  return folder_ / (hash + std::string(kTemporarySuffix));
}

std::optional<std::string> StagingFolder::Make() const {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  if (error) return "cannot create folder " + folder_.string() + ": " + error.message();
  return std::nullopt;
}

void StagingFolder::Discard(std::string_view md5) const {
  std::error_code error;
  std::filesystem::remove(PartOf(md5), error);
  std::filesystem::remove(ValidatorOf(md5), error);
}

void StagingFolder::Clear() const {
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(folder_, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    std::error_code removeError;
    std::filesystem::remove_all(it->path(), removeError);
  }
}

std::vector<std::string> StagingFolder::KeepOnlyResumable(
    const std::unordered_map<std::string, std::int64_t>& wanted) const {
  std::vector<std::string> removed;
  std::error_code error;
  std::vector<std::filesystem::path> entries;
  for (auto it = std::filesystem::directory_iterator(folder_, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    entries.push_back(it->path());
  }
  const auto remove = [&](const std::filesystem::path& path, const std::string& why) {
    std::error_code removeError;
    std::filesystem::remove_all(path, removeError);
    removed.push_back("removed " + path.string() + ": " + why);
  };
  // Parts first, so a validator is judged by the parts that stay.
  std::stable_partition(entries.begin(), entries.end(),
                        [](const std::filesystem::path& path) { return IsDownload(path); });
  for (const auto& path : entries) {
    const std::string name = path.filename().string();
    std::error_code statError;
    const bool regular = std::filesystem::is_regular_file(std::filesystem::symlink_status(path, statError));
    if (IsDownload(path) && regular) {
      const std::string md5 = name.substr(0, name.size() - kPartSuffix.size());
      const auto listed = wanted.find(md5);
      const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path, statError));
      if (listed == wanted.end()) {
        remove(path, "no file of the index has its digest now");
      } else if (statError || size > listed->second) {
        remove(path, "longer than its index line says");
      } else if (size < listed->second && !std::filesystem::is_regular_file(ValidatorOf(md5), statError)) {
        remove(path, "no validator to continue it with");
      }
    } else if (name.ends_with(kValidatorSuffix) && regular) {
      const std::string md5 = name.substr(0, name.size() - kValidatorSuffix.size());
      if (!std::filesystem::is_regular_file(PartOf(md5), statError) || !wanted.contains(md5)) {
        remove(path, "no download of its own");
      }
    } else {
      remove(path, name.ends_with(kTemporarySuffix) ? "a write that never ended" : "not the update's");
    }
  }
  return removed;
}

}  // namespace Kestrel::update
