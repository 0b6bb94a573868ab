/*
 * Pins the byte layout of the buffer's operations and the way it refuses bad use. Two tables drive
 * the first two tests: one pairs values with their exact bytes in both directions, the other pairs
 * short or malformed input with the expected message. The remaining tests cover the longest string
 * the length field can carry, the split between reading and writing, and use after closing. Errors
 * are checked together with the state they leave, since a refused operation must change nothing.
 */
#include "shell/net/socket/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Kestrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One row of the layout table. The bytes are spelled out by hand and checked against the writer
// and the reader separately, so a mistake made the same way in both directions still fails.
struct Layout {
  const char* name;
  std::function<void(ByteBuffer&)> write;
  Bytes bytes;
  // Reads the value back from a buffer made over `bytes` and checks it.
  std::function<void(ByteBuffer&)> readBack;
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<Layout>& Layouts() {
  static const std::vector<Layout> layouts = {
      {"byte", [](ByteBuffer& b) { b.WriteByte(0xab); }, {0xab}, [](ByteBuffer& b) { EXPECT_EQ(b.ReadByte(), 0xab); }},
      {"short 258",
       [](ByteBuffer& b) { b.WriteShort(258); },
       {0x02, 0x01},
       [](ByteBuffer& b) { EXPECT_EQ(b.ReadShort(), 258); }},
      {"short is unsigned",
       [](ByteBuffer& b) { b.WriteShort(65535); },
       {0xff, 0xff},
       [](ByteBuffer& b) { EXPECT_EQ(b.ReadShort(), 65535); }},
      {"int 1",
       [](ByteBuffer& b) { b.WriteInt(1); },
       {0x01, 0x00, 0x00, 0x00},
       [](ByteBuffer& b) { EXPECT_EQ(b.ReadInt(), 1); }},
      {"int is signed",
       [](ByteBuffer& b) { b.WriteInt(-2); },
       {0xfe, 0xff, 0xff, 0xff},
       [](ByteBuffer& b) { EXPECT_EQ(b.ReadInt(), -2); }},
      {"long",
       [](ByteBuffer& b) { b.WriteLong(0x0102030405060708); },
       {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01},
       [](ByteBuffer& b) { EXPECT_EQ(b.ReadLong(), 0x0102030405060708); }},
      {"long is signed", [](ByteBuffer& b) { b.WriteLong(-1); }, Bytes(8, 0xff),
       [](ByteBuffer& b) { EXPECT_EQ(b.ReadLong(), -1); }},
      {"float is big-endian",
       [](ByteBuffer& b) { b.WriteFloat(1.0f); },
       {0x3f, 0x80, 0x00, 0x00},
       [](ByteBuffer& b) { EXPECT_EQ(b.ReadFloat(), 1.0f); }},
      {"negative float",
       [](ByteBuffer& b) { b.WriteFloat(-2.5f); },
       {0xc0, 0x20, 0x00, 0x00},
       [](ByteBuffer& b) { EXPECT_EQ(b.ReadFloat(), -2.5f); }},
      {"double is big-endian",
       [](ByteBuffer& b) { b.WriteDouble(1.0); },
       {0x3f, 0xf0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
       [](ByteBuffer& b) { EXPECT_EQ(b.ReadDouble(), 1.0); }},
      {"double with a fraction",
       [](ByteBuffer& b) { b.WriteDouble(-0.1); },
       {0xbf, 0xb9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9a},
       [](ByteBuffer& b) { EXPECT_EQ(b.ReadDouble(), -0.1); }},
      {"string abc",
       [](ByteBuffer& b) { b.WriteString("abc"); },
       {0x03, 0x00, 0x61, 0x62, 0x63},
       [](ByteBuffer& b) { EXPECT_EQ(b.ReadString(), "abc"); }},
      {"empty string",
       [](ByteBuffer& b) { b.WriteString(""); },
       {0x00, 0x00},
       [](ByteBuffer& b) { EXPECT_EQ(b.ReadString(), ""); }},
      {"string counts UTF-8 bytes",
       [](ByteBuffer& b) { b.WriteString("\xc3\xa9"); },
       {0x02, 0x00, 0xc3, 0xa9},
       [](ByteBuffer& b) { EXPECT_EQ(b.ReadString(), "\xc3\xa9"); }},
      {"bytes",
       [](ByteBuffer& b) {
         // The count 3 takes four bytes here, 03 00 00 00, where a string would spend two.
         b.WriteBytes(Bytes{1, 2, 3});
       },
       {0x03, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03},
       [](ByteBuffer& b) {
         // The extra parentheses keep the commas inside the braces from splitting the macro's
         // arguments.
         EXPECT_EQ(b.ReadBytes(), (Bytes{1, 2, 3}));
       }},
      {"buffer keeps zeros",
       [](ByteBuffer& b) { b.WriteBuffer(std::string("a\0b", 3)); },
       {0x03, 0x00, 0x00, 0x00, 0x61, 0x00, 0x62},
       [](ByteBuffer& b) { EXPECT_EQ(b.ReadBuffer(), std::string("a\0b", 3)); }},
      {"message id then text",
       [](ByteBuffer& b) {
         // Values follow each other without padding: 1001 is 0x03e9 and gives e9 03, the text
         // takes 2 + 2 bytes and the integer four, ten in all.
         b.WriteShort(1001);
         b.WriteString("hi");
         b.WriteInt(7);
       },
       {0xe9, 0x03, 0x02, 0x00, 0x68, 0x69, 0x07, 0x00, 0x00, 0x00},
       [](ByteBuffer& b) {
         EXPECT_EQ(b.ReadShort(), 1001);
         EXPECT_EQ(b.ReadString(), "hi");
         EXPECT_EQ(b.ReadInt(), 7);
       }},
  };
  return layouts;
}

TEST(ByteBufferTest, EveryOperationHasItsByteLayoutBothWays) {
  for (const Layout& layout : Layouts()) {
    // Names the row in a failure, including one raised inside the row's own functions.
    SCOPED_TRACE(layout.name);
    ByteBuffer writer;
    layout.write(writer);
    EXPECT_EQ(writer.ToBytes(), layout.bytes);

    // Reads the expected bytes and not the writer's output, so a wrong write cannot hide a wrong
    // read.
    ByteBuffer reader{std::span(layout.bytes)};
    layout.readBack(reader);
    // Nothing may be left over: a read that took too few bytes could still have returned the right
    // value.
    EXPECT_EQ(reader.Remaining(), 0u);
  }
}

// `message` is searched for within the error text, so a row may give only its beginning.
struct Refusal {
  const char* name;
  Bytes bytes;
  std::function<void(ByteBuffer&)> read;
  const char* message;
};

TEST(ByteBufferTest, ReadingPastTheEndIsAnErrorThatMovesNothing) {
  // The rows with a length prefix also test the step back: in "bytes longer than the rest" the
  // count 4 is consumed first, the error arises at position 4, and the reader must still end at 0.
  // "huge byte count" calls ReadBuffer but expects the name ReadBytes, which does the work; ff ff
  // ff 7f is 2147483647, the largest signed count.
  const std::vector<Refusal> refusals = {
      {"byte of nothing",
       {},
       [](ByteBuffer& b) { b.ReadByte(); },
       "ByteBuffer.ReadByte: needs 1 bytes at position 0, 0 remain"},
      {"short of one byte",
       {0x01},
       [](ByteBuffer& b) { b.ReadShort(); },
       "ByteBuffer.ReadShort: needs 2 bytes at position 0, 1 remain"},
      {"int of three", {1, 2, 3}, [](ByteBuffer& b) { b.ReadInt(); }, "ByteBuffer.ReadInt: needs 4 bytes"},
      {"long of seven", Bytes(7, 0), [](ByteBuffer& b) { b.ReadLong(); }, "ByteBuffer.ReadLong: needs 8 bytes"},
      {"float of two", {0x3f, 0x80}, [](ByteBuffer& b) { b.ReadFloat(); }, "ByteBuffer.ReadFloat: needs 4 bytes"},
      {"double of four", Bytes(4, 0), [](ByteBuffer& b) { b.ReadDouble(); }, "ByteBuffer.ReadDouble: needs 8 bytes"},
      {"string longer than the rest",
       {0x05, 0x00, 0x61, 0x62},
       [](ByteBuffer& b) { b.ReadString(); },
       "ByteBuffer.ReadString: needs 5 bytes at position 2, 2 remain"},
      {"string length cut", {0x05}, [](ByteBuffer& b) { b.ReadString(); }, "ByteBuffer.ReadString: needs 2 bytes"},
      {"bytes longer than the rest",
       {0x04, 0x00, 0x00, 0x00, 0x01},
       [](ByteBuffer& b) { b.ReadBytes(); },
       "ByteBuffer.ReadBytes: needs 4 bytes at position 4, 1 remain"},
      {"bytes with a negative length",
       {0xff, 0xff, 0xff, 0xff, 0x01},
       [](ByteBuffer& b) { b.ReadBytes(); },
       "ByteBuffer.ReadBytes: length -1 at position 0 is negative"},
      {"huge byte count",
       {0xff, 0xff, 0xff, 0x7f},
       [](ByteBuffer& b) { b.ReadBuffer(); },
       "ByteBuffer.ReadBytes: needs 2147483647 bytes at position 4, 0 remain"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    ByteBuffer reader{std::span(refusal.bytes)};
    try {
      refusal.read(reader);
      // Reached only when the read returned normally. It records the failure without leaving the
      // test, so the other rows still run.
      ADD_FAILURE() << "no error";
    } catch (const ByteBufferError& error) {
      EXPECT_NE(std::string(error.what()).find(refusal.message), std::string::npos) << error.what();
    }
    EXPECT_EQ(reader.Position(), 0u);
    EXPECT_EQ(reader.Remaining(), refusal.bytes.size());
  }
}

TEST(ByteBufferTest, StringLengthsUpToTheFieldAndNoFurther) {
  const std::string longest(65535, 'x');
  ByteBuffer writer;
  writer.WriteString(longest);
  const Bytes bytes = writer.ToBytes();
  // 65535 characters plus the two length bytes. This one is an ASSERT because the lines below
  // index into the vector.
  ASSERT_EQ(bytes.size(), 65537u);
  EXPECT_EQ(bytes[0], 0xff);
  EXPECT_EQ(bytes[1], 0xff);
  ByteBuffer reader{std::span(bytes)};
  EXPECT_EQ(reader.ReadString(), longest);

  ByteBuffer tooLong;
  // The byte written first shows that the refused string neither disturbs earlier content nor
  // leaves its length behind.
  tooLong.WriteByte(1);
  EXPECT_THROW(tooLong.WriteString(std::string(65536, 'x')), ByteBufferError);
  // The braces make a vector holding the single value 1, not one of a given size.
  EXPECT_EQ(tooLong.ToBytes(), Bytes{1});
}

TEST(ByteBufferTest, ModeAndCloseAreEnforced) {
  ByteBuffer writer;
  writer.WriteInt(5);
  // The writer does hold the four bytes a ReadInt needs, so only the mode check can refuse this.
  EXPECT_THROW(writer.ReadInt(), ByteBufferError);
  writer.Flush();

  const Bytes five{5, 0, 0, 0};
  ByteBuffer reader{std::span(five)};
  try {
    reader.WriteByte(1);
    ADD_FAILURE() << "a reading buffer took a write";
  } catch (const ByteBufferError& error) {
    EXPECT_STREQ(error.what(), "ByteBuffer.WriteByte: the buffer is open for reading, not open for writing");
  }
  // The whole block comes back in reading mode too, untouched by the refused write.
  EXPECT_EQ(reader.ToBytes(), five);

  writer.Close();
  // Closing twice is allowed, as Close checks no mode.
  writer.Close();
  EXPECT_EQ(writer.CurrentMode(), ByteBuffer::Mode::Closed);
  // Covers a write, a read and the two calls that work in either open mode. Once closed, they must
  // all give the same reason, so the search below skips the operation's name.
  for (const auto& use : std::vector<std::function<void()>>{[&] { writer.WriteByte(1); }, [&] { writer.ReadByte(); },
                                                            [&] { writer.ToBytes(); }, [&] { writer.Flush(); }}) {
    try {
      use();
      ADD_FAILURE() << "a closed buffer was used";
    } catch (const ByteBufferError& error) {
      EXPECT_NE(std::string(error.what()).find(": the buffer is closed"), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace Kestrel
