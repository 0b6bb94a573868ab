// pb.buffer, pb.slice, pb.conv and pb.io, reached through require.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine/pb/script_test_state.h"
#include "engine/testing/test_folder.h"
#include "testdata/game.pb.h"

namespace engine::pb {
namespace {

class PbWireModules : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(script.LoadTestSchema(), "");
    ASSERT_EQ(script.Run(R"lua(
      buffer = require "pb.buffer"
      slice = require "pb.slice"
      conv = require "pb.conv"
      pbio = require "pb.io"
    )lua"),
              "");
  }
  testing::ScriptState script;
};

TEST_F(PbWireModules, EveryFormatReadsBackWhatWasPacked) {
  struct Case {
    const char* format;
    const char* value;  // a Lua expression
    const char* hex;    // the wire bytes
  };
  const Case cases[] = {
      {"v", "300", "AC 02"},
      {"v", "-1", "FF FF FF FF FF FF FF FF FF 01"},
      {"d", "1", "01 00 00 00"},
      {"q", "2", "02 00 00 00 00 00 00 00"},
      {"s", "'abc'", "03 61 62 63"},
      {"b", "true", "01"},
      {"f", "0.5", "00 00 00 3F"},
      {"F", "-2", "00 00 00 00 00 00 00 C0"},
      {"i", "-2", "FE FF FF FF FF FF FF FF FF 01"},
      {"j", "-2", "03"},
      {"u", "4294967295", "FF FF FF FF 0F"},
      {"x", "4294967295", "FF FF FF FF"},
      {"y", "-2", "FE FF FF FF"},
      {"I", "'#-9223372036854775808'", "80 80 80 80 80 80 80 80 80 01"},
      {"J", "-3", "05"},
      {"U", "'#18446744073709551615'", "FF FF FF FF FF FF FF FF FF 01"},
      {"X", "'#18446744073709551615'", "FF FF FF FF FF FF FF FF"},
      {"Y", "-1", "FF FF FF FF FF FF FF FF"},
  };
  for (const Case& c : cases) {
    const std::string chunk = std::string("local value = ") + c.value + "\n" + R"lua(
      local b = buffer.new():pack(format, value)
      check(b:tohex(), hex, "packed")
      local s = slice.new(b:result())
      local got = s:unpack(format)
      check(got, value, "read back")
      check(#s, 0, "all read")
    )lua";
    script.SetBytes("format", c.format);
    script.SetBytes("hex", c.hex);
    EXPECT_EQ(script.Run(chunk), "") << c.format << " " << c.value;
  }
}

