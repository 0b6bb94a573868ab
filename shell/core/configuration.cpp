#include "shell/core/configuration.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "shell/core/regular_file.h"

namespace Kestrel {
namespace {

using nlohmann::json;

using IntMember = std::int32_t Configuration::*;
using TextMember = std::string Configuration::*;
using PlatformMember = EmulatedPlatform Configuration::*;
using FlagMember = bool Configuration::*;

// One row per file member: its JSON name, where it lands, and whether it is a
// key whose value must never be printed.
struct MemberRow {
  std::string_view name;
  std::variant<IntMember, TextMember, PlatformMember, FlagMember> member;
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
      {"indexPublicKey", &Configuration::indexPublicKey},
      {"downloadConnections", &Configuration::downloadConnections},
      {"hashEveryFile", &Configuration::hashEveryFile},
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

// A text as a JSON string literal, so that a quoted name or value stays on
// one line whatever it holds.
std::string Quoted(std::string_view text) {
  return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Reads one member into `into`; an error text (without the file name) on a
// value of the wrong kind. Values of keys are never quoted back, nor are
// their characters.
std::optional<std::string> ReadMember(const MemberRow& row, const json& value, const std::string& numberText,
                                      Configuration& into) {
  const std::string quoted = "member \"" + std::string(row.name) + "\"";
  const std::string got = std::string(", got ") + value.type_name();
  if (const auto* intMember = std::get_if<IntMember>(&row.member)) {
    constexpr auto kLowest = std::numeric_limits<std::int32_t>::min();
    constexpr auto kHighest = std::numeric_limits<std::int32_t>::max();
    const std::string outOfRange = quoted + " is out of range: " + numberText + " is not from " +
                                   std::to_string(kLowest) + " to " + std::to_string(kHighest);
    // An integer too long for 64 bits reaches here as a floating-point number.
    if (value.is_number_float()) {
      const double number = value.get<double>();
      const bool integral =
          std::isfinite(number) && std::trunc(number) == number && numberText.find_first_of(".eE") == std::string::npos;
      return integral ? outOfRange : quoted + " must be an integer" + got;
    }
    if (!value.is_number_integer()) return quoted + " must be an integer" + got;
    const bool fits = value.is_number_unsigned()
                          ? value.get<std::uint64_t>() <= std::uint64_t{kHighest}
                          : value.get<std::int64_t>() >= kLowest && value.get<std::int64_t>() <= kHighest;
    if (!fits) return outOfRange;
    into.*(*intMember) = static_cast<std::int32_t>(value.get<std::int64_t>());
    return std::nullopt;
  }
  if (const auto* textMember = std::get_if<TextMember>(&row.member)) {
    if (!value.is_string()) return quoted + " must be a string" + got;
    into.*(*textMember) = value.get<std::string>();
    return std::nullopt;
  }
  if (const auto* flagMember = std::get_if<FlagMember>(&row.member)) {
    if (!value.is_boolean()) return quoted + " must be true or false" + got;
    into.*(*flagMember) = value.get<bool>();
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
  return quoted + " must be one of " + KnownPlatformNames() + ", got " + Quoted(text);
}

// What the ciphers need of each key; checked once, when the configuration
// loads, so that a wrong key stops the start and not every later call.
struct KeyRule {
  std::string_view name;
  TextMember member;
  std::size_t bytes;
  std::string_view use;
};

constexpr KeyRule kKeyRules[] = {
    {"entryL", &Configuration::entryL, 32, "the AES-256 script key"},
    {"entryP", &Configuration::entryP, 16, "the AES-128 gate key"},
    {"keysIv", &Configuration::keysIv, 8, "the IV of the protocol cipher"},
    {"httpDnsKey", &Configuration::httpDnsKey, 8, "the DES key of HTTPDNS names"},
    {"entryG", &Configuration::entryG, 8, "lower-case letters a to z"},
};

std::optional<std::string> CheckKeys(const Configuration& configuration) {
  if (configuration.downloadConnections < 1 ||
      configuration.downloadConnections > Configuration::kMostDownloadConnections) {
    return "member \"downloadConnections\" must be from 1 to " +
           std::to_string(Configuration::kMostDownloadConnections) + " (files downloaded at once), got " +
           std::to_string(configuration.downloadConnections);
  }
  const std::string& publicKey = configuration.indexPublicKey;
  if (!publicKey.empty() && (publicKey.size() != 64 || !std::all_of(publicKey.begin(), publicKey.end(), [](char c) {
                               return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                             }))) {
    return "member \"indexPublicKey\" must be empty or 64 hex digits (the Ed25519 key the index is signed with)";
  }
  for (const auto& rule : kKeyRules) {
    const std::string& key = configuration.*rule.member;
    const std::string expected = "member \"" + std::string(rule.name) + "\" must be " + std::to_string(rule.bytes) +
                                 " bytes (" + std::string(rule.use) + ")";
    if (key.size() != rule.bytes) return expected + ", got " + std::to_string(key.size());
    if (rule.member == &Configuration::entryG &&
        !std::all_of(key.begin(), key.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
      return expected + ", got other characters";
    }
  }
  return std::nullopt;
}

// The JSON reader's description of a syntax error, with everything taken from
// the input left out: the token it last read and the code of an unescaped
// control character. Only the position and the kind of error remain.
std::string SyntaxErrorReason(const std::string& readerMessage, const std::string& lastToken) {
  std::string reason = readerMessage;
  if (const auto column = reason.find("column "); column != std::string::npos) {
    if (const auto colon = reason.find(": ", column); colon != std::string::npos) reason.erase(0, colon + 2);
  }
  const std::string lastRead = "; last read: '" + lastToken + "'";
  if (const auto at = reason.find(lastRead); at != std::string::npos) {
    reason.erase(at, lastRead.size());
  } else if (const auto from = reason.find("; last read: "); from != std::string::npos) {
    reason.erase(from);  // a token quoted in another form: drop all that follows
  }
  if (const auto at = reason.find("control character"); at != std::string::npos) {
    const auto end = reason.find(';', at);
    reason.replace(at, end == std::string::npos ? std::string::npos : end - at, "unescaped control character");
  }
  return reason;
}

// Walks the document once before it is built, for what the built document no
// longer shows: a member named twice, the text of each top-level number, and
// which member a syntax error is in.
class DocumentSurvey : public json::json_sax_t {
 public:
  bool null() override { return Value(); }
  bool boolean(bool /*value*/) override { return Value(); }
  bool number_integer(number_integer_t /*value*/) override { return Value(); }
  bool number_unsigned(number_unsigned_t /*value*/) override { return Value(); }
  bool number_float(number_float_t /*value*/, const string_t& text) override {
    if (depth_ == 1 && inMember_) numberTexts[member_] = text;
    return Value();
  }
  bool string(string_t& /*value*/) override { return Value(); }
  bool binary(binary_t& /*value*/) override { return Value(); }
  bool start_object(std::size_t /*elements*/) override { return Open(); }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t /*elements*/) override { return Open(); }
  bool end_array() override { return Close(); }
  bool key(string_t& name) override {
    if (depth_ != 1) return true;
    if (!seen_.insert(name).second && !duplicate) duplicate = name;
    member_ = name;
    inMember_ = true;
    return true;
  }
  bool parse_error(std::size_t position, const std::string& lastToken,
                   const nlohmann::detail::exception& error) override {
    syntaxError = SyntaxError{position, SyntaxErrorReason(error.what(), lastToken),
                              inMember_ ? std::optional(member_) : std::nullopt};
    return false;
  }

  struct SyntaxError {
    std::size_t position;  // characters read, the offending one included
    std::string reason;
    std::optional<std::string> member;  // the top-level member whose value it is in
  };
  std::optional<SyntaxError> syntaxError;
  std::optional<std::string> duplicate;
  std::map<std::string, std::string> numberTexts;  // as written, for floating-point members

 private:
  bool Value() {
    if (depth_ == 1) inMember_ = false;
    return true;
  }
  bool Open() {
    ++depth_;
    return true;
  }
  bool Close() {
    --depth_;
    return Value();
  }

  int depth_ = 0;
  std::string member_;
  bool inMember_ = false;
  std::set<std::string> seen_;
};

// "line 3, column 14" for the character at `position` (1-based, as the
// reader counts); columns count bytes.
std::string LineAndColumn(std::string_view text, std::size_t position) {
  const std::size_t index = std::min(position == 0 ? 0 : position - 1, text.size());
  const auto before = text.substr(0, index);
  const auto line = 1 + std::count(before.begin(), before.end(), '\n');
  const auto lastBreak = before.rfind('\n');
  const auto column = index - (lastBreak == std::string_view::npos ? 0 : lastBreak + 1) + 1;
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

Configuration& Configuration::Active() {
  static Configuration active;
  return active;
}

std::optional<std::string> Configuration::LoadInto(Configuration& into, const std::filesystem::path& file) {
  std::string content;
  if (auto failure = ReadRegularFile(file, MAX_FILE_SIZE, content)) {
    return "cannot read configuration " + file.string() + ": " + *failure;
  }
  return LoadTextInto(into, content, file.string());
}

std::optional<std::string> Configuration::LoadTextInto(Configuration& into, std::string_view text,
                                                       std::string_view sourceName) {
  const std::string source(sourceName);
  DocumentSurvey survey;
  json::sax_parse(text, &survey);
  if (const auto& error = survey.syntaxError) {
    return source + ": not valid JSON at " + LineAndColumn(text, error->position) +
           (error->member ? ", in the value of member " + Quoted(*error->member) : std::string()) + ": " +
           error->reason;
  }
  const json document = json::parse(text);
  if (!document.is_object()) {
    return source + ": the top level must be an object, got " + std::string(document.type_name());
  }
  if (survey.duplicate) return source + ": member " + Quoted(*survey.duplicate) + " is given more than once";

  // Fill a copy so that a bad member leaves `into` as it was.
  Configuration loaded = into;
  const auto& table = MemberTable();
  for (const auto& item : document.items()) {
    const std::string& name = item.key();
    const json& value = item.value();
    const auto row =
        std::find_if(table.begin(), table.end(), [&](const MemberRow& candidate) { return candidate.name == name; });
    if (row == table.end()) return source + ": unknown member " + Quoted(name);
    const auto numberText = survey.numberTexts.find(name);
    if (auto problem = ReadMember(*row, value,
                                  numberText == survey.numberTexts.end() ? value.dump() : numberText->second, loaded)) {
      return source + ": " + *problem;
    }
  }
  if (auto problem = CheckKeys(loaded)) return source + ": " + *problem;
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
          } else if constexpr (std::is_same_v<Member, FlagMember>) {
            out << (this->*member ? "true" : "false");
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
