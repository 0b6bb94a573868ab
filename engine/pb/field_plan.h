#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <google/protobuf/descriptor.h>

namespace engine::pb {

struct MessagePlan;

// Which reading of a value the encoder tries first: singular numeric fields
// read a number, singular string and bytes fields a string, in one call
// each; what that does not take (nil, zero, other types, errors) goes
// through the general reader.
enum class FirstRead : std::uint8_t { General, Number, Text };

// What the wire codec needs of one field, worked out once from its
// descriptor so that decoding does no descriptor look-ups per value.
struct FieldPlan {
  const google::protobuf::FieldDescriptor* field = nullptr;
  int index = 0;  // declaration order; slot index + 1 of the type's field names
  int number = 0;
  google::protobuf::FieldDescriptor::Type type = google::protobuf::FieldDescriptor::TYPE_INT32;
  int wire_type = 0;  // of a single value
  // The tag of a single value as it goes on the wire: its varint bytes (at
  // most 5) and their count.
  std::array<char, 8> tag{};
  std::uint8_t tag_size = 0;
  bool repeated = false;
  bool packable = false;  // a repeated scalar, which may also arrive packed
  bool map = false;
  // A singular field without presence: a zero value counts as absent.
  bool implicit_presence = false;
  // An enum whose unknown numbers the parser keeps aside (proto2).
  bool closed_enum = false;
  bool check_utf8 = false;  // a proto3 string
  bool answers_default = false;
  FirstRead first_read = FirstRead::General;
  int oneof = -1;  // index among the type's real oneofs
  // The plan of a nested message, group or map entry.
  const MessagePlan* message = nullptr;
};

struct MessagePlan {
  const google::protobuf::Descriptor* type = nullptr;
  std::vector<FieldPlan> fields;  // declaration order
  std::vector<int> number_order;  // indexes of `fields` by number, the order they are written
  std::vector<const google::protobuf::OneofDescriptor*> oneofs;

  // The field with `number`, or nullptr.
  [[nodiscard]] const FieldPlan* Find(std::uint32_t number) const {
    if (number < by_number.size()) {
      const int slot = by_number[number];
      return slot == 0 ? nullptr : &fields[static_cast<std::size_t>(slot - 1)];
    }
    const auto found = sparse.find(number);
    return found == sparse.end() ? nullptr : &fields[static_cast<std::size_t>(found->second)];
  }

  std::vector<int> by_number;  // number -> index + 1, for the low numbers
  std::unordered_map<std::uint32_t, int> sparse;
};

// The plans of the types of one schema, built on first use. Plans point at
// descriptors, so `For` drops them all when the schema generation it is
// given differs from the one they were built for.
//
// Ownership: a plan lives until the next drop; nested plans are owned here.
class PlanCache {
 public:
  const MessagePlan& For(const google::protobuf::Descriptor* type, std::uint64_t generation);

 private:
  MessagePlan& Build(const google::protobuf::Descriptor* type);

  std::uint64_t generation_ = 0;
  std::unordered_map<const google::protobuf::Descriptor*, std::unique_ptr<MessagePlan>> plans_;
};

}  // namespace engine::pb
