// The `pb` functions that scripts written for other protocol-buffer modules
// call: flattened messages (pack_message, unpack_message), hex and byte helpers, type formats, schema
// databases, hooks, the encode and decode options, and the byte holders
// that encode and decode take.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/lua/byte_array.h"
#include "engine/pb/script_test_state.h"
#include "testdata/game.pb.h"

namespace engine::pb {
namespace {

namespace test = kestrel::test;

class PbScriptApi : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(script.LoadTestSchema(), ""); }
  testing::ScriptState script;
};

TEST_F(PbScriptApi, PackAndUnpackMessageFlattenFieldsInNumberOrder) {
  EXPECT_EQ(script.Run(R"(
    local bytes = pb.pack_message("kestrel.test.Item", 7, "sword", 3)
    check(bytes, pb.encode("kestrel.test.Item", { id = 7, name = "sword", count = 3 }), "packed")
    local id, name, count = pb.unpack_message(bytes, "kestrel.test.Item")
    check(id, 7, "id") check(name, "sword", "name") check(count, 3, "count")
    -- nil leaves a field out; a message field takes a table
    check(pb.pack_message("kestrel.test.Item", nil, "x"), pb.encode("kestrel.test.Item", { name = "x" }), "gap")
    -- fields may be picked by name or number, in any order
    local picked_count, picked_id = pb.unpack_message(bytes, "kestrel.test.Item", "count", 1)
    check(picked_count, 3, "picked count") check(picked_id, 7, "picked id")
    -- absent fields answer their defaults
    local _, absent_name = pb.unpack_message("", "kestrel.test.Item")
    check(absent_name, "", "default")
    local ok, message = pcall(pb.pack_message, "kestrel.test.Item", 1, "a", 2, 3)
    assert(not ok and message:find("4 values for the 3 fields of '.kestrel.test.Item'", 1, true), message)
    ok, message = pcall(pb.unpack_message, bytes, "kestrel.test.Item", "weight")
    assert(not ok and message:find("argument #3 names no field", 1, true), message)
  )"),
            "");
}

TEST_F(PbScriptApi, HexAndResultHelpers) {
  EXPECT_EQ(script.Run(R"(
    check(pb.tohex("\1\171\255"), "01 AB FF", "tohex")
    check(pb.tohex("\1\171\255", 2), "AB FF", "tohex from 2")
    check(pb.tohex("\1\171\255", -1), "FF", "tohex of the last")
    check(pb.tohex(""), "", "tohex of nothing")
    check(pb.fromhex("01 ab FF"), "\1\171\255", "fromhex")
    check(pb.fromhex("01abff"), "\1\171\255", "fromhex without spaces")
    check(pb.fromhex(pb.tohex("any\0bytes")), "any\0bytes", "round trip")
    assert(not pcall(pb.fromhex, "0"), "odd digits")
    assert(not pcall(pb.fromhex, "0 1"), "a split pair")
    check(pb.result("abcdef", 2, 4), "bcd", "result range")
    check(pb.result("abcdef"), "abcdef", "result")
  )"),
            "");
}

TEST_F(PbScriptApi, TypefmtMapsTypeNamesAndFormats) {
  struct Case {
    const char* given;
    const char* expected;
  };
  const Case cases[] = {
      {"int32", "i"},
      {"sint64", "J"},
      {"fixed32", "x"},
      {"double", "F"},
      {"bool", "b"},
      {"string", "s"},
      {"bytes", "s"},
      {"message", "s"},
      {"enum", "v"},
      {"i", "int32"},
      {"U", "uint64"},
      {"s", "string"},
      {".kestrel.test.Item", "s"},
      {"kestrel.test.Color", "v"},
  };
  for (const Case& c : cases) {
    script.SetBytes("given", c.given);
    EXPECT_EQ(script.Run("result = pb.typefmt(given)"), "") << c.given;
    EXPECT_EQ(script.Bytes("result"), c.expected) << c.given;
  }
  EXPECT_NE(script.Run(R"(pb.typefmt("kestrel.test.Nope"))").find("pb.typefmt: unknown type or format"),
            std::string::npos);
  // What pb.field reports converts.
  EXPECT_EQ(script.Run(R"(
    local _, _, type = pb.field("kestrel.test.Scalars", "s32")
    check(pb.typefmt(type), "j", "field type")
  )"),
            "");
}

