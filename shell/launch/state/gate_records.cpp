#include "shell/launch/state/gate_records.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "shell/core/util.h"

namespace {

using Json = nlohmann::json;
using Kestrel::GateReplyError;

// Whether the client acts on a member. A member it acts on must have its
// type, or the reply is refused; a member it never reads cannot refuse the
// reply: of the wrong type, it is passed over (its field stays at zero) and a
// warning names it, so a gate that sends, say, a number for a flag no client
// looks at still lets every client in.
enum class Use { Read, Unread };

void Mismatch(const std::string& problem, Use use) {
  if (use == Use::Read) throw GateReplyError("gate reply: " + problem);
  Kestrel::Util::LogWarning("gate reply: " + problem + "; the client does not read it and passes it over");
}

void WrongType(const std::string& member, std::string_view expected, const Json& value, Use use) {
  Mismatch(member + " must be " + std::string(expected) + ", not " + value.type_name(), use);
}

// A member of `object`, or nullptr when it is absent or null.
const Json* Member(const Json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

std::string MemberName(std::string_view where, const char* name) {
  return std::string(where) + "." + name;
}

void Read(const Json& object, const char* name, std::string_view where, std::string& into, Use use = Use::Read) {
  if (const Json* value = Member(object, name)) {
    if (!value->is_string()) return WrongType(MemberName(where, name), "a string", *value, use);
    into = value->get<std::string>();
  }
}

void Read(const Json& object, const char* name, std::string_view where, bool& into, Use use = Use::Read) {
  if (const Json* value = Member(object, name)) {
    if (!value->is_boolean()) return WrongType(MemberName(where, name), "true or false", *value, use);
    into = value->get<bool>();
  }
}

void Read(const Json& object, const char* name, std::string_view where, std::int32_t& into, Use use = Use::Read) {
  const Json* value = Member(object, name);
  if (value == nullptr) return;
  const std::string member = MemberName(where, name);
  if (!value->is_number_integer()) return WrongType(member, "an integer", *value, use);
  const bool fits = value->is_number_unsigned()
                        ? value->get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max()
                        : value->get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                              value->get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
  if (!fits) return Mismatch(member + " is out of the 32-bit range: " + value->dump(), use);
  into = static_cast<std::int32_t>(value->get<std::int64_t>());
}

template <typename Record, typename ReadOne>
void ReadList(const Json& object, const char* name, std::string_view where, std::vector<Record>& into, ReadOne readOne,
              Use use = Use::Read) {
  const Json* list = Member(object, name);
  if (list == nullptr) return;
  const std::string member = MemberName(where, name);
  if (!list->is_array()) return WrongType(member, "an array", *list, use);
  into.reserve(list->size());
  for (std::size_t index = 0; index < list->size(); ++index) {
    const Json& entry = (*list)[index];
    const std::string entryName = member + "[" + std::to_string(index) + "]";
    if (!entry.is_object()) {
      WrongType(entryName, "an object", entry, use);
      continue;
    }
    readOne(entry, entryName, into.emplace_back());
  }
}

// The client reads a server set's version, platform, servers, status and the
// texts it hands on; the key, the name and `BgUpdate` it never looks at.
void ReadServerList(const Json& json, const std::string& where, ServerListData& entry) {
  Read(json, "ServerKey", where, entry.ServerKey, Use::Unread);
  Read(json, "GameVersion", where, entry.GameVersion);
  Read(json, "Platform", where, entry.Platform);
  Read(json, "Name", where, entry.Name, Use::Unread);
  Read(json, "GameServer", where, entry.GameServer);
  Read(json, "Resource", where, entry.Resource);
  Read(json, "MaintainDesc", where, entry.MaintainDesc);
  Read(json, "Status", where, entry.Status);
  Read(json, "BgUpdate", where, entry.BgUpdate, Use::Unread);
  Read(json, "SpecialSwitch", where, entry.SpecialSwitch);
  Read(json, "ExtraData", where, entry.ExtraData);
}

void ReadChannel(const Json& json, const std::string& where, ChannelData& entry) {
  Read(json, "ChannelID", where, entry.ChannelID, Use::Unread);
  Read(json, "ChannelName", where, entry.ChannelName, Use::Unread);
}

void ReadPackageUpdate(const Json& json, const std::string& where, PackageUpdateData& entry) {
  Read(json, "ChannelID", where, entry.ChannelID);
  Read(json, "UpdateLink", where, entry.UpdateLink);
  Read(json, "Remark", where, entry.Remark, Use::Unread);
  Read(json, "update_remark", where, entry.update_remark);
  Read(json, "ButtonDesc", where, entry.ButtonDesc);
  Read(json, "hintSwitch", where, entry.hintSwitch);
}

GateData ReadGateData(const Json& json, std::string_view where) {
  GateData data;
  if (!json.is_object()) {
    WrongType(std::string(where), "an object", json, Use::Read);
    return data;
  }
  ReadList(json, "ServerList", where, data.ServerList, ReadServerList);
  ReadList(json, "Channel", where, data.Channel, ReadChannel, Use::Unread);
  ReadList(json, "PackageUpdate", where, data.PackageUpdate, ReadPackageUpdate);
  return data;
}

Json Parse(std::string_view jsonText) {
  try {
    return Json::parse(jsonText);
  } catch (const Json::parse_error& error) {
    // The position only: the text may be anything the network sent.
    throw GateReplyError("gate reply is not JSON (at byte " + std::to_string(error.byte) + ")");
  } catch (const Json::exception&) {
    // A number too large for any type is refused while parsing, as out_of_range.
    throw GateReplyError("gate reply is not JSON (a number out of range)");
  }
}

}  // namespace

GateData GateData::CreateFromJSON(std::string_view jsonText) {
  return ReadGateData(Parse(jsonText), "ServerInfo");
}

GateInfo GateInfo::CreateFromJSON(std::string_view jsonText) {
  const Json json = Parse(jsonText);
  GateInfo info;
  if (!json.is_object()) {
    WrongType("the document", "an object", json, Use::Read);
    return info;
  }
  Read(json, "StatusCode", "the document", info.StatusCode, Use::Unread);
  Read(json, "Debug", "the document", info.Debug, Use::Unread);
  if (const Json* serverInfo = Member(json, "ServerInfo")) {
    info.ServerInfo = ReadGateData(*serverInfo, "ServerInfo");
    info.HasServerInfo = true;
  }
  return info;
}
