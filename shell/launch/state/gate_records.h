#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The gate server's reply: which game and resource servers to use for each
// platform, which app versions are allowed, maintenance, and where a newer
// app package is offered for each channel. Plain records, read from the
// reply's JSON text; member names match the JSON members exactly.
//
// Reading: members not listed are ignored; a listed member that is missing
// (or JSON null) leaves its field at zero, false or empty. A member the client
// reads (the version, platform, servers, status and texts of a server set,
// and a package-update entry's channel, link, texts and switch) of the wrong
// JSON type, a text that is not JSON, or a document that is not an object
// throws `GateReplyError` naming the member, so a malformed reply takes the
// gate's one error path instead of half-filling the address state. A member
// the client never reads (`StatusCode`, `Debug`, `Channel`, `ServerKey`,
// `Name`, `BgUpdate`, `Remark`) cannot refuse the reply: of the wrong type it
// stays at zero, and a warning names it.

struct ServerListData {
  std::string ServerKey;
  // "min:max:check:resource", e.g. "1.5:1.10:1.10:345".
  std::string GameVersion;
  std::string Platform;
  std::string Name;
  std::string GameServer;  // host, optionally ":" port
  std::string Resource;    // host, optionally ":" path prefix
  std::string MaintainDesc;
  std::int32_t Status = 0;  // 4: maintenance
  bool BgUpdate = false;
  std::string SpecialSwitch;
  std::string ExtraData;  // empty, or the text of a JSON object

  friend bool operator==(const ServerListData&, const ServerListData&) = default;
};

struct ChannelData {
  std::int32_t ChannelID = 0;
  std::string ChannelName;

  friend bool operator==(const ChannelData&, const ChannelData&) = default;
};

struct PackageUpdateData {
  std::int32_t ChannelID = 0;
  std::string UpdateLink;
  std::string Remark;
  std::string update_remark;
  std::string ButtonDesc;
  std::int32_t hintSwitch = 0;  // not 0: an optional update is offered

  friend bool operator==(const PackageUpdateData&, const PackageUpdateData&) = default;
};

struct GateData {
  std::vector<ServerListData> ServerList;
  std::vector<ChannelData> Channel;
  std::vector<PackageUpdateData> PackageUpdate;

  friend bool operator==(const GateData&, const GateData&) = default;
  static GateData CreateFromJSON(std::string_view jsonText);
};

struct GateInfo {
  std::int32_t StatusCode = 0;
  std::string Debug;
  GateData ServerInfo;
  // Whether the document named `ServerInfo` at all (an empty object counts).
  bool HasServerInfo = false;

  friend bool operator==(const GateInfo&, const GateInfo&) = default;
  static GateInfo CreateFromJSON(std::string_view jsonText);
};

namespace Kestrel {

// A gate reply that cannot be read as the records above.
class GateReplyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace Kestrel
