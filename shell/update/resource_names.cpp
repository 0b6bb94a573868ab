#include "shell/update/resource_names.h"

#include <array>

#include "shell/core/app_const.h"
#include "shell/update/game_manager.h"
#include "shell/update/index_file.h"

namespace Kestrel::update {
namespace {

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool EscapedInUrlPath(unsigned char byte) {
  if (byte < 0x20 || byte == 0x7F) return true;
  constexpr std::string_view kEscaped = " \"#%<>?\\^`{|}";
  return kEscaped.find(static_cast<char>(byte)) != std::string_view::npos;
}

}  // namespace

std::optional<std::string> ReservedNameRefusal(std::string_view name) {
  const std::array<std::string_view, 4> files = {AppConst::FILE_LIST_NAME, GameManager::EXTRACT_VERSION_FILE,
                                                 kIndexSignatureName, kVerifiedRecordName};
  for (const auto file : files) {
    if (EqualsIgnoringCase(name, file)) return "the name " + std::string(file) + ", which the update keeps for itself";
  }
  const std::string_view first = name.substr(0, name.find('/'));
  if (EqualsIgnoringCase(first, kStagingFolderName)) {
    return "a name in " + std::string(kStagingFolderName) + "/, the folder the update keeps for itself";
  }
  return std::nullopt;
}

std::string UrlPathOf(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string path;
  path.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (EscapedInUrlPath(byte)) {
      path += '%';
      path += kHex[byte >> 4];
      path += kHex[byte & 0xF];
    } else {
      path += c;
    }
  }
  return path;
}

std::optional<std::string> CdnRiskOf(std::string_view name) {
  if (const auto refusal = RefusalOfName(name)) return "the update refuses it: " + *refusal;
  bool escaped = false;
  bool plus = false;
  bool beyondAscii = false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    escaped = escaped || EscapedInUrlPath(byte);
    plus = plus || c == '+';
    beyondAscii = beyondAscii || byte >= 0x80;
  }
  if (escaped) return "its URL must escape some of its bytes (as " + UrlPathOf(name) + "), which some CDNs mishandle";
  if (plus) return "it holds '+', which some CDNs read as a space";
  if (beyondAscii) return "it holds bytes beyond ASCII, which some CDNs and upload tools normalise";
  return std::nullopt;
}

}  // namespace Kestrel::update
