/*
 * Turns a parsed gate reply into the launch state in `Global` and names the step that follows.
 * `ApplyGateReply` takes the first package-update entry of this channel and the first server-list
 * entry of this platform, lets `ReadServerSet` work the latter out into a local `ServerSet`, and
 * only then starts writing. `DecideAfterGateReply` touches no shared state: its caller passes in
 * the values the decision needs, so it has to run after the reply is applied to see the new ones.
 */
#include "shell/launch/state/gate_reply.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/core/app_config.h"
#include "shell/core/util.h"
#include "shell/launch/state/global.h"
#include "shell/launch/state/text_fields.h"

namespace Kestrel {

namespace {

using Json = nlohmann::json;

constexpr std::string_view RULE = "======================================================";

std::int32_t DecimalOrThrow(std::string_view text, std::string_view what) {
  if (const auto value = ParseDecimalInt32(text)) return *value;
  throw GateReplyError("gate reply: " + std::string(what) + " \"" + std::string(text) + "\" is not a decimal integer");
}

// A member's value in its text form: the number 1 and the string "1" are the same.
std::string TextOf(const Json& value) {
  // `dump()` would keep the quotes of a JSON string, so strings are taken directly. Other values
  // give their JSON text: 1 becomes `1`, true becomes `true`.
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// Everything the matching server-list entry puts into `Global`, worked out
// before any of it is written.
struct ServerSet {
  std::int32_t minVersion = 0;
  std::int32_t maxVersion = 0;
  std::int32_t checkVersion = 0;
  std::int32_t resourceVersion = 0;
  std::string whiteList;
  std::string gameHost;
  // -1 stands for no port; `UrlWithPort` in global.cpp adds a port only when it is above 0.
  std::int32_t gamePort = -1;
  std::string resourceHost;
  std::string resourcePostfix;
  bool proxy = false;
};

ServerSet ReadServerSet(const ServerListData& entry) {
  ServerSet set;
  const std::vector<std::string_view> version = SplitFields(entry.GameVersion, ':');
  // Guards the indexes 0 to 3 used below. Fields after the fourth are ignored.
  if (version.size() < 4) {
    throw GateReplyError("gate reply: GameVersion \"" + entry.GameVersion + "\" has fewer than four fields");
  }
  // `GetBigVersion` reports bad text as `std::invalid_argument`. It is rethrown as
  // `GateReplyError`, the type that callers of `ApplyGateReply` catch for a refused reply, with
  // the whole `GameVersion` quoted.
  try {
    set.minVersion = Global::GetBigVersion(version[0]);
    set.maxVersion = Global::GetBigVersion(version[1]);
    set.checkVersion = Global::GetBigVersion(version[2]);
  } catch (const std::invalid_argument& error) {
    throw GateReplyError("gate reply: in GameVersion \"" + entry.GameVersion + "\": " + error.what());
  }
  set.resourceVersion = DecimalOrThrow(version[3], "resource version");

  std::string gameText = entry.GameServer;
  std::string resourceText = entry.Resource;
  if (!entry.ExtraData.empty()) {
    Json extra;
    try {
      extra = Json::parse(entry.ExtraData);
    } catch (const Json::parse_error& error) {
      throw GateReplyError("gate reply: ExtraData is not JSON (at byte " + std::to_string(error.byte) + ")");
    } catch (const Json::exception&) {
      // A number such as 1E400 is valid JSON syntax but does not fit a double, and the library
      // reports that with another exception than `parse_error`. The base class handler must stay
      // second, or it would swallow the parse errors and their byte position.
      throw GateReplyError("gate reply: ExtraData is not JSON (a number out of range)");
    }
    if (!extra.is_object()) throw GateReplyError("gate reply: ExtraData is not a JSON object");
    if (extra.contains("WhiteList")) set.whiteList = TextOf(extra["WhiteList"]);
    // With a maximum of 1.5 (10005), an app at 1.10 (10010) takes this branch, while one at
    // exactly 1.5 does not. A missing `CheckServer` or `CheckCDN` leaves the entry's regular
    // address in place.
    if (Global::CurrentBigVersion() > set.maxVersion) {
      Util::Log("Use check server data");
      if (extra.contains("CheckServer")) gameText = TextOf(extra["CheckServer"]);
      if (extra.contains("CheckCDN")) resourceText = TextOf(extra["CheckCDN"]);
      // `OpenProxy` is not consulted here, so even a value of "0" leaves the proxy on.
      set.proxy = true;
    } else {
      // `contains` comes first because `[]` on a non-const JSON object inserts a missing member as
      // null.
      set.proxy = extra.contains("OpenProxy") && TextOf(extra["OpenProxy"]) == "1";
    }
  }
  Util::Log("final game server: " + gameText);
  Util::Log("final resources server: " + resourceText);

  const std::vector<std::string_view> game = SplitFields(gameText, ':');
  // Read without a size check, so this relies on `SplitFields` giving at least one field even for
  // an empty text.
  set.gameHost = game[0];
  if (game.size() >= 2) set.gamePort = DecimalOrThrow(game[1], "game server port");
  const std::vector<std::string_view> resource = SplitFields(resourceText, ':');
  set.resourceHost = resource[0];
  if (resource.size() >= 2) set.resourcePostfix = resource[1];
  return set;
}

}  // namespace

AppliedGateReply ApplyGateReply(const GateInfo& reply) {
  if (!reply.HasServerInfo) throw GateReplyError("gate reply has no ServerInfo");
  const GateData& data = reply.ServerInfo;

  // Stays null when no entry is for this channel; the package fields in `Global` then keep their
  // earlier values.
  const PackageUpdateData* packageUpdate = nullptr;
  for (const PackageUpdateData& entry : data.PackageUpdate) {
    if (entry.ChannelID != AppConfig::ChannelID) continue;
    Util::Log(RULE);
    Util::Log("update link: " + entry.UpdateLink);
    Util::Log("update hint: " + entry.update_remark);
    Util::Log("hint switch: " + std::to_string(entry.hintSwitch));
    packageUpdate = &entry;
    break;
  }

  const ServerListData* serverSet = nullptr;
  for (const ServerListData& entry : data.ServerList) {
    Util::Log(RULE);
    Util::Log("platform: " + entry.Platform);
    Util::Log("version: " + entry.GameVersion);
    Util::Log("game server: " + entry.GameServer);
    Util::Log("resources server: " + entry.Resource);
    Util::Log("extra data: " + entry.ExtraData);
    if (entry.Platform == Global::currentPlatform) {
      serverSet = &entry;
      break;
    }
  }
  if (serverSet == nullptr) {
    throw GateReplyError("gate reply has no server set for the platform \"" + std::string(Global::currentPlatform) +
                         "\"");
  }
  // The last step that can refuse the reply. It has to stay ahead of the writes below, the
  // package-update ones included, so that a refused reply changes nothing.
  const ServerSet set = ReadServerSet(*serverSet);

  if (packageUpdate != nullptr) {
    Global::PackageUpdateLink = packageUpdate->UpdateLink;
    Global::PackageUpdateHint = packageUpdate->update_remark;
    Global::PackageButtonDesc = packageUpdate->ButtonDesc;
    Global::EnablePackageUpdateHint = packageUpdate->hintSwitch != 0;
  }
  Global::MinServerVersion = set.minVersion;
  Global::MaxServerVersion = set.maxVersion;
  Global::CheckServerVersion = set.checkVersion;
  Global::SvnVersion = set.resourceVersion;
  Global::BD = set.whiteList;
  Global::GameHost = set.gameHost;
  Global::GamePort = set.gamePort;
  Global::ResourceHost = set.resourceHost;
  Global::ResourcePostfix = set.resourcePostfix;
  Global::ServerStatus = serverSet->Status;
  Global::SpecialSwitch = serverSet->SpecialSwitch;
  Global::MaintainDesc = serverSet->MaintainDesc;
  Global::ExtraData = serverSet->ExtraData;

  AppliedGateReply applied;
  // `ResourceHost` was written just above. A host that is already an IP address gets no proxy,
  // even when the entry asks for one.
  if (set.proxy && !Global::IsIPAddress(Global::ResourceHost)) {
    Global::SetServerAddress(ServerType::Resource, Global::ResourceHost, NetworkAddressSource::DomainProxy);
    applied.forceOpenProxy = true;
  }
  return applied;
}

GateDecision DecideAfterGateReply(const GateStanding& standing) {
  // A white-listed device is not let straight through: it still goes on to the version checks.
  if (standing.serverStatus == 4 && !standing.whiteListed) return GateDecision::Maintenance;
  if (standing.currentVersion < standing.minServerVersion) return GateDecision::ForcedUpdate;
  // With a minimum of 100 and a maximum of 120, 99 is forced to update, 100 to 119 may get the
  // offer, and 120 or more goes on.
  if (standing.currentVersion >= standing.maxServerVersion) return GateDecision::GoOn;
  return standing.packageUpdateHint ? GateDecision::OptionalUpdate : GateDecision::GoOn;
}

}  // namespace Kestrel
