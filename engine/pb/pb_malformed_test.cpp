// Bad input from the wire or from a script is a Lua error that says what
// was wrong and where, never a crash or a read past the data.

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <google/protobuf/stubs/logging.h>
#include <gtest/gtest.h>

#include "engine/pb/schema_registry.h"
#include "engine/pb/script_test_state.h"
#include "engine/pb/wire_check.h"
#include "testdata/game.pb.h"
#include "testdata/legacy.pb.h"

namespace engine::pb {
namespace {

namespace test = kestrel::test;

// Runs pb.decode under pcall; returns "ok" or the error message.
std::string DecodeOutcome(testing::ScriptState& script, const std::string& type, const std::string& bytes) {
  script.SetBytes("bytes", bytes);
  script.SetBytes("type_name", type);
  const std::string error = script.Run(R"(
    local ok, message = pcall(pb.decode, type_name, bytes)
    outcome = ok and "ok" or message
  )");
  return error.empty() ? script.Bytes("outcome") : "script failed: " + error;
}

// Whether `message` or any message inside it keeps fields aside that its
// schema has no place for.
bool HoldsUnknownFields(const google::protobuf::Message& message) {
  const std::unique_ptr<google::protobuf::Message> known(message.New());
  known->CopyFrom(message);
  known->DiscardUnknownFields();
  return known->SerializePartialAsString() != message.SerializePartialAsString();
}

class PbMalformed : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(script.LoadTestSchema(), ""); }
  testing::ScriptState script;
};

struct WireCase {
  const char* what;
  const char* type;
  std::string bytes;
  const char* error;  // a part of the message
};

TEST_F(PbMalformed, MalformedWireDataIsAnErrorNamingTheFaultAndItsOffset) {
  const std::string item = "pb.decode: malformed data for type '.kestrel.test.Item'";
  const WireCase cases[] = {
      {"value varint cut off", "kestrel.test.Item", std::string("\x08", 1),
       "truncated varint in the value of field 'kestrel.test.Item.id' (1) at byte 1"},
      {"value varint cut inside", "kestrel.test.Item", std::string("\x08\xFF\xFF", 3), "truncated varint"},
      {"tag varint cut off", "kestrel.test.Item", std::string("\x08\x01\x80", 3),
       "truncated varint in a tag at byte 2"},
      {"varint of eleven bytes", "kestrel.test.Item", "\x08" + std::string(10, '\xFF') + "\x01",
       "varint longer than 10 bytes"},
      {"length past the end", "kestrel.test.Item",
       std::string("\x12\x05"
                   "ab",
                   4),
       "length 5 of field 'kestrel.test.Item.name' (2) runs past the end: 2 bytes left at byte 1"},
      {"huge length", "kestrel.test.Item", std::string("\x12\xFF\xFF\xFF\xFF\x0F", 6), "runs past the end"},
      {"wire type 7", "kestrel.test.Item", std::string("\x0F\x00", 2),
       "invalid wire type 7 of field 'kestrel.test.Item.id' (1) at byte 0"},
      {"wire type 6", "kestrel.test.Item", std::string("\x76\x00", 2), "invalid wire type 6 of field 14"},
      {"field number zero", "kestrel.test.Item", std::string("\x00\x01", 2), "field number 0 is out of range"},
      {"end group without start", "kestrel.test.Item", std::string("\x0C", 1),
       "end-group tag of field 'kestrel.test.Item.id' (1) without its start"},
      {"group never closed", "kestrel.test.Item", std::string("\x0B\x08\x01", 3),
       "group field 1 starting at byte 0 is never closed"},
      {"32-bit value cut off", "kestrel.test.Scalars", std::string("\x3D\x01\x02", 3),
       "truncated 32-bit value of field 'kestrel.test.Scalars.f32' (7)"},
      {"64-bit value cut off", "kestrel.test.Scalars", std::string("\x41\x01", 2), "truncated 64-bit value"},
      {"fault inside a nested message", "kestrel.test.Everything", std::string("\x12\x02\x08\xFF", 4),
       "truncated varint in the value of field 'kestrel.test.Item.id' (1) at byte 3"},
      {"packed varints cut off", "kestrel.test.Everything", std::string("\x1A\x02\x01\xFF", 4),
       "truncated varint in packed field 'kestrel.test.Everything.packed_numbers' (3)"},
      {"packed fixed32 of 3 bytes", "kestrel.test.Everything", std::string("\xA2\x01\x03\x01\x02\x03", 6),
       "is not a whole number of 4-byte values"},
      {"invalid UTF-8 in a proto3 string", "kestrel.test.Item", std::string("\x12\x02\xC3\x28", 4),
       "field 'kestrel.test.Item.name' (2) holds invalid UTF-8"},
      {"scalar sent length-delimited", "kestrel.test.Item", std::string("\x0A\x01\x41", 3),
       "type mismatch for field 'kestrel.test.Item.id': varint expected, got length-delimited"},
      {"message sent as varint", "kestrel.test.Everything", std::string("\x10\x01", 2),
       "type mismatch for field 'kestrel.test.Everything.item': length-delimited expected, got varint"},
      {"mismatch inside a repeated message", "kestrel.test.Everything", std::string("\x42\x02\x10\x00", 4),
       "type mismatch for field 'kestrel.test.Item.name'"},
  };
  for (const WireCase& c : cases) {
    const std::string outcome = DecodeOutcome(script, c.type, c.bytes);
    EXPECT_NE(outcome.find(c.error), std::string::npos) << c.what << ": " << outcome;
    EXPECT_EQ(outcome.rfind("pb.decode: ", 0), 0u) << c.what << ": " << outcome;
  }
  EXPECT_NE(DecodeOutcome(script, "kestrel.test.Item", std::string("\x08", 1)).find(item + " (1 bytes)"),
            std::string::npos);
}