TEST_F(PbScriptApi, StateSwitchesTheSchemaDatabase) {
  EXPECT_EQ(script.Run(R"(
    local first = pb.state()
    assert(tostring(first):find("^pb.State: "), tostring(first))
    local item = pb.encode("kestrel.test.Item", { id = 5 })
    check(pb.state(nil), first, "the old state comes back")
    check(pb.state(), nil, "no state until one is needed")
    check(pb.type("kestrel.test.Item"), nil, "a new database is empty")
    assert(pb.load(schema_bytes))
    local second = pb.state()
    assert(second ~= nil and second ~= first, "a second database")
    pb.clear()
    check(pb.type("kestrel.test.Item"), nil, "cleared in the second")
    check(pb.state(first), second, "switching back returns the second")
    check(pb.decode("kestrel.test.Item", item).id, 5, "the first database decodes again")
    pb.state(second)
    assert(not pcall(pb.decode, "kestrel.test.Item", item), "not in the second")
    assert(not pcall(pb.state, {}), "only states are states")
  )"),
            "");
}

TEST_F(PbScriptApi, BoolFieldsTakeNumbersZeroBeingFalse) {
  struct Case {
    const char* value;
    bool expected;
  };
  const Case cases[] = {{"true", true}, {"false", false}, {"1", true}, {"0", false}, {"-2.5", true}, {"0.0", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(script.Run(std::string("bytes = pb.encode('kestrel.test.Scalars', { flag = ") + c.value + " })"), "")
        << c.value;
    test::Scalars parsed;
    ASSERT_TRUE(parsed.ParseFromString(script.Bytes("bytes"))) << c.value;
    EXPECT_EQ(parsed.flag(), c.expected) << c.value;
  }
}

TEST_F(PbScriptApi, ByteArraysServeWhereStringsDo) {
  test::Everything everything;
  everything.mutable_scalars()->set_blob(std::string("\0\1\2", 3));
  everything.add_names("first");
  const std::string bytes = everything.SerializeAsString();
  const std::vector<std::uint8_t> block(bytes.begin(), bytes.end());
  engine::lua::PushByteArray(script.L(), block);
  lua_setglobal(script.L(), "array");
  const std::vector<std::uint8_t> blob = {0, 1, 2};
  engine::lua::PushByteArray(script.L(), blob);
  lua_setglobal(script.L(), "blob");
  script.SetBytes("bytes", bytes);
  EXPECT_EQ(script.Run(R"(
    local decoded = pb.decode("kestrel.test.Everything", array)
    check(decoded.names[1], "first", "decoded from a byte array")
    check(decoded.scalars.blob, "\0\1\2", "bytes field")
    check(pb.encode("kestrel.test.Everything", decoded), bytes, "same message")
    local again = pb.encode("kestrel.test.Everything", { scalars = { blob = blob }, names = { "first" } })
    check(again, bytes, "a byte array for a bytes field")
    check(pb.unpack_message(pb.encode("kestrel.test.Item", { id = 3 }), "kestrel.test.Item"), 3, "unpack")
    assert(pb.load(schema_bytes), "load takes them too")
  )"),
            "");
}

TEST_F(PbScriptApi, EncodeDefaultValuesWritesZeroesOfFieldsWithoutPresence) {
  EXPECT_EQ(script.Run(R"(
    local zeroes = { id = 0, name = "", count = 0 }
    check(pb.encode("kestrel.test.Item", zeroes), "", "left out by default")
    pb.option("encode_default_values")
    check(pb.tohex(pb.encode("kestrel.test.Item", zeroes)), "08 00 12 00 18 00", "written")
    local decoded = pb.decode("kestrel.test.Item", pb.encode("kestrel.test.Item", zeroes))
    check(decoded.count, 0, "and decoded")
    pb.option("no_encode_default_values")
    check(pb.encode("kestrel.test.Item", zeroes), "", "left out again")
  )"),
            "");
}

TEST_F(PbScriptApi, DecodeDefaultMessageGivesAbsentMessagesTables) {
  EXPECT_EQ(script.Run(R"(
    check(pb.decode("kestrel.test.Everything", "").item, nil, "nil by default")
    pb.option("decode_default_message")
    local decoded = pb.decode("kestrel.test.Everything", "")
    check(type(decoded.item), "table", "an empty message")
    check(decoded.item.count, 0, "with its defaults")
    check(decoded.scalars.color, "COLOR_UNSET", "the other message field")
    check(decoded.position.x, 0, "an imported type")
    check(decoded.reward_item, nil, "a oneof member stays absent")
    -- a type holding itself gets one empty level
    local node = pb.decode("kestrel.test.TreeNode", "")
    check(type(node.next), "table", "one level")
    check(node.next.next, nil, "and no more")
    -- a table given to decode keeps its own value
    local mine = { item = "kept" }
    pb.decode("kestrel.test.Everything", "", mine)
    check(mine.item, "kept", "own value")
    pb.option("no_decode_default_message")
    check(pb.decode("kestrel.test.Everything", "").item, nil, "nil again")
  )"),
            "");
}

TEST_F(PbScriptApi, DecodeHooksRunAfterEachMessageOfTheirType) {
  test::Everything everything;
  everything.mutable_item()->set_id(1);
  everything.add_items()->set_id(2);
  everything.add_items()->set_id(3);
  (*everything.mutable_items_by_id())[9].set_id(4);
  everything.mutable_reward_item()->set_id(5);
  script.SetBytes("bytes", everything.SerializeAsString());
  EXPECT_EQ(script.Run(R"(
    local seen = {}
    check(pb.hook("kestrel.test.Item", function(item) seen[#seen + 1] = item.id end), nil, "no hook before")
    pb.decode("kestrel.test.Everything", bytes)
    check(#seen, 0, "hooks are off by default")
    pb.option("enable_hooks")
    pb.decode("kestrel.test.Everything", bytes)
    table.sort(seen)
    check(table.concat(seen, " "), "1 2 3 4 5", "every item, with its fields decoded")
    -- a value the hook returns takes the table's place, at the root too
    pb.hook("kestrel.test.Item", function(item) return "item " .. item.id end)
    pb.hook(".kestrel.test.Everything", function(message) message.hooked = true end)
    local decoded = pb.decode("kestrel.test.Everything", bytes)
    check(decoded.item, "item 1", "singular")
    check(decoded.items[2], "item 3", "repeated")
    check(decoded.items_by_id[9], "item 4", "map value")
    check(decoded.reward_item, "item 5", "oneof")
    check(decoded.hooked, true, "root")
    pb.hook("kestrel.test.Everything", function() return 42 end)
    check(pb.decode("kestrel.test.Everything", bytes), 42, "root replaced")
    -- a hook that fails fails the decode
    pb.hook("kestrel.test.Everything", nil)
    pb.hook("kestrel.test.Item", function() error("no items today") end)
    local ok, message = pcall(pb.decode, "kestrel.test.Everything", bytes)
    assert(not ok and message:find("decode hook of '.kestrel.test.Item' failed: .*no items today"), message)
    local ok2, message2 = pcall(pb.hook, "kestrel.test.Nope", print)
    assert(not ok2 and message2:find("unknown message type 'kestrel.test.Nope'", 1, true), message2)
    pb.option("disable_hooks")
    check(pb.decode("kestrel.test.Everything", bytes).item.id, 1, "off again")
  )"),
            "");
}

TEST_F(PbScriptApi, EncodeHooksRunBeforeMessagesAndEnumsAreWritten) {
  EXPECT_EQ(script.Run(R"(
    local expected = pb.encode("kestrel.test.Everything",
        { item = { id = 1 }, items = { { id = 2 } }, colors = { "RED", "BLUE" }, scalars = { color = "GREEN" } })
    -- scripts keep items as numbers and colors as lower-case words
    pb.encode_hook("kestrel.test.Item", function(id) return { id = id } end)
    pb.encode_hook("kestrel.test.Color", function(word) return word:upper() end)
    local message = { item = 1, items = { 2 }, colors = { "red", "blue" }, scalars = { color = "green" } }
    assert(not pcall(pb.encode, "kestrel.test.Everything", message), "hooks are off by default")
    pb.option("enable_enchooks")
    check(pb.encode("kestrel.test.Everything", message), expected, "hooked")
    -- returning nothing keeps the value
    pb.encode_hook("kestrel.test.Item", function() end)
    check(pb.encode("kestrel.test.Item", { id = 7 }), "\8\7", "kept")
    pb.encode_hook("kestrel.test.Item", function() error("refused") end)
    local ok, failure = pcall(pb.encode, "kestrel.test.Item", { id = 7 })
    assert(not ok and failure:find("encode hook of '.kestrel.test.Item' failed: .*refused"), failure)
    pb.encode_hook("kestrel.test.Item", nil)
    pb.option("disable_enchooks")
  )"),
            "");
}

}  // namespace
}  // namespace engine::pb
