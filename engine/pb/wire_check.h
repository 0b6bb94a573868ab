#pragma once

#include <string>
#include <string_view>

#include <google/protobuf/descriptor.h>

namespace engine::pb {

// Explains why `bytes` are not an encoding of `type`, for the error a failed
// parse reports: the first structural fault found and the byte offset where
// it starts ("truncated varint in the tag at byte 5", "length 300 of field
// 'Player.name' (2) runs past the end: 3 bytes left at byte 7"). Fields of
// known message types are followed into. Returns "" when it finds no fault,
// e.g. when only the nesting depth was too great for the parser.
//
// It reads only inside `bytes`, whatever they hold.
std::string DescribeWireFault(std::string_view bytes, const google::protobuf::Descriptor* type);

// Whether a field of this kind may arrive with `wire_type` (0..5): its own
// wire type, or length-delimited for a repeated scalar sent packed.
bool AcceptsWireType(const google::protobuf::FieldDescriptor* field, int wire_type);

// The wire type (0..5) a single value of this field has on the wire.
int ExpectedWireType(const google::protobuf::FieldDescriptor* field);

// "varint", "64-bit", "length-delimited", "start-group", "end-group", "32-bit".
std::string_view WireTypeName(int wire_type);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code
// points past U+10FFFF), as proto3 requires of `string` fields.
bool IsValidUtf8(std::string_view text);

}  // namespace engine::pb