// Known answers, written by hand: pb.pack and buffer:pack give these bytes
// for these formats and values.
TEST_F(PbWireModules, PackFormatsWriteTheirKnownBytes) {
  struct Case {
    const char* format;
    const char* values;  // Lua expressions
    std::string hex;
  };
  std::string long_hex = "C8 01";  // 200, the length of 200 bytes
  for (int i = 0; i < 200; ++i) long_hex += " 78";
  const Case cases[] = {
      {"v", "300", "AC 02"},
      {"v", "0", "00"},
      {"v", "-1", "FF FF FF FF FF FF FF FF FF 01"},
      {"i", "-1", "FF FF FF FF FF FF FF FF FF 01"},
      {"j", "-1", "01"},
      {"u", "128", "80 01"},
      {"d", "258", "02 01 00 00"},
      {"q", "-2", "FE FF FF FF FF FF FF FF"},
      {"s", "'ab'", "02 61 62"},
      {"s", "12", "02 31 32"},
      {"b", "false", "00"},
      {"f", "1", "00 00 80 3F"},
      {"F", "0.5", "00 00 00 00 00 00 E0 3F"},
      {"x y", "1, -1", "01 00 00 00 FF FF FF FF"},
      {"IJU", "'#-1', 1, '#0x10'", "FF FF FF FF FF FF FF FF FF 01 02 10"},
      {"XY", "1, -1", "01 00 00 00 00 00 00 00 FF FF FF FF FF FF FF FF"},
      {"c", "'raw'", "72 61 77"},
      {"cc", "'', 'z'", "7A"},
      {"(vv)", "1, 2", "02 01 02"},
      {"()", "", "00"},
      {"v(v(s))v", "1, 2, 'ab', 3", "01 05 02 03 02 61 62 03"},
      {"(c)", "string.rep('x', 200)", long_hex},
      {"vv#", "8, 5, 1", "02 08 05"},
      {"v vv#", "18, 8, 5, 2", "12 02 08 05"},
      {"#", "1", "00"},
      {"s#", "'', 1", "01 00"},
      {"(v#)", "7, 2", "02 07 00"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    script.SetBytes("format", c.format);
    script.SetBytes("hex", c.hex);
    const std::string values = *c.values != '\0' ? std::string(", ") + c.values : "";
    EXPECT_EQ(script.Run("check(pb.tohex(pb.pack(format" + values + ")), hex, 'pb.pack')\n" +
                         "check(buffer.new():pack(format" + values + "):tohex(), hex, 'buffer:pack')"),
              "")
        << "format '" << c.format << "' with " << c.values;
  }
}

// Known answers for reading: pb.unpack and slice:unpack give these values
// for these bytes, including the cursor formats.
TEST_F(PbWireModules, UnpackFormatsReadTheirKnownValues) {
  struct Case {
    const char* hex;
    const char* format;
    const char* arguments;  // Lua expressions after the format
    const char* expected;   // the values, as a Lua list
  };
  const Case cases[] = {
      {"AC 02", "v", "", "300"},
      {"FF FF FF FF 0F", "u", "", "4294967295"},
      {"FF FF FF FF 0F", "i", "", "-1"},
      {"03", "j", "", "-2"},
      {"02 61 62 07", "s v", "", "'ab', 7"},
      {"AC 02 05", "v@v@", "", "300, 3, 5, 4"},
      {"", "@", "", "1"},
      {"AC 02 05", "v*v", "1", "300, 300"},
      {"AC 02 05", "*v@", "3", "5, 4"},
      {"01 02", "v+v", "-1", "1, 1"},
      {"01 02 03 04", "+c", "1, 2", "'\\2\\3'"},
      {"01 02 03 04", "c+c@", "1, 1, 2", "'\\1', '\\3\\4', 5"},
      {"01 02", "c", "0", "''"},
      {"01 02", "*@", "3", "3"},
      {"00 00 80 3F 01", "fb", "", "1, true"},
  };
  for (const Case& c : cases) {
    script.SetBytes("hex", c.hex);
    const std::string arguments = *c.arguments != '\0' ? std::string(", ") + c.arguments : "";
    const std::string chunk = std::string("local expected = {") + c.expected + "}\n" +
                              "local data = pb.fromhex(hex)\n"
                              "for _, got in ipairs({ {pb.unpack(data, '" +
                              c.format + "'" + arguments + ")}, {slice.new(data):unpack('" + c.format + "'" +
                              arguments + R"lua()} }) do
        check(#got, #expected, "count")
        for i = 1, #expected do check(got[i], expected[i], "value " .. i) end
      end
    )lua";
    EXPECT_EQ(script.Run(chunk), "") << "format '" << c.format << "' on " << c.hex;
  }
  // pb.unpack reads from the start of what a slice has left, and its cursor
  // counts from there.
  EXPECT_EQ(script.Run(R"lua(
    local s = slice.new("\1\2\3")
    s:unpack("v")
    local a, at = pb.unpack(s, "v@")
    check(a, 2, "the slice's next value") check(at, 2, "cursor")
    check(#s, 2, "the slice itself has not moved")
  )lua"),
            "");
}

std::string Repeated(std::string_view text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated.append(text);
  return repeated;
}

TEST_F(PbWireModules, FormatErrorsNameTheLetterAndItsPosition) {
  struct Case {
    const char* call;
    std::string message;
  };
  const Case cases[] = {
      {"pb.pack('vvz', 1, 2, 3)", "pb.pack: unknown format letter 'z' at position 3 of format 'vvz'"},
      {"pb.pack('v)', 1)", "pb.pack: unmatched ')' at position 2 of format 'v)'"},
      {"pb.pack('((v)', 1)", "pb.pack: unclosed '(' at position 1 of format '((v)'"},
      {"pb.pack('vv', 1)", "pb.pack: no value for 'v' at position 2 of format 'vv' (argument #3)"},
      {"pb.pack('u', -1e20)",
       "pb.pack: argument #2 for 'u' at position 1 of format 'u': number -1e+20 is out of range"},
      {"pb.pack('s', {})", "pb.pack: argument #2 for 's' at position 1 of format 's': string expected, got table"},
      {"pb.pack('c', 5)", "pb.pack: argument #2 for 'c' at position 1 of format 'c': bytes expected, got number 5"},
      {"pb.pack('v#', 1, 3)",
       "pb.pack: argument #3 for '#' at position 2 of format 'v#': an offset from 1 to 2 expected, got number 3"},
      {"pb.pack('@')", "pb.pack: '@' at position 1 of format '@' moves the cursor of a read; writing has none"},
      {"pb.unpack('', '(')", "pb.unpack: '(' at position 1 of format '(' is for writing, not reading"},
      {"pb.unpack('ab', 'vZ')", "pb.unpack: unknown format letter 'Z' at position 2 of format 'vZ'"},
      {"pb.unpack('\1', 'vq')", "pb.unpack: truncated fixed64 value at byte 2 (for 'q' at position 2 of format 'vq')"},
      {"pb.unpack('ab', 'c', 3)",
       "pb.unpack: 'c' at position 1 of format 'c' with number 3 leaves the view of 2 bytes"},
      {"pb.unpack('ab', '*', 0)",
       "pb.unpack: '*' at position 1 of format '*' with number 0 leaves the view of 2 bytes"},
      {"pb.unpack('abc', '+c', 2, -1)",
       "pb.unpack: 'c' at position 2 of format '+c' with number -1: a count cannot be negative"},
      {"pb.unpack('ab', '+c')",
       "pb.unpack: whole number expected for '+' at position 1 of format '+c' (argument #3), got no value"},
      {"pb.unpack('abc', 'c', 1.5)",
       "pb.unpack: whole number expected for 'c' at position 1 of format 'c' (argument #3), got number 1.5"},
      // A long format is shown up to a little past the letter.
      {"pb.pack(string.rep('()', 30) .. 'z')",
       "unknown format letter 'z' at position 61 of format '" + Repeated("()", 30) + "z'"},
      {"pb.pack('z' .. string.rep('()', 30))",
       "unknown format letter 'z' at position 1 of format 'z" + Repeated("()", 19) + "(...'"},
      {"buffer.new():pack('vz', 1, 1)", "pb.buffer.pack: unknown format letter 'z' at position 2 of format 'vz'"},
      {"slice.new('ab'):unpack('v!')", "pb.slice.unpack: unknown format letter '!' at position 2 of format 'v!'"},
  };
  for (const Case& c : cases) {
    script.SetBytes("expected", c.message);
    EXPECT_EQ(script.Run(std::string("local ok, message = pcall(function() return ") + c.call + R"lua( end)
      assert(not ok, "no error")
      assert(message:find(expected, 1, true), message)
    )lua"),
              "")
        << c.call;
  }
  // A failed pack leaves the buffer as it was, also where a "#" had already
  // put a length in front of its old bytes; a failed unpack leaves the
  // cursor where it was.
  EXPECT_EQ(script.Run(R"lua(
    local b = buffer.new("ab")
    assert(not pcall(b.pack, b, "v#v", 1, 1, "x"))
    check(b:result(), "ab", "buffer kept")
    local s = slice.new("")
    assert(not pcall(s.unpack, s, "vvv"))
    check(s:unpack("v"), 1, "cursor kept")
  )lua"),
            "");
}

TEST_F(PbWireModules, BufferNestsLengthsAndMatchesEncode) {
  EXPECT_EQ(script.Run(R"lua(
    -- tag 2 (item), then the item: id 5, name "x"
    local b = buffer.new()
    b:pack("v(vvvs)", 2 * 8 + 2, 1 * 8, 5, 2 * 8 + 2, "x")
    check(b:result(), pb.encode("kestrel.test.Everything", { item = { id = 5, name = "x" } }), "nested")
    -- "#" makes what follows an offset length-delimited
    local c = buffer.new("\18"):pack("vv", 8, 5):pack("#", 2)
    check(c:result(), pb.encode("kestrel.test.Everything", { item = { id = 5 } }), "prepended length")
    check(#c, 4, "length")
    check(c:result(2, 3), "\2\8", "range")
    -- encode appends to a buffer and returns it
    local into = buffer.new("head")
    check(pb.encode("kestrel.test.Item", { id = 1 }, into), into, "the same buffer")
    check(into:result(), "head\8\1", "appended")
    check(pb.decode("kestrel.test.Item", buffer.new("\8\9")).id, 9, "a buffer decodes")
    check(buffer.new("a", "b", buffer.new("c")):result(), "abc", "joined")
    into:reset()
    check(#into, 0, "reset")
    into:delete()
    assert(tostring(into):find("^pb.Buffer: "), tostring(into))
    assert(not pcall(buffer.pack, buffer.new(), "(v", 1), "unclosed")
    assert(not pcall(buffer.pack, buffer.new(), "v"), "missing value")
    local ok, message = pcall(buffer.pack, buffer.new(), "u", -1e20)
    assert(not ok and message:find("out of range"), message)
  )lua"),
            "");
}

TEST_F(PbWireModules, SliceWalksNestedViews) {
  kestrel::test::Everything everything;
  everything.mutable_item()->set_id(5);
  everything.mutable_item()->set_name("x");
  everything.add_packed_numbers(1);
  everything.add_packed_numbers(300);
  script.SetBytes("bytes", everything.SerializeAsString());
  EXPECT_EQ(script.Run(R"lua(
    local s = slice.new(bytes)
    check(s:level(), 1, "top level")
    check(s:unpack("v"), 2 * 8 + 2, "item tag")
    s:enter()
    check(s:level(), 2, "inside the item")
    check(#s, 5, "item bytes")
    local tag, id, name_tag, name = s:unpack("vvvs")
    check(id, 5, "id") check(name, "x", "name")
    check(#s, 0, "item read")
    local again, position = s:unpack("*v@", 2)
    check(again, 5, "back to byte 2") check(position, 3, "cursor after it")
    local _, n = s:leave()
    check(n, 1, "left")
    check(s:unpack("v"), 3 * 8 + 2, "numbers tag")
    s:enter()
    local numbers = {}
    while #s > 0 do numbers[#numbers + 1] = s:unpack("v") end
    check(table.concat(numbers, " "), "1 300", "packed numbers")
    local p, i, j = s:level(2)
    check(i, 10, "view start") check(j, 12, "view end") check(p, 13, "cursor")
    s:leave()
    check(#s, 0, "all read")
    -- "c" takes a count, "+" moves on, enter(i, j) a range of the view
    local t = slice.new("abcdef")
    check(t:unpack("+c", 1, 2), "bc", "skip one, take two")
    t:enter(2, 3)
    check(t:result(), "bc", "entered range")
    t:leave()
    check(t:result(), "def", "rest")
    check(slice.new("abcdef", 2, -2):result(), "bcde", "a slice of a range")
    check(pb.decode("kestrel.test.Item", slice.new("\8\9")).id, 9, "a slice decodes")
    local ok, message = pcall(slice.unpack, slice.new("\128"), "v")
    assert(not ok and message:find("truncated or malformed varint at byte 1"), message)
    ok, message = pcall(slice.unpack, slice.new("ab"), "c", 3)
    assert(not ok and message:find("leaves the view"), message)
    assert(not pcall(slice.enter, slice.new("\5ab")), "a length past the end")
    t:reset("xyz")
    check(t:result(), "xyz", "reset")
    t:delete()
    check(#t, 0, "deleted")
  )lua"),
            "");
}

TEST_F(PbWireModules, ConvConvertsBetweenWireAndScriptNumbers) {
  struct Case {
    const char* call;
    const char* expected;
  };
  const Case cases[] = {
      {"conv.encode_int32(4294967295)", "-1"},
      {"conv.decode_int32(2147483648)", "-2147483648"},
      {"conv.encode_uint32(-1)", "4294967295"},
      {"conv.decode_uint32(-2)", "4294967294"},
      {"conv.encode_sint32(-1)", "1"},
      {"conv.encode_sint32(1)", "2"},
      {"conv.decode_sint32(3)", "-2"},
      {"conv.encode_sint64('#-9223372036854775808')", "#18446744073709551615"},
      {"conv.decode_sint64('#18446744073709551615')", "#-9223372036854775808"},
      {"conv.decode_sint64(4)", "2"},
      {"conv.encode_float(1)", "1065353216"},
      {"conv.decode_float(1065353216)", "1"},
      {"conv.encode_double(1)", "#4607182418800017408"},
      {"conv.decode_double('#4607182418800017408')", "1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(script.Run(std::string("result = tostring(") + c.call + ")"), "") << c.call;
    EXPECT_EQ(script.Bytes("result"), c.expected) << c.call;
  }
  EXPECT_NE(script.Run("conv.encode_int32(1.5)").find("integer expected"), std::string::npos);
}

TEST_F(PbWireModules, IoDumpsAndReadsBinaryFiles) {
  const engine::testing::TestFolder folder;
  script.SetBytes("path", (folder.Path() / "message.bin").string());
  script.SetBytes("missing", (folder.Path() / "none" / "x.bin").string());
  EXPECT_EQ(script.Run(R"lua(
    check(pbio.dump(path, "\0\1", buffer.new("\2")), true, "dumped")
    check(pbio.read(path), "\0\1\2", "read back")
    local none, message = pbio.read(missing)
    check(none, nil, "missing file")
    assert(message:find("cannot open .*x.bin"), message)
    local failed, why = pbio.dump(missing, "x")
    check(failed, nil, "unwritable")
    assert(why:find("cannot open"), why)
  )lua"),
            "");
}

}  // namespace
}  // namespace engine::pb
