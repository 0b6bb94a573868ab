#pragma once

#include <cstdint>
#include <string>

#include <google/protobuf/message.h>

namespace engine::pb {

// Uniform read access to one value of a field through reflection, so that
// code handling a value is written once for singular and repeated fields.
// Both hold references: they live no longer than the message.

// Reads one value of a singular field.
struct SingularValue {
  const google::protobuf::Message& message;
  const google::protobuf::Reflection* reflection;
  const google::protobuf::FieldDescriptor* field;

  std::int32_t Int32() const { return reflection->GetInt32(message, field); }
  std::uint32_t UInt32() const { return reflection->GetUInt32(message, field); }
  std::int64_t Int64() const { return reflection->GetInt64(message, field); }
  std::uint64_t UInt64() const { return reflection->GetUInt64(message, field); }
  double Double() const { return reflection->GetDouble(message, field); }
  float Float() const { return reflection->GetFloat(message, field); }
  bool Bool() const { return reflection->GetBool(message, field); }
  int Enum() const { return reflection->GetEnumValue(message, field); }
  const std::string& String(std::string& scratch) const {
    return reflection->GetStringReference(message, field, &scratch);
  }
  const google::protobuf::Message& Message() const { return reflection->GetMessage(message, field); }
};

// Reads element `index` of a repeated field.
struct RepeatedValue {
  const google::protobuf::Message& message;
  const google::protobuf::Reflection* reflection;
  const google::protobuf::FieldDescriptor* field;
  int index;

  std::int32_t Int32() const { return reflection->GetRepeatedInt32(message, field, index); }
  std::uint32_t UInt32() const { return reflection->GetRepeatedUInt32(message, field, index); }
  std::int64_t Int64() const { return reflection->GetRepeatedInt64(message, field, index); }
  std::uint64_t UInt64() const { return reflection->GetRepeatedUInt64(message, field, index); }
  double Double() const { return reflection->GetRepeatedDouble(message, field, index); }
  float Float() const { return reflection->GetRepeatedFloat(message, field, index); }
  bool Bool() const { return reflection->GetRepeatedBool(message, field, index); }
  int Enum() const { return reflection->GetRepeatedEnumValue(message, field, index); }
  const std::string& String(std::string& scratch) const {
    return reflection->GetRepeatedStringReference(message, field, index, &scratch);
  }
  const google::protobuf::Message& Message() const { return reflection->GetRepeatedMessage(message, field, index); }
};

}  // namespace engine::pb
