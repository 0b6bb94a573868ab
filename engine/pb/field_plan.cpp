#include "engine/pb/field_plan.h"

#include <algorithm>

#include "engine/pb/module_state.h"
#include "engine/pb/wire_check.h"

namespace engine::pb {

namespace protobuf = google::protobuf;

namespace {

// Field numbers up to this are found by index; the rest through the map.
constexpr int kDenseNumbers = 256;

bool IsProto3(const protobuf::FileDescriptor* file) {
  return file->syntax() == protobuf::FileDescriptor::SYNTAX_PROTO3;
}

FirstRead FirstReadOf(const protobuf::FieldDescriptor& field) {
  if (field.is_repeated()) return FirstRead::General;
  switch (field.cpp_type()) {
    case protobuf::FieldDescriptor::CPPTYPE_INT32:
    case protobuf::FieldDescriptor::CPPTYPE_INT64:
    case protobuf::FieldDescriptor::CPPTYPE_UINT32:
    case protobuf::FieldDescriptor::CPPTYPE_UINT64:
    case protobuf::FieldDescriptor::CPPTYPE_DOUBLE:
    case protobuf::FieldDescriptor::CPPTYPE_FLOAT:
      return FirstRead::Number;
    case protobuf::FieldDescriptor::CPPTYPE_STRING:
      return FirstRead::Text;
    default:
      return FirstRead::General;
  }
}

void PlanTag(FieldPlan& field) {
  auto value = (static_cast<std::uint64_t>(field.number) << 3) | static_cast<std::uint64_t>(field.wire_type);
  std::uint8_t size = 0;
  while (value >= 0x80) {
    field.tag[size++] = static_cast<char>(value | 0x80);
    value >>= 7;
  }
  field.tag[size++] = static_cast<char>(value);
  field.tag_size = size;
}

}  // namespace

const MessagePlan& PlanCache::For(const protobuf::Descriptor* type, std::uint64_t generation) {
  if (generation != generation_) {
    plans_.clear();
    generation_ = generation;
  }
  const auto found = plans_.find(type);
  if (found != plans_.end()) return *found->second;
  return Build(type);
}

MessagePlan& PlanCache::Build(const protobuf::Descriptor* type) {
  // Stored before its fields are planned, so that a type containing itself
  // finds its own plan.
  auto& slot = plans_[type];
  slot = std::make_unique<MessagePlan>();
  MessagePlan& plan = *slot;
  plan.type = type;
  for (int i = 0; i < type->oneof_decl_count(); ++i) {
    if (!type->oneof_decl(i)->is_synthetic()) plan.oneofs.push_back(type->oneof_decl(i));
  }
  plan.fields.resize(static_cast<std::size_t>(type->field_count()));
  for (int i = 0; i < type->field_count(); ++i) {
    const protobuf::FieldDescriptor* field = type->field(i);
    FieldPlan& out = plan.fields[static_cast<std::size_t>(i)];
    out.field = field;
    out.index = i;
    out.number = field->number();
    out.type = field->type();
    out.wire_type = ExpectedWireType(field);
    PlanTag(out);
    out.repeated = field->is_repeated();
    out.map = field->is_map();
    out.packable = out.repeated && out.wire_type != 2 && out.wire_type != 3;
    out.implicit_presence = !out.repeated && !field->has_presence();
    out.closed_enum = field->type() == protobuf::FieldDescriptor::TYPE_ENUM && !IsProto3(field->file());
    out.check_utf8 = field->type() == protobuf::FieldDescriptor::TYPE_STRING && IsProto3(field->file());
    out.answers_default = AnswersDefault(field);
    out.first_read = FirstReadOf(*field);
    if (const protobuf::OneofDescriptor* oneof = field->real_containing_oneof()) {
      for (std::size_t k = 0; k < plan.oneofs.size(); ++k) {
        if (plan.oneofs[k] == oneof) out.oneof = static_cast<int>(k);
      }
    }
    if (field->number() < kDenseNumbers) {
      if (plan.by_number.size() <= static_cast<std::size_t>(field->number())) {
        plan.by_number.resize(static_cast<std::size_t>(field->number()) + 1, 0);
      }
      plan.by_number[static_cast<std::size_t>(field->number())] = i + 1;
    } else {
      plan.sparse.emplace(static_cast<std::uint32_t>(field->number()), i);
    }
  }
  for (int i = 0; i < type->field_count(); ++i) plan.number_order.push_back(i);
  std::sort(plan.number_order.begin(), plan.number_order.end(), [&](int a, int b) {
    return plan.fields[static_cast<std::size_t>(a)].number < plan.fields[static_cast<std::size_t>(b)].number;
  });
  for (FieldPlan& field : plan.fields) {
    if (const protobuf::Descriptor* nested = field.field->message_type()) {
      const auto found = plans_.find(nested);
      field.message = found != plans_.end() ? found->second.get() : &Build(nested);
    }
  }
  return plan;
}

}  // namespace engine::pb
