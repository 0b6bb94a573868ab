#include "shell/core/configuration.h"

#include <fstream>
#include <limits>
#include <sstream>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

namespace Kestrel {
namespace {

using nlohmann::json;

using IntMember = std::int32_t Configuration::*;
using TextMember = std::string Configuration::*;
using PlatformMember = EmulatedPlatform Configuration::*;

// One row per file member: its JSON name, where it lands, and whether it is a
// key whose value must never be printed.
struct MemberRow {
  std::string_view name;
  std::variant<IntMember, TextMember, PlatformMember> member;
  bool secret = false;
};

constexpr std::pair<std::string_view, EmulatedPlatform> kPlatformNames[] = {
    {"desktop", EmulatedPlatform::Desktop},
    {"editor", EmulatedPlatform::Editor},
    {"android", EmulatedPlatform::Android},
    {"ios", EmulatedPlatform::IOS},
};

const std::vector<MemberRow>& MemberTable() {
  static const std::vector<MemberRow> rows = {
      {"channelId", &Configuration::channelId},
      {"channelVersion", &Configuration::channelVersion},
      {"majorVersion", &Configuration::majorVersion},
      {"minorVersion", &Configuration::minorVersion},
      {"serverName", &Configuration::serverName},
      {"platformId", &Configuration::platformId},
      {"shareImageName", &Configuration::shareImageName},
      {"gateHost", &Configuration::gateHost},
      {"proxyHost", &Configuration::proxyHost},
      {"httpDnsAddress", &Configuration::httpDnsAddress},
      {"httpDnsAccountId", &Configuration::httpDnsAccountId},
      {"httpDnsKey", &Configuration::httpDnsKey, true},
      {"problemReportHost", &Configuration::problemReportHost},
      {"entryL", &Configuration::entryL, true},
      {"entryP", &Configuration::entryP, true},
      {"entryG", &Configuration::entryG, true},
      {"keysIv", &Configuration::keysIv, true},
      {"platform", &Configuration::platform},
      {"dataPath", &Configuration::dataPath},
      {"writableDataFolder", &Configuration::writableDataFolder},
      {"streamingAssetsFolder", &Configuration::streamingAssetsFolder},
      {"deviceId", &Configuration::deviceId},
  };
  return rows;
}

std::string_view PlatformName(EmulatedPlatform platform) {
  for (const auto& [name, value] : kPlatformNames) {
    if (value == platform) return name;
  }
  return "desktop";
}

std::string KnownPlatformNames() {
  std::string names;
  for (const auto& [name, value] : kPlatformNames) {
    if (!names.empty()) names += ", ";
    names += name;
  }
  return names;
}

// Reads one member into `into`; an error text (without the file name) on a
// value of the wrong kind. Values are never quoted back: the member may be a key.
std::optional<std::string> ReadMember(const MemberRow& row, const json& value, Configuration& into) {
  const std::string quoted = "member \"" + std::string(row.name) + "\"";
  const std::string got = std::string(", got ") + value.type_name();
  if (const auto* intMember = std::get_if<IntMember>(&row.member)) {
    if (!value.is_number_integer()) return quoted + " must be an integer" + got;
    const bool fits = value.is_number_unsigned()
                          ? value.get<std::uint64_t>() <= std::uint64_t{std::numeric_limits<std::int32_t>::max()}
                          : value.get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                                value.get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
    if (!fits) return quoted + " must fit in 32 bits, got " + value.dump();
    into.*(*intMember) = static_cast<std::int32_t>(value.get<std::int64_t>());
    return std::nullopt;
  }
  if (const auto* textMember = std::get_if<TextMember>(&row.member)) {
    if (!value.is_string()) return quoted + " must be a string" + got;
    into.*(*textMember) = value.get<std::string>();
    return std::nullopt;
  }
  const auto platformMember = std::get<PlatformMember>(row.member);
  if (!value.is_string()) return quoted + " must be a string (one of " + KnownPlatformNames() + ")" + got;
  const auto text = value.get<std::string>();
  for (const auto& [name, platform] : kPlatformNames) {
    if (text == name) {
      into.*platformMember = platform;
      return std::nullopt;
    }
  }
  return quoted + " must be one of " + KnownPlatformNames() + ", got \"" + text + "\"";
}

}  // namespace

Configuration& Configuration::Active() {
  static Configuration active;
  return active;
}

std::optional<std::string> Configuration::LoadInto(Configuration& into, const std::filesystem::path& file) {
  const std::string fileName = file.string();
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) {
    return "cannot read configuration " + fileName + ": " +
           (std::filesystem::exists(file, error) ? "not a regular file" : "no such file");
  }
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return "cannot read configuration " + fileName + ": the file does not open";

  json document;
  try {
    document = json::parse(stream);
  } catch (const json::parse_error& parseError) {
    return fileName + ": not valid JSON: " + parseError.what();
  }
  if (!document.is_object()) {
    return fileName + ": the top level must be an object, got " + std::string(document.type_name());
  }

  // Fill a copy so that a bad member leaves `into` as it was.
  Configuration loaded = into;
  const auto& table = MemberTable();
  for (const auto& [name, value] : document.items()) {
    const MemberRow* row = nullptr;
    for (const auto& candidate : table) {
      if (candidate.name == name) row = &candidate;
    }
    if (row == nullptr) return fileName + ": unknown member \"" + name + "\"";
    if (auto problem = ReadMember(*row, value, loaded)) return fileName + ": " + *problem;
  }
  into = std::move(loaded);
  return std::nullopt;
}

std::string Configuration::Describe() const {
  std::ostringstream out;
  for (const auto& row : MemberTable()) {
    out << row.name << ": ";
    std::visit(
        [&](auto member) {
          using Member = decltype(member);
          if constexpr (std::is_same_v<Member, IntMember>) {
            out << this->*member;
          } else if constexpr (std::is_same_v<Member, TextMember>) {
            const std::string& text = this->*member;
            if (row.secret) {
              out << '<' << text.size() << " bytes>";
            } else {
              out << '"' << text << '"';
            }
          } else {
            out << PlatformName(this->*member);
          }
        },
        row.member);
    out << '\n';
  }
  return out.str();
}

}  // namespace Kestrel
