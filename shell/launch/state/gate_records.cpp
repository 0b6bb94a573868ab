#include "shell/launch/state/gate_records.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;
using Kestrel::GateReplyError;

[[noreturn]] void WrongType(std::string_view where, std::string_view expected, const Json& value) {
  throw GateReplyError("gate reply: " + std::string(where) + " must be " + std::string(expected) + ", not " +
                       value.type_name());
}

// A member of `object`, or nullptr when it is absent or null.
const Json* Member(const Json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

void Read(const Json& object, const char* name, std::string_view where, std::string& into) {
  if (const Json* value = Member(object, name)) {
    if (!value->is_string()) WrongType(std::string(where) + "." + name, "a string", *value);
    into = value->get<std::string>();
  }
}

void Read(const Json& object, const char* name, std::string_view where, bool& into) {
  if (const Json* value = Member(object, name)) {
    if (!value->is_boolean()) WrongType(std::string(where) + "." + name, "true or false", *value);
    into = value->get<bool>();
  }
}

void Read(const Json& object, const char* name, std::string_view where, std::int32_t& into) {
  if (const Json* value = Member(object, name)) {
    const std::string member = std::string(where) + "." + name;
    if (value->is_number_integer()) {
      const bool fits = value->is_number_unsigned()
                            ? value->get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max()
                            : value->get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                                  value->get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
      if (!fits) throw GateReplyError("gate reply: " + member + " is out of the 32-bit range: " + value->dump());
      into = static_cast<std::int32_t>(value->get<std::int64_t>());
      return;
    }
    WrongType(member, "an integer", *value);
  }
}

template <typename Record, typename ReadOne>
void ReadList(const Json& object, const char* name, std::string_view where, std::vector<Record>& into,
              ReadOne readOne) {
  const Json* list = Member(object, name);
  if (list == nullptr) return;
  const std::string member = std::string(where) + "." + name;
  if (!list->is_array()) WrongType(member, "an array", *list);
  into.reserve(list->size());
  for (std::size_t index = 0; index < list->size(); ++index) {
    const Json& entry = (*list)[index];
    const std::string entryName = member + "[" + std::to_string(index) + "]";
    if (!entry.is_object()) WrongType(entryName, "an object", entry);
    readOne(entry, entryName, into.emplace_back());
  }
}

void ReadServerList(const Json& json, const std::string& where, ServerListData& entry) {
  Read(json, "ServerKey", where, entry.ServerKey);
  Read(json, "GameVersion", where, entry.GameVersion);
  Read(json, "Platform", where, entry.Platform);
  Read(json, "Name", where, entry.Name);
  Read(json, "GameServer", where, entry.GameServer);
  Read(json, "Resource", where, entry.Resource);
  Read(json, "MaintainDesc", where, entry.MaintainDesc);
  Read(json, "Status", where, entry.Status);
  Read(json, "BgUpdate", where, entry.BgUpdate);
  Read(json, "SpecialSwitch", where, entry.SpecialSwitch);
  Read(json, "ExtraData", where, entry.ExtraData);
}

void ReadChannel(const Json& json, const std::string& where, ChannelData& entry) {
  Read(json, "ChannelID", where, entry.ChannelID);
  Read(json, "ChannelName", where, entry.ChannelName);
}

void ReadPackageUpdate(const Json& json, const std::string& where, PackageUpdateData& entry) {
  Read(json, "ChannelID", where, entry.ChannelID);
  Read(json, "UpdateLink", where, entry.UpdateLink);
  Read(json, "Remark", where, entry.Remark);
  Read(json, "update_remark", where, entry.update_remark);
  Read(json, "ButtonDesc", where, entry.ButtonDesc);
  Read(json, "hintSwitch", where, entry.hintSwitch);
}

GateData ReadGateData(const Json& json, std::string_view where) {
  if (!json.is_object()) WrongType(where, "an object", json);
  GateData data;
  ReadList(json, "ServerList", where, data.ServerList, ReadServerList);
  ReadList(json, "Channel", where, data.Channel, ReadChannel);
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
  if (!json.is_object()) WrongType("the document", "an object", json);
  GateInfo info;
  Read(json, "StatusCode", "the document", info.StatusCode);
  Read(json, "Debug", "the document", info.Debug);
  if (const Json* serverInfo = Member(json, "ServerInfo")) {
    info.ServerInfo = ReadGateData(*serverInfo, "ServerInfo");
    info.HasServerInfo = true;
  }
  return info;
}