TEST_F(PbMalformed, NestingBeyondTheParserLimitIsAnError) {
  test::TreeNode root;
  test::TreeNode* node = &root;
  for (int depth = 0; depth < 120; ++depth) node = node->add_children();
  const std::string outcome = DecodeOutcome(script, "kestrel.test.TreeNode", root.SerializeAsString());
  EXPECT_NE(outcome.find("messages nested deeper than 100 levels"), std::string::npos) << outcome;
}

TEST_F(PbMalformed, UnknownTypesAndBadArgumentsAreErrors) {
  EXPECT_NE(DecodeOutcome(script, "kestrel.test.Nope", "").find("pb.decode: unknown type 'kestrel.test.Nope'"),
            std::string::npos);
  const std::string error = script.Run(R"(pb.decode("kestrel.test.Item", {}))");
  EXPECT_NE(error.find("bad argument #2 to 'decode' (string expected, got table)"), std::string::npos) << error;
}

struct EncodeCase {
  const char* what;
  const char* lua;  // arguments of pb.encode
  const char* error;
};

TEST_F(PbMalformed, WrongValuesForFieldsNameTheFieldByItsPath) {
  const EncodeCase cases[] = {
      {"string for a number", R"("kestrel.test.Item", { count = "high" })",
       "pb.encode: field 'kestrel.test.Item.count': number expected, got string 'high'"},
      {"inside a repeated message", R"("kestrel.test.Everything", { items = { { id = 1 }, { count = true } } })",
       "field 'kestrel.test.Everything.items[2].count': number expected, got boolean"},
      {"map value", R"("kestrel.test.Everything", { scores = { a = "x" } })",
       "field 'kestrel.test.Everything.scores[a]': number expected, got string 'x'"},
      {"map key", R"("kestrel.test.Everything", { items_by_id = { word = {} } })",
       "field 'kestrel.test.Everything.items_by_id[word]': number expected, got string 'word'"},
      {"unknown enum name", R"("kestrel.test.Scalars", { color = "PURPLE" })",
       "'PURPLE' is not a value of enum 'kestrel.test.Color'"},
      {"enum of wrong kind", R"("kestrel.test.Scalars", { color = {} })",
       "enum value name or number expected, got table"},
      {"string for a bool", R"("kestrel.test.Scalars", { flag = "yes" })", "boolean expected, got string 'yes'"},
      {"int32 out of range", R"("kestrel.test.Scalars", { i32 = 2^32 })",
       "number 4294967296 is out of range for int32"},
      {"int64 string out of range", R"("kestrel.test.Scalars", { i64 = "#18446744073709551616" })",
       "is out of range for int64"},
      {"fraction for an integer", R"("kestrel.test.Scalars", { sf32 = 1.5 })", "integer expected, got number 1.5"},
      {"table for a string", R"("kestrel.test.Scalars", { text = {} })", "string expected, got table"},
      {"invalid UTF-8 in a proto3 string", R"("kestrel.test.Scalars", { text = "ab\255" })",
       "field 'kestrel.test.Scalars.text': string 'ab\xFF' is not valid UTF-8"},
      {"surrogate in a proto3 string", R"("kestrel.test.Everything", { names = { "ok", "\237\160\128" } })",
       "field 'kestrel.test.Everything.names[2]': string '\xED\xA0\x80' is not valid UTF-8"},
      {"invalid UTF-8 in a map key", R"("kestrel.test.Everything", { scores = { ["\192\128"] = 1 } })",
       "is not valid UTF-8"},
      {"number for a message", R"("kestrel.test.Everything", { item = 5 })",
       "field 'kestrel.test.Everything.item': table expected, got number 5"},
      {"number for a repeated field", R"("kestrel.test.Everything", { names = 5 })", "table expected, got number 5"},
      {"hole in an array", R"("kestrel.test.Everything", { packed_numbers = { 1, 2, nil, 4 } })",
       "field 'kestrel.test.Everything.packed_numbers[3]': number expected, got nil"},
      {"table containing itself",
       R"("kestrel.test.TreeNode", (function() local t = {} t.children = { t } return t end)())",
       "tables nested deeper than 100 levels (does a table contain itself?)"},
      {"unknown type", R"("kestrel.test.Nope", {})", "pb.encode: unknown type 'kestrel.test.Nope'"},
      {"not a table", R"("kestrel.test.Item", "x")", "bad argument #2 to 'encode' (table expected, got string)"},
  };
  for (const EncodeCase& c : cases) {
    const std::string error = script.Run(std::string("pb.encode(") + c.lua + ")");
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
  // Only proto3 strings must be UTF-8; proto2 strings and bytes are any bytes.
  EXPECT_EQ(script.Run(R"(
    pb.encode("kestrel.legacy.Settings", { id = 1, nickname = "\255" })
    pb.encode("kestrel.test.Scalars", { blob = "\255" }))"),
            "");
  // A failed encode leaves the module working.
  EXPECT_EQ(script.Run(R"(assert(pb.decode("kestrel.test.Item", pb.encode("kestrel.test.Item", { id = 1 })).id == 1))"),
            "");
}

// A bounded fuzz run: valid messages, mutated with a fixed seed, must decode
// or fail with a pb.decode error; under the address sanitizer any read past
// the input fails the run. (pb_decode_fuzzer.cpp is the open-ended version.)
TEST_F(PbMalformed, MutatedMessagesNeverCrashTheDecoder) {
  test::Everything everything;
  everything.mutable_scalars()->set_text("mutate me");
  everything.mutable_scalars()->set_i64(-1);
  everything.add_items()->set_name("x");
  everything.add_packed_numbers(300);
  everything.add_packed_fixed(1);
  (*everything.mutable_scores())["k"] = 1;
  everything.mutable_reward_item()->set_id(2);
  kestrel::legacy::Settings settings;
  settings.set_id(1);
  settings.add_scores(2);
  settings.mutable_extra()->set_bonus(3);
  const std::vector<std::pair<std::string, std::string>> seeds = {
      {"kestrel.test.Everything", everything.SerializeAsString()},
      {"kestrel.legacy.Settings", settings.SerializeAsString()},
  };

  SchemaRegistry schema;
  ASSERT_TRUE(schema.LoadDescriptorSet(testing::ScriptState::ReadFile(KESTREL_PB_TEST_SCHEMA)));
  const google::protobuf::Message* settings_prototype = schema.Prototype(schema.FindMessage("kestrel.legacy.Settings"));
  int round_trips = 0;

  std::mt19937 random(20240601);
  int decoded = 0;
  int refused = 0;
  constexpr int kRounds = 3000;
  for (int round = 0; round < kRounds; ++round) {
    const auto& [type, seed] = seeds[round % seeds.size()];
    std::string bytes = seed;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int edit = 0; edit < edits && !bytes.empty(); ++edit) {
      const std::size_t at = random() % bytes.size();
      switch (random() % 4) {
        case 0:
          bytes[at] = static_cast<char>(random());
          break;
        case 1:
          bytes.resize(at);
          break;
        case 2:
          bytes.insert(at, 1, static_cast<char>(random()));
          break;
        default:
          bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
          break;
      }
    }
    // The fault finder runs only after a failed parse; give it every input.
    (void)DescribeWireFault(bytes, nullptr);
    // Whatever libprotobuf parses (and holds no unknown fields of), the
    // script decodes and encodes again to the bytes libprotobuf writes (no
    // maps in Settings, so byte for byte).
    const std::unique_ptr<google::protobuf::Message> parsed(settings_prototype->New());
    const google::protobuf::LogSilencer quiet;  // debug builds log proto2 strings that are not UTF-8
    if (parsed->ParsePartialFromString(bytes) && !HoldsUnknownFields(*parsed)) {
      script.SetBytes("bytes", bytes);
      ASSERT_EQ(script.Run(R"(
        again = pb.encode("kestrel.legacy.Settings", pb.decode("kestrel.legacy.Settings", bytes)))"),
                "")
          << "round " << round;
      ASSERT_EQ(script.Bytes("again"), parsed->SerializePartialAsString()) << "round " << round;
      ++round_trips;
    }
    const std::string outcome = DecodeOutcome(script, type, bytes);
    if (outcome == "ok") {
      ++decoded;
    } else {
      ASSERT_EQ(outcome.rfind("pb.decode: ", 0), 0u) << outcome;
      ++refused;
    }
  }
  EXPECT_GT(decoded, 0);
  EXPECT_GT(refused, 0);
  EXPECT_GT(round_trips, 0);
}

}  // namespace
}  // namespace engine::pb
