#include "apps/kestrel-devserver/gate_document.h"

#include <nlohmann/json.hpp>

#include "shell/core/regular_file.h"
#include "shell/crypto/data_decode.h"

namespace Kestrel::DevServer {

std::optional<std::string> GateDocument::Read(std::string& error) const {
  std::string text;
  if (const auto failure = ReadRegularFile(file_, MAX_FILE_SIZE, text)) {
    error = "cannot read the gate file " + file_.string() + ": " + *failure;
    return std::nullopt;
  }
  const std::string port = std::to_string(gamePort_);
  for (auto at = text.find(kGamePortPlaceholder); at != std::string::npos;
       at = text.find(kGamePortPlaceholder, at + port.size())) {
    text.replace(at, kGamePortPlaceholder.size(), port);
  }
  try {
    if (!nlohmann::json::parse(text).is_object()) {
      error = "the gate file " + file_.string() + " is not a JSON object";
      return std::nullopt;
    }
  } catch (const nlohmann::json::parse_error& parseError) {
    error = "the gate file " + file_.string() + " is not valid JSON: " + parseError.what();
    return std::nullopt;
  }
  return text;
}

std::string GateDocument::Starter(std::string_view cdnHost, int channelId) {
  const nlohmann::ordered_json serverSet = {
      {"ServerKey", "dev"},
      {"GameVersion", "1.0:1.10:1.10:1"},
      {"Platform", "android"},
      {"Name", "Kestrel development"},
      {"GameServer", "127.0.0.1:" + std::string(kGamePortPlaceholder)},
      {"Resource", std::string(cdnHost)},
      {"MaintainDesc", "The development server is down for maintenance."},
      {"Status", 0},
      {"BgUpdate", false},
      {"SpecialSwitch", ""},
      {"ExtraData", ""},
  };
  const nlohmann::ordered_json packageUpdate = {
      {"ChannelID", channelId}, {"UpdateLink", ""}, {"Remark", ""},
      {"update_remark", ""},    {"ButtonDesc", ""}, {"hintSwitch", 0},
  };
  const nlohmann::ordered_json document = {
      {"StatusCode", 0},
      {"Debug", ""},
      {"ServerInfo",
       {{"ServerList", nlohmann::ordered_json::array({serverSet})},
        {"Channel", nlohmann::ordered_json::array({{{"ChannelID", channelId}, {"ChannelName", "development"}}})},
        {"PackageUpdate", nlohmann::ordered_json::array({packageUpdate})}}},
  };
  return document.dump(2) + "\n";
}

bool IsGateRequest(std::string_view formFieldM, std::string_view gateKey) {
  // DecryptLuaProto answers empty text for anything it cannot decrypt.
  return !formFieldM.empty() && DataDecode::DecryptLuaProto(formFieldM, false, gateKey) == "{}";
}

}  // namespace Kestrel::DevServer
