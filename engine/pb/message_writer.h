#pragma once

#include <string>

#include <google/protobuf/message.h>

#include "engine/pb/schema_registry.h"

namespace engine::pb {

// Appends the wire form of `message` (of a type from `schema`) to `out`,
// read through reflection: the bytes libprotobuf's own serializer writes for
// it, fields in number order, repeated scalars packed where the field is,
// unknown fields last. Map entries go in the order they were added.
//
// It makes one pass over the message, where the general serializer makes
// two and tests presence twice: a nested message is written after a one-byte
// length, which is widened in place when the message turns out longer.
// Missing required fields are not checked, as for a partial serialization.
void AppendMessage(const google::protobuf::Message& message, SchemaRegistry& schema, std::string& out);

}  // namespace engine::pb
