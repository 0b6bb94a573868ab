#include "engine/pb/message_writer.h"

#include <bit>
#include <cstdint>

#include <google/protobuf/unknown_field_set.h>

#include "engine/pb/field_values.h"
#include "engine/pb/wire_check.h"

namespace engine::pb {

namespace protobuf = google::protobuf;

namespace {

using Field = protobuf::FieldDescriptor;

constexpr int kLengthDelimited = 2;
constexpr int kStartGroup = 3;
constexpr int kEndGroup = 4;

void PutVarint(std::string& out, std::uint64_t value) {
  char bytes[10];
  std::size_t count = 0;
  while (value >= 0x80) {
    bytes[count++] = static_cast<char>(value | 0x80);
    value >>= 7;
  }
  bytes[count++] = static_cast<char>(value);
  out.append(bytes, count);
}

void PutTag(std::string& out, int number, int wire_type) {
  PutVarint(out, (static_cast<std::uint64_t>(number) << 3) | static_cast<std::uint64_t>(wire_type));
}

template <typename Unsigned>
void PutLittleEndian(std::string& out, Unsigned value) {
  char bytes[sizeof(Unsigned)];
  for (std::size_t i = 0; i < sizeof(Unsigned); ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  out.append(bytes, sizeof(Unsigned));
}

// Negative int32 and enum values are sign-extended to ten bytes, as the
// wire format asks.
std::uint64_t Widened(std::int32_t value) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(value)); }

std::uint32_t ZigZag(std::int32_t value) {
  return (static_cast<std::uint32_t>(value) << 1) ^ static_cast<std::uint32_t>(value >> 31);
}

std::uint64_t ZigZag(std::int64_t value) {
  return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}

// Reserves one byte for the length of what follows; returns where it starts.
std::size_t OpenLength(std::string& out) {
  out.push_back('\0');
  return out.size();
}

void CloseLength(std::string& out, std::size_t start) {
  const std::size_t length = out.size() - start;
  if (length < 0x80) {
    out[start - 1] = static_cast<char>(length);
    return;
  }
  std::string prefix;
  PutVarint(prefix, length);
  out.replace(start - 1, 1, prefix);
}

class MessageWriter {
 public:
  MessageWriter(SchemaRegistry& schema, std::string& out) : schema_(schema), out_(out) {}

  void Write(const protobuf::Message& message) {
    const protobuf::Reflection* reflection = message.GetReflection();
    for (const Field* field : schema_.FieldsInNumberOrder(message.GetDescriptor())) {
      if (field->is_repeated()) {
        WriteRepeated(message, reflection, field);
      } else if (reflection->HasField(message, field)) {
        WriteTagged(SingularValue{message, reflection, field});
      }
    }
    const protobuf::UnknownFieldSet& unknown = reflection->GetUnknownFields(message);
    if (!unknown.empty()) {
      std::string bytes;
      unknown.SerializeToString(&bytes);
      out_ += bytes;
    }
  }

 private:
  void WriteRepeated(const protobuf::Message& message, const protobuf::Reflection* reflection, const Field* field) {
    const int count = reflection->FieldSize(message, field);
    if (count == 0) return;
    if (!field->is_packed()) {
      for (int i = 0; i < count; ++i) WriteTagged(RepeatedValue{message, reflection, field, i});
      return;
    }
    PutTag(out_, field->number(), kLengthDelimited);
    const std::size_t start = OpenLength(out_);
    for (int i = 0; i < count; ++i) WriteValue(RepeatedValue{message, reflection, field, i});
    CloseLength(out_, start);
  }

  template <typename Value>
  void WriteTagged(const Value& value) {
    const Field* field = value.field;
    if (field->type() == Field::TYPE_GROUP) {
      PutTag(out_, field->number(), kStartGroup);
      Write(value.Message());
      PutTag(out_, field->number(), kEndGroup);
      return;
    }
    PutTag(out_, field->number(), ExpectedWireType(field));
    WriteValue(value);
  }

  template <typename Value>
  void WriteValue(const Value& value) {
    switch (value.field->type()) {
      case Field::TYPE_INT32:
        PutVarint(out_, Widened(value.Int32()));
        return;
      case Field::TYPE_INT64:
        PutVarint(out_, static_cast<std::uint64_t>(value.Int64()));
        return;
      case Field::TYPE_UINT32:
        PutVarint(out_, value.UInt32());
        return;
      case Field::TYPE_UINT64:
        PutVarint(out_, value.UInt64());
        return;
      case Field::TYPE_SINT32:
        PutVarint(out_, ZigZag(value.Int32()));
        return;
      case Field::TYPE_SINT64:
        PutVarint(out_, ZigZag(value.Int64()));
        return;
      case Field::TYPE_FIXED32:
        PutLittleEndian(out_, value.UInt32());
        return;
      case Field::TYPE_SFIXED32:
        PutLittleEndian(out_, static_cast<std::uint32_t>(value.Int32()));
        return;
      case Field::TYPE_FLOAT:
        PutLittleEndian(out_, std::bit_cast<std::uint32_t>(value.Float()));
        return;
      case Field::TYPE_FIXED64:
        PutLittleEndian(out_, value.UInt64());
        return;
      case Field::TYPE_SFIXED64:
        PutLittleEndian(out_, static_cast<std::uint64_t>(value.Int64()));
        return;
      case Field::TYPE_DOUBLE:
        PutLittleEndian(out_, std::bit_cast<std::uint64_t>(value.Double()));
        return;
      case Field::TYPE_BOOL:
        out_.push_back(value.Bool() ? '\1' : '\0');
        return;
      case Field::TYPE_ENUM:
        PutVarint(out_, Widened(value.Enum()));
        return;
      case Field::TYPE_STRING:
      case Field::TYPE_BYTES: {
        std::string scratch;
        const std::string& bytes = value.String(scratch);
        PutVarint(out_, bytes.size());
        out_ += bytes;
        return;
      }
      case Field::TYPE_MESSAGE: {
        const std::size_t start = OpenLength(out_);
        Write(value.Message());
        CloseLength(out_, start);
        return;
      }
      case Field::TYPE_GROUP:
        Write(value.Message());
        return;
    }
  }

  SchemaRegistry& schema_;
  std::string& out_;
};

}  // namespace

void AppendMessage(const protobuf::Message& message, SchemaRegistry& schema, std::string& out) {
  MessageWriter(schema, out).Write(message);
}

}  // namespace engine::pb
