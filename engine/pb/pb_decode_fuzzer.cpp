// libFuzzer entry point for pb.decode. Every input is decoded as each type
// of the test schema under pcall; a table that decodes must encode again.
// Every input that libprotobuf parses without unknown fields must also go
// through pb.decode and pb.encode to what libprotobuf's own serializer
// writes. A crash, a sanitizer report or a broken round trip stops the run.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/util/message_differencer.h>

#include "engine/pb/schema_registry.h"
#include "engine/pb/script_test_state.h"

namespace {

const std::string& SchemaBytes() {
  static const std::string bytes = engine::pb::testing::ScriptState::ReadFile(KESTREL_PB_TEST_SCHEMA);
  return bytes;
}

engine::pb::SchemaRegistry& Schema() {
  static engine::pb::SchemaRegistry schema;
  static const bool loaded = static_cast<bool>(schema.LoadDescriptorSet(SchemaBytes()));
  if (!loaded) std::abort();
  return schema;
}

// The script's round trip must agree with libprotobuf's serializer: byte for
// byte where the message has no maps, entry for entry where it has (their
// order is free).
void CheckRoundTripAgainstLibprotobuf(engine::pb::testing::ScriptState& script) {
  engine::pb::SchemaRegistry& schema = Schema();
  const std::string bytes = script.Bytes("bytes");
  const google::protobuf::LogSilencer quiet;
  for (const char* name : {"kestrel.legacy.Settings", "kestrel.test.Everything"}) {
    const google::protobuf::Message* prototype = schema.Prototype(schema.FindMessage(name));
    const std::unique_ptr<google::protobuf::Message> parsed(prototype->New());
    if (!parsed->ParsePartialFromString(bytes)) continue;
    // Fields kept aside anywhere in the message are not the script's to keep.
    const std::unique_ptr<google::protobuf::Message> known(parsed->New());
    known->CopyFrom(*parsed);
    known->DiscardUnknownFields();
    if (known->SerializePartialAsString() != parsed->SerializePartialAsString()) continue;
    script.SetBytes("type_name", name);
    const std::string error = script.Run("again = pb.encode(type_name, pb.decode(type_name, bytes))");
    if (!error.empty()) {
      std::fprintf(stderr, "libprotobuf parses a %s that the script cannot round-trip: %s\n", name, error.c_str());
      std::abort();
    }
    const std::string ours = script.Bytes("again");
    const std::string theirs = parsed->SerializePartialAsString();
    bool agree = ours == theirs;
    if (!agree && name == std::string("kestrel.test.Everything")) {
      const std::unique_ptr<google::protobuf::Message> from_ours(prototype->New());
      const std::unique_ptr<google::protobuf::Message> from_theirs(prototype->New());
      agree = from_ours->ParsePartialFromString(ours) && from_theirs->ParsePartialFromString(theirs) &&
              google::protobuf::util::MessageDifferencer::Equals(*from_ours, *from_theirs);
    }
    if (!agree) {
      std::fprintf(stderr, "the script and libprotobuf disagree on a %s\n", name);
      std::abort();
    }
  }
}

constexpr const char* kDecodeEveryType = R"lua(
  for _, name in ipairs({ "kestrel.test.Everything", "kestrel.test.Scalars", "kestrel.test.TreeNode",
                          "kestrel.legacy.Settings", "kestrel.bench.PlayerState" }) do
    local ok, decoded = pcall(pb.decode, name, bytes)
    if ok then
      local encoded, message = pcall(pb.encode, name, decoded)
      if not encoded then error("decoded " .. name .. " but cannot encode it again: " .. message) end
    elseif type(decoded) ~= "string" or decoded:sub(1, 11) ~= "pb.decode: " then
      error("unexpected error: " .. tostring(decoded))
    end
  end
)lua";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A state per input, closed at the end: the state owns its schema, and the
  // leak checker cannot see into the Lua heap of a state left open.
  engine::pb::testing::ScriptState script;
  script.SetBytes("schema_bytes", SchemaBytes());
  script.SetBytes("bytes", std::string(reinterpret_cast<const char*>(data), size));
  const std::string error = script.Run(std::string("assert(pb.load(schema_bytes))") + kDecodeEveryType);
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  CheckRoundTripAgainstLibprotobuf(script);
  return 0;
}
