#include "engine/pb/decode_input_check.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/unknown_field_set.h>
#include <google/protobuf/util/field_comparator.h>
#include <google/protobuf/util/message_differencer.h>

#include "engine/pb/schema_registry.h"
#include "engine/pb/script_test_state.h"
#include "engine/pb/wire_format.h"

namespace engine::pb::testing {

namespace {

namespace protobuf = google::protobuf;
using Field = protobuf::FieldDescriptor;

const std::string& SchemaBytes() {
  static const std::string bytes = ScriptState::ReadFile(KESTREL_PB_TEST_SCHEMA);
  return bytes;
}

SchemaRegistry& Schema() {
  static SchemaRegistry schema;
  static const bool loaded = static_cast<bool>(schema.LoadDescriptorSet(SchemaBytes()));
  if (!loaded) std::abort();
  return schema;
}

// The NaNs a script writes back: every NaN that decoding hands to Lua goes
// through lua_pushnumber, which makes it the virtual machine's one NaN, and
// encoding then writes that as its double or float. A NaN that a script
// computes is the processor's own and is not the same one: 0/0 is negative
// on x86-64 and positive on arm64.
struct ScriptNans {
  double as_double;
  float as_float;
};

ScriptNans ScriptNansOf(ScriptState& script) {
  lua_pushnumber(script.L(), std::numeric_limits<double>::quiet_NaN());
  const double nan = lua_tonumber(script.L(), -1);
  lua_pop(script.L(), 1);
  return {nan, static_cast<float>(nan)};
}

// Puts `message` in the form a script's round trip can give: NaNs as the
// script's NaN and each map key once, with its last value.
void Normalise(protobuf::Message& message, const ScriptNans& nans) {
  const protobuf::Reflection* reflection = message.GetReflection();
  std::vector<const Field*> fields;
  reflection->ListFields(message, &fields);
  for (const Field* field : fields) {
    if (field->is_map()) {
      const int count = reflection->FieldSize(message, field);
      std::unordered_map<std::string, int> last;  // key's wire form -> entry index
      std::vector<std::string> entries;
      for (int i = 0; i < count; ++i) {
        protobuf::Message* entry = reflection->MutableRepeatedMessage(&message, field, i);
        Normalise(*entry, nans);
        // The key's wire form, from a copy that keeps only the key.
        const std::unique_ptr<protobuf::Message> key_only(entry->New());
        key_only->CopyFrom(*entry);
        key_only->GetReflection()->ClearField(key_only.get(), entry->GetDescriptor()->map_value());
        const std::string key = key_only->SerializePartialAsString();
        last[key] = i;
        entries.push_back(entry->SerializePartialAsString());
      }
      if (static_cast<int>(last.size()) == count) continue;
      std::vector<bool> keep(static_cast<std::size_t>(count), false);
      for (const auto& [key, index] : last) keep[static_cast<std::size_t>(index)] = true;
      reflection->ClearField(&message, field);
      for (int i = 0; i < count; ++i) {
        if (keep[static_cast<std::size_t>(i)]) {
          reflection->AddMessage(&message, field)->ParsePartialFromString(entries[static_cast<std::size_t>(i)]);
        }
      }
      continue;
    }
    const bool repeated = field->is_repeated();
    const int count = repeated ? reflection->FieldSize(message, field) : 1;
    for (int i = 0; i < count; ++i) {
      switch (field->cpp_type()) {
        case Field::CPPTYPE_MESSAGE:
          Normalise(repeated ? *reflection->MutableRepeatedMessage(&message, field, i)
                             : *reflection->MutableMessage(&message, field),
                    nans);
          break;
        case Field::CPPTYPE_DOUBLE:
          if (std::isnan(repeated ? reflection->GetRepeatedDouble(message, field, i)
                                  : reflection->GetDouble(message, field))) {
            repeated ? reflection->SetRepeatedDouble(&message, field, i, nans.as_double)
                     : reflection->SetDouble(&message, field, nans.as_double);
          }
          break;
        case Field::CPPTYPE_FLOAT:
          if (std::isnan(repeated ? reflection->GetRepeatedFloat(message, field, i)
                                  : reflection->GetFloat(message, field))) {
            repeated ? reflection->SetRepeatedFloat(&message, field, i, nans.as_float)
                     : reflection->SetFloat(&message, field, nans.as_float);
          }
          break;
        default:
          break;
      }
    }
  }
}

// Whether `message`, or any message inside it, keeps fields aside. Walked by
// hand: DiscardUnknownFields does not reach into the entries of maps, nor
// always into their values.
bool HoldsUnknownFields(const protobuf::Message& message) {
  const protobuf::Reflection* reflection = message.GetReflection();
  if (!reflection->GetUnknownFields(message).empty()) return true;
  std::vector<const Field*> fields;
  reflection->ListFields(message, &fields);
  for (const Field* field : fields) {
    if (field->cpp_type() != Field::CPPTYPE_MESSAGE) continue;
    if (!field->is_repeated()) {
      if (HoldsUnknownFields(reflection->GetMessage(message, field))) return true;
      continue;
    }
    for (int i = 0; i < reflection->FieldSize(message, field); ++i) {
      if (HoldsUnknownFields(reflection->GetRepeatedMessage(message, field, i))) return true;
    }
  }
  return false;
}

bool SameMessage(const protobuf::Message& prototype, const std::string& ours, const std::string& theirs) {
  const std::unique_ptr<protobuf::Message> from_ours(prototype.New());
  const std::unique_ptr<protobuf::Message> from_theirs(prototype.New());
  if (!from_ours->ParsePartialFromString(ours) || !from_theirs->ParsePartialFromString(theirs)) return false;
  protobuf::util::DefaultFieldComparator comparator;
  comparator.set_treat_nan_as_equal(true);
  protobuf::util::MessageDifferencer differencer;
  differencer.set_field_comparator(&comparator);
  return differencer.Compare(*from_ours, *from_theirs);
}

std::string CheckAgainstLibprotobuf(ScriptState& script) {
  SchemaRegistry& schema = Schema();
  const std::string bytes = script.Bytes("bytes");
  const protobuf::LogSilencer quiet;
  const ScriptNans nans = ScriptNansOf(script);
  for (const char* name : {"kestrel.legacy.Settings", "kestrel.test.Everything"}) {
    const protobuf::Message* prototype = schema.Prototype(schema.FindMessage(name));
    const std::unique_ptr<protobuf::Message> parsed(prototype->New());
    if (!parsed->ParsePartialFromString(bytes)) continue;
    // Fields kept aside anywhere in the message are not the script's to keep.
    if (HoldsUnknownFields(*parsed)) continue;
    script.SetBytes("type_name", name);
    const std::string error = script.Run("again = pb.encode(type_name, pb.decode(type_name, bytes))");
    if (!error.empty())
      return std::string("libprotobuf parses a ") + name + " that the script cannot round-trip: " + error;
    Normalise(*parsed, nans);
    const std::string ours = script.Bytes("again");
    const std::string theirs = parsed->SerializePartialAsString();
    const bool has_maps = name == std::string("kestrel.test.Everything");
    if (ours != theirs && !(has_maps && SameMessage(*prototype, ours, theirs))) {
      return std::string("the script and libprotobuf disagree on a ") + name + ": the script wrote " + ToHex(ours) +
             ", libprotobuf " + ToHex(theirs);
    }
  }
  return {};
}

constexpr const char* kDecodeEveryType = R"lua(
  local names = { "kestrel.test.Everything", "kestrel.test.Scalars", "kestrel.test.TreeNode",
                  "kestrel.legacy.Settings", "kestrel.bench.PlayerState" }
  local function decode_every_type(pass)
    for _, name in ipairs(names) do
      local ok, decoded = pcall(pb.decode, name, bytes)
      if ok then
        local encoded, message = pcall(pb.encode, name, decoded)
        if not encoded then error(pass .. ": decoded " .. name .. " but cannot encode it again: " .. message) end
      elseif type(decoded) ~= "string" or decoded:sub(1, 11) ~= "pb.decode: " then
        error(pass .. ": unexpected error: " .. tostring(decoded))
      end
    end
  end
  decode_every_type("plain")
  pb.option("decode_default_message")
  decode_every_type("with default messages")
  pb.option("no_decode_default_message")

