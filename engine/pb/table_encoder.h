#pragma once

#include <string>

#include <google/protobuf/descriptor.h>
#include <lua.hpp>

#include "engine/pb/module_state.h"
#include "engine/pb/wire_reader.h"

namespace engine::pb {

// The deepest nesting of message tables that encoding follows, counted as
// the decoder and libprotobuf's parser count it (a map entry is a level of
// its own), so every table that decodes encodes again and nothing encodes
// that the parser would refuse. A table that contains itself stops here
// instead of exhausting the C stack.
inline constexpr int kMaxTableNesting = kMaxWireNesting;

// Writes the wire form of the Lua table at `table_index`, as a message of
// `type` (from `state.schema`), into `out` (replacing what it held, in its
// storage where that is large enough): the bytes libprotobuf's own
// serializer writes for the same message. Fields go in number order,
// repeated scalars packed where the field is, a field without presence only
// when it is not zero, a closed enum's numbers without a name after the
// fields; map entries go in table order, and of several members of a oneof
// the one with the highest number is written.
//
// The table is read with raw access, so a metatable (such as the defaults a
// decode attached) adds nothing; keys that name no field are skipped.
// Repeated fields take arrays (1..#t), maps take tables of key to value,
// enums take a value name or a number, 64-bit integers take numbers or the
// strings described in lua_values.h, strings and bytes take Lua strings (or
// numbers, as Lua converts them); a proto3 string must be valid UTF-8, as
// decoding requires.
//
// Raises no Lua error and leaves the stack as it found it. On failure it
// returns false with `error` naming the field by its path from the message
// ("field 'game.Player.items[2].count': number expected, got string 'x'").
// `state_index` is the stack index of the state userdata.
bool EncodeTable(lua_State* L, int table_index, ModuleState& state, int state_index,
                 const google::protobuf::Descriptor* type, std::string& out, std::string& error);

}  // namespace engine::pb