  -- The bytes read as bare wire values through a slice, to the first fault.
  local slice = require "pb.slice"
  local s = slice.new(bytes)
  local formats = { [0] = "v", [1] = "q", [2] = "s", [5] = "d" }
  while #s > 0 do
    local ok, tag = pcall(s.unpack, s, "v")
    local format = ok and type(tag) == "number" and formats[tag % 8]
    if not format then break end
    local read, message = pcall(s.unpack, s, format)
    if not read then
      if message:sub(1, 17) ~= "pb.slice.unpack: " then error("unexpected slice error: " .. message) end
      break
    end
  end
  if pb.fromhex(pb.tohex(bytes)) ~= bytes then error("hex does not round-trip") end
)lua";

}  // namespace

std::string CheckDecodeInput(std::string_view bytes) {
  // A state per input, closed at the end: the state owns its schema, and the
  // leak checker cannot see into the Lua heap of a state left open.
  ScriptState script;
  script.SetBytes("schema_bytes", SchemaBytes());
  script.SetBytes("bytes", bytes);
  if (std::string error = script.Run(std::string("assert(pb.load(schema_bytes))") + kDecodeEveryType); !error.empty()) {
    return error;
  }
  return CheckAgainstLibprotobuf(script);
}

}  // namespace engine::pb::testing
